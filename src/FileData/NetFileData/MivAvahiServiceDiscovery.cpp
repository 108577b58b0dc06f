/*
 * Turns Avahi's browse and resolve callbacks into delegate reports. Searches and resolves share
 * one session, a poll thread with its client, which lives as long as some handle holds it. A
 * browser merges the interfaces and protocols a service is seen on into one report, and counts
 * each of them in the session. The session in turn adds and removes the matching sub-resolvers of
 * the running resolves. The poll's lock guards this state: callbacks run with it held, other
 * callers take it through PollLock before they touch Avahi objects.
 */
#include "FileData/NetFileData/MivAvahiServiceDiscovery.h"

#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivNetServiceTXT.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"

#include <QHash>
#include <QSet>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using Delegate = IMivServiceDiscovery::Delegate;

// Nonzero on the poll thread while it runs one of our callbacks, which
// Avahi calls with the poll's lock held.
thread_local int t_callbackDepth = 0;

// While one is in scope, PollLock leaves the lock alone and ~Session() hands its closing to a
// worker. It counts instead of setting a flag, so the end of a nested scope does not look like the
// end of the callback.
struct InCallback
{
    InCallback() { ++t_callbackDepth; }
    ~InCallback() { --t_callbackDepth; }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;
};

// Events that concern no single service can come with null names, which become empty strings here.
QString fromDns(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// Avahi's spelling of a name as browsed: no trailing dot.
QByteArray toDns(QString name)
{
    // One dot at most goes: "_smb._tcp." becomes "_smb._tcp", and an empty domain stays empty for
    // orNull() to turn into null.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name.toUtf8();
}

// Avahi takes a null domain as its default one. The pointer borrows from the array, which must
// live until the Avahi call returns.
const char* orNull(const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); }

// One interface and protocol a service is seen on.
using Instance = quint64;

Instance instanceOf(AvahiIfIndex interface, AvahiProtocol protocol)
{
    // Interface in the upper half, protocol in the lower: interface 2 with IPv6 (1) gives
    // 0x200000001. The protocol goes through quint32 first, since an unspecified one is -1 and
    // would otherwise spread its sign bits over the interface.
    return (quint64(quint32(interface)) << 32) | quint32(protocol);
}
// The way back through qint32 restores the -1 of an unspecified interface or protocol.
AvahiIfIndex interfaceOf(Instance instance) { return AvahiIfIndex(qint32(instance >> 32)); }
AvahiProtocol protocolOf(Instance instance) { return AvahiProtocol(qint32(instance & 0xFFFFFFFFu)); }

// The service as the program names it: type and domain with their
// trailing dot.
MivNetService netService(const char* name, const char* type, const char* domain)
{
    MivNetService service;
    service.name = fromDns(name);
    service.type = fromDns(type) + QLatin1Char('.');
    service.domain = fromDns(domain) + QLatin1Char('.');
    return service;
}

// The key that ties browsers to resolves. Dots at the end of type and domain are dropped, so both
// spellings give the same key, and the zero characters keep the three parts from running into each
// other.
QString identityOf(const MivNetService& service)
{
    return service.name + QChar(0) + toDns(service.type) + QChar(0) + toDns(service.domain);
}

// The bytes of a sockaddr, with the port swapped to network order and the address copied as it is,
// since Avahi keeps it in that order already. The structures start zeroed so that equal addresses
// compare equal byte by byte in learnt(). Another protocol gives an empty array, which learnt()
// leaves out.
QByteArray socketAddress(const AvahiAddress& address, uint16_t port, AvahiIfIndex interface)
{
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = address.data.ipv4.address;
        return QByteArray(reinterpret_cast<const char*>(&in), sizeof in);
    }
    if (address.proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(in6.sin6_addr.s6_addr, address.data.ipv6.address, sizeof in6.sin6_addr.s6_addr);
        // A link-local address is reachable only through its interface.
        if (IN6_IS_ADDR_LINKLOCAL(&in6.sin6_addr) && interface >= 0)
            in6.sin6_scope_id = uint32_t(interface);
        return QByteArray(reinterpret_cast<const char*>(&in6), sizeof in6);
    }
    return QByteArray();
}

// Entries are copied by their length, not as C strings, because a TXT value may hold zero bytes. A
// null list gives no entries.
QByteArray txtRecordData(AvahiStringList* list)
{
    QList<QByteArray> entries;
    for (AvahiStringList* entry = list; entry; entry = avahi_string_list_get_next(entry))
        entries.append(QByteArray(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                  qsizetype(avahi_string_list_get_size(entry))));
    return MivNetServiceTXT::dataFromTXTRecordEntries(entries);
}

