/*
 * Stands in for a network by keeping a handle for each search and resolve and letting the test
 * speak through it. A request stores its delegate in a ScriptedHandle; a report looks up the
 * newest handle still running, builds a service and calls that delegate on the caller's thread.
 * The mutex guards the two lists and is released before a delegate is called, so a delegate may
 * start or look up requests from within a report.
 */
#include "support/ScriptedServiceDiscovery.h"

#include "FileData/NetFileData/MivNetServiceTXT.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>

namespace mivtest {

// One class serves both kinds of request: a search fills searchType, a resolve fills resolved. The
// delegate is held weakly, so a recorded handle does not keep its receiver alive.
class ScriptedServiceDiscovery::ScriptedHandle final : public IMivServiceDiscovery::Handle
{
public:
    ScriptedHandle(QString searchType, MivNetService resolved, std::weak_ptr<Delegate> delegate)
        : searchType(std::move(searchType))
        , resolved(std::move(resolved))
        , delegate(std::move(delegate))
    {
    }
    // Only marks the handle. It stays in its list, and the lookups pass over it.
    void stop() override { stopped = true; }

    const QString searchType;     // null for a resolve
    const MivNetService resolved; // the service of a resolve
    const std::weak_ptr<Delegate> delegate;
    // Atomic because stop() sets it without taking the discovery's mutex, while lookups may read
    // it on another thread.
    std::atomic<bool> stopped = false;
};

namespace {

// "_smb._tcp" becomes "_smb._tcp."; a type that already ends in a dot is unchanged.
QString dotted(const QString& type) { return type.endsWith(QLatin1Char('.')) ? type : type + QLatin1Char('.'); }

} // namespace

// The domain is ignored, and the type is stored as given, without adding a dot.
IMivServiceDiscovery::HandlePtr ScriptedServiceDiscovery::searchForServicesOfType(const QString& type, const QString&,
                                                                                  std::weak_ptr<Delegate> delegate)
{
    auto handle = std::make_shared<ScriptedHandle>(type, MivNetService(), std::move(delegate));
    std::lock_guard lock(m_mutex);
    m_searches.append(handle);
    return handle;
}

IMivServiceDiscovery::HandlePtr ScriptedServiceDiscovery::resolve(const MivNetService& service,
                                                                  std::weak_ptr<Delegate> delegate)
{
    auto handle = std::make_shared<ScriptedHandle>(QString(), service, std::move(delegate));
    std::lock_guard lock(m_mutex);
    m_resolves.append(handle);
    return handle;
}

QStringList ScriptedServiceDiscovery::searches() const
{
    std::lock_guard lock(m_mutex);
    QStringList types;
    for (const auto& handle : m_searches) {
        if (!handle->stopped)
            types << handle->searchType;
    }
    return types;
}

QStringList ScriptedServiceDiscovery::resolves() const
{
    std::lock_guard lock(m_mutex);
    QStringList services;
    for (const auto& handle : m_resolves) {
        // A service "nas" of type "_smb._tcp." is listed as "nas._smb._tcp.".
        if (!handle->stopped)
            services << handle->resolved.name + QLatin1Char('.') + handle->resolved.type;
    }
    return services;
}

IMivServiceDiscovery::HandlePtr ScriptedServiceDiscovery::search(const QString& type) const
{
    std::lock_guard lock(m_mutex);
    // Walks from the back, so when a type is searched twice the later request wins. The type must
    // match exactly as it was passed: "_smb._tcp." does not find a search for "_smb._tcp".
    for (auto it = m_searches.crbegin(); it != m_searches.crend(); ++it) {
        if (!(*it)->stopped && (*it)->searchType == type)
            return *it;
    }
    return nullptr;
}

IMivServiceDiscovery::HandlePtr ScriptedServiceDiscovery::resolver(const QString& name, const QString& type) const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_resolves.crbegin(); it != m_resolves.crend(); ++it) {
        // The argument may be written with or without the final dot, but the service being
        // resolved must carry it, as those made by service() do.
        if (!(*it)->stopped && (*it)->resolved.name == name && (*it)->resolved.type == dotted(type))
            return *it;
    }
    return nullptr;
}

