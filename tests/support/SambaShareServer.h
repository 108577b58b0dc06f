#pragma once

#include "support/ServerProcess.h"

#include <QString>

#include <memory>

namespace mivtest {

// An SMB share on 127.0.0.1 that GVfs can mount: smbd on a free port with
// the share "share" for the user "root" (password "secret"), and a session
// bus of its own on <runtimeDir>/bus, whose GVfs daemons (started by the bus)
// put their FUSE folder at <runtimeDir>/gvfs. Needs root, smbd, GVfs and its
// FUSE daemon; running() is false otherwise and whyNot() says what is
// missing. Stopped by pid when destroyed: the bus first (the GVfs daemons
// end with it), a FUSE mount left behind is detached, then smbd.
class SambaShareServer
{
public:
    static constexpr const char* kUser = "root";
    static constexpr const char* kPassword = "secret";
    static constexpr const char* kShare = "share";

    SambaShareServer();
    ~SambaShareServer();
    SambaShareServer(const SambaShareServer&) = delete;
    SambaShareServer& operator=(const SambaShareServer&) = delete;

    bool running() const { return m_why.isEmpty(); }
    const QString& whyNot() const { return m_why; }
    quint16 port() const { return m_port; }
    // The folder smbd serves as the share.
    QString shareFolder() const { return m_root + QStringLiteral("/share"); }
    QString runtimeDir() const { return m_root + QStringLiteral("/run"); }
    // DBUS_SESSION_BUS_ADDRESS for the clients.
    QString busAddress() const { return QStringLiteral("unix:path=") + runtimeDir() + QStringLiteral("/bus"); }

private:
    bool start();
    void stop();

    QString m_root;
    QString m_why;
    quint16 m_port = 0;
    std::unique_ptr<ServerProcess> m_smbd;
    pid_t m_busPid = 0;
    QString m_busCleanUp;
};

} // namespace mivtest