class AvahiResolver;

} // namespace

// One connection to the daemon: the poll thread and the client, and what
// the searches of the session have seen, for the resolves. Everything but
// the two pointers is touched with the poll's lock held.
class MivAvahiServiceDiscovery::Session
{
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);

    void instanceAppeared(const QString& identity, Instance instance);
    void instanceGone(const QString& identity, Instance instance);
    // Empty for a service that no search has seen; looking it up adds no entry.
    QList<Instance> instances(const QString& identity) const { return m_instances.value(identity).keys(); }
    // The pointers are not owning: a resolver enters itself in begin() and leaves in stop(), which
    // its destructor calls too.
    void addResolver(const QString& identity, AvahiResolver* resolver) { m_resolvers.insert(identity, resolver); }
    void removeResolver(const QString& identity, AvahiResolver* resolver) { m_resolvers.remove(identity, resolver); }

    AvahiThreadedPoll* poll = nullptr;
    // Null when the session could not be set up; searches and resolves then hand out handles that
    // never begin.
    AvahiClient* client = nullptr;
    // True once the poll thread has started; without that thread there is nothing to lock against.
    bool running = false;

private:
    // Per service, the instances seen and by how many searches.
    QHash<QString, QHash<Instance, int>> m_instances;
    // Several resolves of the same service each have their own entry.
    QMultiHash<QString, AvahiResolver*> m_resolvers;
};

namespace {

using Session = MivAvahiServiceDiscovery::Session;

// The poll's lock, unless this thread already holds it (inside a callback)
// or no poll thread runs.
class PollLock
{
public:
    // Avahi does not let the poll thread take this lock from inside a callback, hence the test of
    // the depth. The choice is kept in m_poll, so the destructor unlocks exactly when the
    // constructor locked.
    explicit PollLock(const Session& session)
        : m_poll(session.running && t_callbackDepth == 0 ? session.poll : nullptr)
    {
        if (m_poll)
            avahi_threaded_poll_lock(m_poll);
    }
    ~PollLock()
    {
        if (m_poll)
            avahi_threaded_poll_unlock(m_poll);
    }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* m_poll;
};

QString clientError(const Session& session)
{
    return session.client ? QString::fromUtf8(avahi_strerror(avahi_client_errno(session.client))) : QString();
}

// A search for services of one type, or for the types.
class AvahiBrowser final : public IMivServiceDiscovery::Handle, public std::enable_shared_from_this<AvahiBrowser>
{
public:
    // Only stores its arguments. The search starts in begin(), once a shared pointer owns the
    // object, because deliver() needs weak_from_this().
    AvahiBrowser(std::shared_ptr<Session> session, std::weak_ptr<Delegate> delegate, bool typesQuery)
        : m_session(std::move(session))
        , m_delegate(std::move(delegate))
        , m_typesQuery(typesQuery)
    {
    }
    ~AvahiBrowser() override { stop(); }

    // With the poll's lock held.
    bool begin(const QString& type, const QString& domain)
    {
        // Kept in a variable because orNull() hands out a pointer into it.
        const QByteArray domainName = toDns(domain);
        if (m_typesQuery)
            m_types = avahi_service_type_browser_new(m_session->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                     orNull(domainName), AvahiLookupFlags(0), &typeCallback, this);
        else
            m_services = avahi_service_browser_new(m_session->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                   toDns(type).constData(), orNull(domainName), AvahiLookupFlags(0),
                                                   &serviceCallback, this);
        // One of the two is set at most; false means that Avahi refused the search.
        return m_types || m_services;
    }

    // Freeing the Avahi browser under the lock means that no callback is running then and none
    // follows. The instances this search counted are given back to the session, so that resolves
    // drop those no other search sees. Pointers and m_seen are cleared, which makes a second call,
    // such as the destructor's, do nothing more.
    void stop() override
    {
        PollLock lock(*m_session);
        if (m_types)
            avahi_service_type_browser_free(std::exchange(m_types, nullptr));
        if (m_services)
            avahi_service_browser_free(std::exchange(m_services, nullptr));
        // A search for types never counted its instances in the session, so it has none to give
        // back.
        if (!m_typesQuery) {
            for (auto it = m_seen.constBegin(); it != m_seen.constEnd(); ++it) {
                for (const Instance instance : it.value())
                    m_session->instanceGone(it.key(), instance);
            }
        }
        m_seen.clear();
        m_pending.reset();
    }

private:
    // A found or gone service, kept as a value so that it can wait in m_pending after the
    // callback's strings are gone.
    struct Report
    {
        bool removed = false;
        MivNetService service;
    };