void ScriptedServiceDiscovery::reportFrom(const HandlePtr& handle, const MivNetService& service, bool moreComing,
                                          bool removed)
{
    // The cast is unchecked: the handle must be non-null and come from this class.
    const auto scripted = std::static_pointer_cast<ScriptedHandle>(handle);
    // Locking keeps the delegate alive through the call; if it is already gone, the report is
    // dropped.
    const auto delegate = scripted->delegate.lock();
    if (!delegate)
        return;
    if (removed)
        delegate->didRemoveService(handle, service, moreComing);
    else
        delegate->didFindService(handle, service, moreComing);
}

void ScriptedServiceDiscovery::resolvedFrom(const HandlePtr& handle, const MivNetService& service)
{
    const auto scripted = std::static_pointer_cast<ScriptedHandle>(handle);
    if (const auto delegate = scripted->delegate.lock())
        delegate->didResolveAddress(handle, service);
}

bool ScriptedServiceDiscovery::reportType(const QString& type, bool moreComing, bool removed)
{
    // Types are reported only to a running search for the meta-type, not to searches for the type
    // itself.
    const HandlePtr types = search(QString::fromLatin1(kServiceTypesQuery));
    if (!types)
        return false;
    MivNetService found;
    // The type is split over two fields: "_smb._tcp" gives the name "_smb" and the type
    // "_tcp.local.".
    found.name = type.section(QLatin1Char('.'), 0, 0);
    found.type = type.section(QLatin1Char('.'), 1, 1) + QStringLiteral(".local.");
    found.domain = QStringLiteral("local.");
    reportFrom(types, found, moreComing, removed);
    // True means a search was running, even if its delegate had gone and heard nothing.
    return true;
}

bool ScriptedServiceDiscovery::reportService(const QString& name, const QString& type, bool moreComing, bool removed)
{
    const HandlePtr browser = search(type);
    if (!browser)
        return false;
    // The search is found by the type as browsed, while the reported service gets the dotted form.
    reportFrom(browser, service(name, type), moreComing, removed);
    return true;
}

bool ScriptedServiceDiscovery::reportResolved(const QString& name, const QString& type,
                                              const QList<QByteArray>& addresses, const QByteArray& txtData)
{
    const HandlePtr handle = resolver(name, type);
    if (!handle)
        return false;
    MivNetService resolved = service(name, type);
    resolved.addresses = addresses;
    resolved.txtRecord = MivNetServiceTXT::dictionaryFromTXTRecordData(txtData);
    resolvedFrom(handle, resolved);
    return true;
}

bool ScriptedServiceDiscovery::reportTXTRecord(const QString& name, const QString& type, const QByteArray& txtData)
{
    const HandlePtr handle = resolver(name, type);
    if (!handle)
        return false;
    MivNetService updated = service(name, type);
    updated.txtRecord = MivNetServiceTXT::dictionaryFromTXTRecordData(txtData);
    // The delegate gets the record twice, parsed in the service and as raw bytes. The service
    // carries no addresses here, unlike in reportResolved().
    if (const auto delegate = std::static_pointer_cast<ScriptedHandle>(handle)->delegate.lock())
        delegate->didUpdateTXTRecordData(handle, updated, txtData);
    return true;
}

MivNetService ScriptedServiceDiscovery::service(const QString& name, const QString& type)
{
    MivNetService found;
    found.name = name;
    found.type = dotted(type);
    found.domain = QStringLiteral("local.");
    return found;
}

// The result is the raw sockaddr_in, with the port in network order: 445 is stored as the bytes 01
// BD. Starting from zeros keeps the padding equal, so equal inputs give equal arrays.
QByteArray ScriptedServiceDiscovery::ipv4(const char* address, quint16 port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in.sin_addr);
    return QByteArray(reinterpret_cast<const char*>(&in), sizeof in);
}

QByteArray ScriptedServiceDiscovery::ipv6(const char* address, quint16 port)
{
    // Flow information and scope id stay 0, so a link-local address carries no interface.
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &in6.sin6_addr);
    return QByteArray(reinterpret_cast<const char*>(&in6), sizeof in6);
}

} // namespace mivtest
