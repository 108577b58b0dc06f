#pragma once

#include "platform/KeyringStore.h"

#include <QString>

#include <memory>

namespace plat {

// The desktop's Secret Service through libsecret, when the program was built
// with it: internet items in the schema "org.gnome.keyring.NetworkPassword"
// (server, user, object = the path, port, protocol = the scheme; an item of
// protocol 0 has no protocol attribute), generic items in the program's own
// schema "com.quorvex.mivo.GenericPassword" (service, account). Items go to
// the default collection; a search matches the attributes exactly, as the
// file store does, and finds items of any protocol when the key's is 0.
class KeyringSecretServiceStore
{
public:
    // Null when the program was built without libsecret.
    static std::shared_ptr<KeyringStore> create();
    static bool isAvailable();

    // The session bus as libsecret will find it, without starting one:
    // DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus when it
    // is there; empty when there is none.
    static QString sessionBusAddress();
    // Whether a Secret Service answers on the bus at the address within the
    // time (a bus that can start one on demand starts it). False without
    // libsecret, without a bus, or when nothing answers in time.
    static bool answersOn(const QString& address, int timeoutMs);
    // answersOn the session bus, allowing a service a few seconds to start.
    static bool answers();
};

} // namespace plat