    // Events such as ALL_FOR_NOW carry no type to split; the service built from them is not looked
    // at in handle().
    static void typeCallback(AvahiServiceTypeBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiBrowserEvent event, const char* type, const char* domain, AvahiLookupResultFlags,
                             void* userdata)
    {
        InCallback inside;
        // "_smb._tcp" comes as the service "_smb" of the type "_tcp.local.".
        const QString fullType = fromDns(type);
        MivNetService service;
        service.name = fullType.section(QLatin1Char('.'), 0, 0);
        service.type = fullType.section(QLatin1Char('.'), 1) + QLatin1Char('.') + fromDns(domain) + QLatin1Char('.');
        service.domain = fromDns(domain) + QLatin1Char('.');
        static_cast<AvahiBrowser*>(userdata)->handle(event, instanceOf(interface, protocol), service);
    }

    // The userdata is a plain pointer to the browser, valid because stop() frees the Avahi object
    // before the browser goes.
    static void serviceCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                                AvahiLookupResultFlags, void* userdata)
    {
        InCallback inside;
        static_cast<AvahiBrowser*>(userdata)->handle(event, instanceOf(interface, protocol),
                                                     netService(name, type, domain));
    }

    // Reports a service once however many instances it has. Seen on interface 2 over IPv4 and then
    // IPv6, it is reported found at the first NEW; of the two REMOVE events, only the second
    // reports it gone.
    void handle(AvahiBrowserEvent event, Instance instance, const MivNetService& service)
    {
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString identity = identityOf(service);
            QSet<Instance>& seen = m_seen[identity];
            // A repeated instance must not be counted again: stop() and REMOVE give each one back
            // once, and the session's count would never return to zero.
            if (seen.contains(instance))
                return;
            // Read before the insert below, after which the set is never empty.
            const bool first = seen.isEmpty();
            seen.insert(instance);
            if (!m_typesQuery)
                m_session->instanceAppeared(identity, instance);
            if (first)
                report({false, service});
            return;
        }
        case AVAHI_BROWSER_REMOVE: {
            const QString identity = identityOf(service);
            const auto found = m_seen.find(identity);
            // An instance this search never counted must not lower the session's count, which
            // other searches share.
            if (found == m_seen.end() || !found->remove(instance))
                return;
            if (!m_typesQuery)
                m_session->instanceGone(identity, instance);
            if (found->isEmpty()) {
                // No empty set stays behind in m_seen.
                m_seen.erase(found);
                report({true, service});
            }
            return;
        }
        case AVAHI_BROWSER_FAILURE:
            // Not retried: the next restart of browsing starts afresh.
            MIV_LOG_DEBUG(QStringLiteral("A DNS-SD search failed: %1").arg(clientError(*m_session)));
            [[fallthrough]];
        case AVAHI_BROWSER_ALL_FOR_NOW:
            // Stays set from here on. The held report ends the first burst, so it goes out with
            // moreComing false, and later ones are delivered at once. A failed search passes here
            // too, so its last report is not lost.
            m_allForNow = true;
            if (m_pending)
                deliver(*std::exchange(m_pending, std::nullopt), false);
            return;
        // Only the cached entries are through; the network may still answer, so the burst goes on.
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            return;
        }
    }

    // During the first burst each report waits until the next event shows whether more follow.
    // With services A, B and C, A goes out when B comes and B when C comes, both with moreComing
    // true; C goes out at ALL_FOR_NOW with false.
    void report(Report report)
    {
        if (m_allForNow) {
            deliver(report, false);
            return;
        }
        if (m_pending)
            deliver(*m_pending, true);
        m_pending = std::move(report);
    }

    void deliver(const Report& report, bool moreComing)
    {
        // Nothing once the search is going away (the last reference went
        // while this report was on its way).
        const std::shared_ptr<AvahiBrowser> self = weak_from_this().lock();
        // A delegate that is gone simply misses the report; the search itself runs on until it is
        // stopped.
        const std::shared_ptr<Delegate> delegate = m_delegate.lock();
        if (!self || !delegate)
            return;
        if (report.removed)
            delegate->didRemoveService(self, report.service, moreComing);
        else
            delegate->didFindService(self, report.service, moreComing);
    }

    // Each handle shares the session; when the last one lets go, the session closes.
    const std::shared_ptr<Session> m_session;
    const std::weak_ptr<Delegate> m_delegate;
    const bool m_typesQuery;
    // With the poll's lock held.
    AvahiServiceTypeBrowser* m_types = nullptr;
    AvahiServiceBrowser* m_services = nullptr;
    // Per identity, the instances this search has seen and counted in the session.
    QHash<QString, QSet<Instance>> m_seen;
    // The newest report of the first burst, not delivered yet.
    std::optional<Report> m_pending;
    bool m_allForNow = false;
};

