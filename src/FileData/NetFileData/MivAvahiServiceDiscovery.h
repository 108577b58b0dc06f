#pragma once

#include "FileData/NetFileData/IMivServiceDiscovery.h"
#include "platform/Mutex.h"

#include <memory>

// DNS-SD discovery through the Avahi daemon (libavahi-client). The client
// runs on an AvahiThreadedPoll, a thread of its own: the library makes
// blocking D-Bus calls and reports from its thread. The first search of a
// browsing session connects; the session ends when its last search or
// resolve goes. Without a daemon or a system bus every search reports
// nothing: browsing then finds nothing, and says so once in the log.
//
// Avahi reports each service once per interface and protocol; searches here
// report a service once, when its first instance appears, and its removal
// when the last one goes. A resolve follows every instance, so a service
// seen over IPv4 and IPv6 gets both addresses. Avahi's "all for now" ends
// the first burst of a search: until then the last report is held back, so
// it can carry moreComing false.
class MivAvahiServiceDiscovery final : public IMivServiceDiscovery
{
public:
    MivAvahiServiceDiscovery() = default;
    ~MivAvahiServiceDiscovery() override = default;
    MivAvahiServiceDiscovery(const MivAvahiServiceDiscovery&) = delete;
    MivAvahiServiceDiscovery& operator=(const MivAvahiServiceDiscovery&) = delete;

    HandlePtr searchForServicesOfType(const QString& type, const QString& domain,
                                      std::weak_ptr<Delegate> delegate) override;
    HandlePtr resolve(const MivNetService& service, std::weak_ptr<Delegate> delegate) override;

    class Session;

private:
    std::shared_ptr<Session> session();

    plat::Mutex m_mutex;
    std::weak_ptr<Session> m_session MIV_GUARDED_BY(m_mutex);
    // The missing daemon is told once, until a session connects again.
    bool m_toldUnavailable MIV_GUARDED_BY(m_mutex) = false;
};