// A resolve of one service: an Avahi resolver for each instance of it, for
// as long as it lasts.
class AvahiResolver final : public IMivServiceDiscovery::Handle, public std::enable_shared_from_this<AvahiResolver>
{
public:
    // The identity is computed from m_service, so that member must stay declared before
    // m_identity. Addresses and TXT record that came with the caller's service are dropped:
    // reports carry only what this resolve learns.
    AvahiResolver(std::shared_ptr<Session> session, std::weak_ptr<Delegate> delegate, MivNetService service)
        : m_session(std::move(session))
        , m_delegate(std::move(delegate))
        , m_service(std::move(service))
        , m_identity(identityOf(m_service))
    {
        m_service.addresses.clear();
        m_service.txtRecord.clear();
    }
    ~AvahiResolver() override { stop(); }

    // With the poll's lock held.
    void begin()
    {
        // Registering and reading the known instances happen under one hold of the lock, so no
        // instance can appear unnoticed between the two.
        m_session->addResolver(m_identity, this);
        m_registered = true;
        QList<Instance> instances = m_session->instances(m_identity);
        // A service no search of this session has seen: any interface.
        if (instances.isEmpty())
            instances.append(instanceOf(AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC));
        for (const Instance instance : std::as_const(instances))
            addInstance(instance);
    }

    // Called from begin() and later by the session for each newly seen instance, with the lock
    // held. An instance that is being resolved already is left as it is.
    void addInstance(Instance instance)
    {
        for (const auto& sub : m_subs) {
            if (sub->instance == instance)
                return;
        }
        // On the heap because Avahi keeps its address as userdata, which must not move when m_subs
        // grows.
        auto sub = std::make_unique<Sub>();
        sub->owner = this;
        sub->instance = instance;
        const AvahiProtocol protocol = protocolOf(instance);
        // The protocol is given twice: the one to ask over and the kind of address wanted, so an
        // IPv4 instance yields an IPv4 address. The temporary byte arrays live until the call
        // returns.
        sub->resolver = avahi_service_resolver_new(m_session->client, interfaceOf(instance), protocol,
                                                   m_service.name.toUtf8().constData(),
                                                   toDns(m_service.type).constData(), orNull(toDns(m_service.domain)),
                                                   protocol, AvahiLookupFlags(0), &callback, sub.get());
        // A sub without a resolver is dropped, so stop() and removeInstance() can free each one in
        // m_subs without a null test.
        if (!sub->resolver) {
            MIV_LOG_DEBUG(QStringLiteral("Cannot resolve %1: %2").arg(m_service.name, clientError(*m_session)));
            return;
        }
        m_subs.push_back(std::move(sub));
    }

    void removeInstance(Instance instance)
    {
        for (auto it = m_subs.begin(); it != m_subs.end(); ++it) {
            if ((*it)->instance != instance)
                continue;
            // Freed before the erase, since the Avahi resolver still points to the Sub.
            avahi_service_resolver_free((*it)->resolver);
            m_subs.erase(it);
            // The remaining addresses are gathered anew and reported if they changed; the TXT
            // record stays as last learnt.
            learnt(std::nullopt);
            return;
        }
    }

    // Safe to repeat: m_subs is empty and m_registered false after the first call. Without a
    // client begin() never ran, and there is no entry to remove.
    void stop() override
    {
        PollLock lock(*m_session);
        for (const auto& sub : m_subs)
            avahi_service_resolver_free(sub->resolver);
        m_subs.clear();
        if (m_registered)
            m_session->removeResolver(m_identity, this);
        m_registered = false;
    }

private:
    // One Avahi resolver with the last address it gave, empty until the first answer. It never
    // outlives its owner, whose stop() clears m_subs.
    struct Sub
    {
        AvahiResolver* owner = nullptr;
        Instance instance = 0;
        AvahiServiceResolver* resolver = nullptr;
        QByteArray address;
    };

    static void callback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                         AvahiStringList* txt, AvahiLookupResultFlags, void* userdata)
    {
        InCallback inside;
        auto* sub = static_cast<Sub*>(userdata);
        AvahiResolver* self = sub->owner;
        // The sub stays in place with any address it gave before, and a later answer still updates
        // it.
        if (event != AVAHI_RESOLVER_FOUND) {
            // No time-out reaches the table: the service stays unresolved.
            MIV_LOG_DEBUG(
                QStringLiteral("Resolving %1 failed: %2").arg(self->m_service.name, clientError(*self->m_session)));
            return;
        }
        // Replaces this instance's earlier address. The interface is the one the answer came from,
        // which gives a link-local address its scope even when the resolve asked on any interface.
        if (address)
            sub->address = socketAddress(*address, port, interface);
        self->learnt(txtRecordData(txt));
    }

    // An address or the TXT record changed (txtData: the record as just
    // learnt; none when an instance went).
    void learnt(const std::optional<QByteArray>& txtData)
    {
        // Built anew from the subs in their order, each address once: a host that answers with the
        // same IPv4 address and port on two interfaces gets one entry.
        QList<QByteArray> addresses;
        for (const auto& sub : m_subs) {
            if (!sub->address.isEmpty() && !addresses.contains(sub->address))
                addresses.append(sub->address);
        }
        const bool addressesChanged = addresses != m_service.addresses;
        // m_txtKnown tells "nothing learnt yet" from an empty record, so the first record counts
        // as a change even when it is empty.
        const bool txtChanged = txtData && (!m_txtKnown || *txtData != m_txtData);
        m_service.addresses = addresses;
        if (txtData) {
            m_txtKnown = true;
            m_txtData = *txtData;
            m_service.txtRecord = MivNetServiceTXT::dictionaryFromTXTRecordData(m_txtData);
        }
        const std::shared_ptr<AvahiResolver> self = weak_from_this().lock();
        const std::shared_ptr<Delegate> delegate = m_delegate.lock();
        if (!self || !delegate)
            return;
        // One report at most for each call. When both changed, the address report is enough, as
        // its service carries the new TXT record too. When the last address goes, it is sent with
        // an empty list.
        if (addressesChanged)
            delegate->didResolveAddress(self, m_service);
        else if (txtChanged)
            delegate->didUpdateTXTRecordData(self, m_service, m_txtData);
    }

    const std::shared_ptr<Session> m_session;
    const std::weak_ptr<Delegate> m_delegate;
    // With the poll's lock held.
    MivNetService m_service;
    const QString m_identity;
    std::vector<std::unique_ptr<Sub>> m_subs;
    // The record in wire form, for comparing with the next one and for handing to the delegate.
    QByteArray m_txtData;
    bool m_txtKnown = false;
    bool m_registered = false;
};

} // namespace

// --- Session ---

MivAvahiServiceDiscovery::Session::~Session()
{
    // Taken into locals because the lambda may run on a worker after this object is gone, so it
    // must not capture this.
    AvahiThreadedPoll* poll = std::exchange(this->poll, nullptr);
    AvahiClient* client = std::exchange(this->client, nullptr);
    const bool running = this->running;
    // The order matters: the thread ends first so that nothing runs callbacks, then the client
    // goes while the poll it has its watches in still exists, and the poll goes last.
    const auto close = [poll, client, running] {
        if (running)
            avahi_threaded_poll_stop(poll);
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_threaded_poll_free(poll);
    };
    // The poll thread cannot stop itself: when the last reference goes in
    // one of its reports, a worker closes the session.
    if (t_callbackDepth > 0) {
        // Only asks the loop to end and returns; the stop in close() then waits for the thread
        // from the worker.
        if (running)
            avahi_threaded_poll_quit(poll);
        MivExec::runAsync(close, plat::ConcurrentQueue::global(plat::Qos::Utility));
        return;
    }
    close();
}

// Touches no session, as it gets null userdata. Avahi may call it from inside avahi_client_new(),
// before that has returned the client.
void MivAvahiServiceDiscovery::Session::clientCallback(AvahiClient* client, AvahiClientState state, void*)
{
    InCallback inside;
    if (state == AVAHI_CLIENT_FAILURE)
        MIV_LOG_INFO(QStringLiteral("Service browsing lost the Avahi daemon (%1); it tries again at its next restart")
                         .arg(QString::fromUtf8(avahi_strerror(avahi_client_errno(client)))));
}

// Counts the searches that see an instance. When two see the same one, the count goes to 2 but the
// resolves gain it only once, at the first.
void MivAvahiServiceDiscovery::Session::instanceAppeared(const QString& identity, Instance instance)
{
    if (++m_instances[identity][instance] != 1)
        return;
    for (AvahiResolver* resolver : m_resolvers.values(identity))
        resolver->addInstance(instance);
}

void MivAvahiServiceDiscovery::Session::instanceGone(const QString& identity, Instance instance)
{
    const auto found = m_instances.find(identity);
    if (found == m_instances.end())
        return;
    const auto counted = found->find(instance);
    // Another search still sees the instance while the count is above zero, so the resolves keep
    // it.
    if (counted == found->end() || --counted.value() > 0)
        return;
    found->erase(counted);
    // A service without instances leaves no entry, so instances() is empty for it and a new
    // resolve asks on any interface.
    if (found->isEmpty())
        m_instances.erase(found);
    for (AvahiResolver* resolver : m_resolvers.values(identity))
        resolver->removeInstance(instance);
}

// --- Discovery ---

std::shared_ptr<MivAvahiServiceDiscovery::Session> MivAvahiServiceDiscovery::session()
{
    // Held through the whole set-up, so that two callers at once cannot each open a session.
    plat::MutexLock lock(m_mutex);
    if (auto current = m_session.lock())
        return current;
    auto session = std::make_shared<Session>();
    // Kept weakly, so that the handles alone decide how long it lives. It is stored before the
    // set-up, so a session that failed is shared as well, and a new attempt is made only once its
    // holders have let it go.
    m_session = session;
    session->poll = avahi_threaded_poll_new();
    if (!session->poll) {
        MIV_LOG_ERROR(QStringLiteral("Service browsing cannot start: no poll for the Avahi client"));
        return session;
    }
    int error = 0;
    // Without flags the call fails when no daemon runs, instead of waiting for one.
    session->client = avahi_client_new(avahi_threaded_poll_get(session->poll), AvahiClientFlags(0),
                                       &Session::clientCallback, nullptr, &error);
    if (!session->client) {
        const QString why = QString::fromUtf8(avahi_strerror(error));
        // The first failure is logged as information and repeats only for debugging, until a
        // client is made again.
        if (!std::exchange(m_toldUnavailable, true))
            MIV_LOG_INFO(QStringLiteral("Service browsing finds nothing: no Avahi daemon answers (%1)").arg(why));
        else
            MIV_LOG_DEBUG(QStringLiteral("Service browsing: still no Avahi daemon (%1)").arg(why));
        return session;
    }
    m_toldUnavailable = false;
    // Started last: until then no other thread uses the poll, and the client could be made without
    // the lock.
    if (avahi_threaded_poll_start(session->poll) < 0) {
        MIV_LOG_ERROR(QStringLiteral("Service browsing cannot start the Avahi client's thread"));
        // Cleared as well as freed, so that a null client goes on meaning that the session cannot
        // browse.
        avahi_client_free(std::exchange(session->client, nullptr));
        return session;
    }
    session->running = true;
    return session;
}

IMivServiceDiscovery::HandlePtr MivAvahiServiceDiscovery::searchForServicesOfType(const QString& type,
                                                                                  const QString& domain,
                                                                                  std::weak_ptr<Delegate> delegate)
{
    const std::shared_ptr<Session> current = session();
    // Only the exact constant, trailing dot included, makes this a search for types.
    auto browser =
        std::make_shared<AvahiBrowser>(current, std::move(delegate), type == QLatin1String(kServiceTypesQuery));
    if (current->client) {
        // The poll thread is already running: the lock keeps callbacks out until begin() has
        // stored the Avahi browser.
        PollLock lock(*current);
        if (!browser->begin(type, domain))
            MIV_LOG_DEBUG(QStringLiteral("Did not search for %1: %2").arg(type, clientError(*current)));
    }
    return browser;
}

IMivServiceDiscovery::HandlePtr MivAvahiServiceDiscovery::resolve(const MivNetService& service,
                                                                  std::weak_ptr<Delegate> delegate)
{
    const std::shared_ptr<Session> current = session();
    auto resolver = std::make_shared<AvahiResolver>(current, std::move(delegate), service);
    // Without a client the handle comes back idle: it reports nothing, and its stop() finds
    // nothing to free.
    if (current->client) {
        PollLock lock(*current);
        resolver->begin();
    }
    return resolver;
}
