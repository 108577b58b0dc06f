/*
 * Turns the reports of a service discovery into a table of service records and tells the GUI
 * thread when that table may have changed. Reports, starts and stops are queued as tasks on one
 * serial queue. There a reported type opens a search of its own, a reported service becomes a
 * record, and the resolve of an enabled record later fills in its addresses and connection
 * options. The handles kept under m_browsingMutex decide which reports still count; the records
 * have m_servicesMutex, and code that holds both takes the browsing mutex first.
 */
#include "FileData/NetFileData/MivDnsSdManager.h"

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivExec.h"
#include "FileData/NetFileData/IMivDnsSdServiceTable.h"
#include "FileData/NetFileData/MivAvahiServiceDiscovery.h"
#include "FileData/NetFileData/MivNetServiceTXT.h"
#include "FileData/keyring/KeyringFunctions.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/SerialQueue.h"

#include <QFile>
#include <QStringList>

namespace {

// What the local-network root and the network places read: the table of the
// manager that browses. Holds the manager weakly, so the registry never
// keeps a stopped manager alive.
class ManagerServiceTable final : public IMivDnsSdServiceTable
{
public:
    explicit ManagerServiceTable(std::weak_ptr<MivDnsSdManager> manager)
        : m_manager(std::move(manager))
    {
    }

    QList<std::shared_ptr<MivServiceData>> services() const override
    {
        // The locked pointer keeps the manager alive for the length of the call; once the manager
        // is gone the listing is empty. QMap gives its values in key order, so the list comes
        // sorted by table key.
        const auto manager = m_manager.lock();
        return manager ? manager->services().values() : QList<std::shared_ptr<MivServiceData>>();
    }

    void updateDescription(MivServiceData& record) const override
    {
        // With the manager gone the record keeps the description it had.
        if (const auto manager = m_manager.lock())
            manager->updateDescription(record);
    }

private:
    const std::weak_ptr<MivDnsSdManager> m_manager;
};

QString text(const char* literal) { return QString::fromLatin1(literal); }

// "Printer" of type "_ipp._tcp." gives "Printer._ipp._tcp.". The domain is no part of the key, so
// equal names and types from two domains share one entry. The two-argument arg() substitutes in a
// single pass, so a "%2" inside a service name stays as it is.
QString tableKey(const MivNetService& service) { return QStringLiteral("%1.%2").arg(service.name, service.type); }

// DNS-SD names carry no control characters (RFC 6763, 4.1.1); one that
// does would reach item names, logs and menus.
bool isAcceptableName(const QString& name)
{
    // Works on UTF-16 units; surrogate halves lie far above 0x7F and pass. An empty name passes
    // too.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// ASCII text a connection option may hold: no byte above 0x7F, and none
// of NUL, CR and LF, which would end or split a line of a command or log.
bool isAsciiText(const QByteArray& value)
{
    for (const char c : value) {
        // Where char is signed, a byte such as 0xC3 reads as -61 and would slip under the 0x7F
        // test without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x7F || byte == 0 || byte == '\r' || byte == '\n')
            return false;
    }
    return true;
}

// Address entries of the service's socket addresses, in their order;
// addresses of families other than IPv4 and IPv6 are dropped.
QVariantList addressEntries(const MivNetService& service)
{
    QVariantList entries;
    for (const QByteArray& address : service.addresses) {
        const quint8 family = addrFamilyFromInetAddress(address);
        if (family != kMivAddressFamilyIPv4 && family != kMivAddressFamilyIPv6)
            continue;
        const QString host = hostFromInetAddress(address);
        // An address that yields no host text is left out, so each entry returned has an IP to
        // connect to.
        if (host.isEmpty())
            continue;
        QVariantMap entry;
        entry.insert(text(kMivAddressIpKey), host);
        entry.insert(text(kMivAddressPortKey), portFromInetAddress(address));
        entry.insert(text(kMivAddressTypeKey), int(family));
        entries.append(entry);
    }
    return entries;
}

// The fixed table of readable type names, a data file compiled in.
QHash<QString, QString> loadTypeDescriptions()
{
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/mivo/bonjour-service-types.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        MIV_LOG_ERROR(QStringLiteral("The table of service type names is missing: types show as they are"));
        return table;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        // Covers both a line without a tab (-1) and one with an empty type (0).
        if (tab <= 0)
            continue;
        // "ipp\tPrinter\r" has its tab at 3: the key is "ipp", and trimming takes the carriage
        // return off "Printer". Further tabs stay inside the description. A type listed twice
        // keeps its last description, since insert() replaces.
        const QString description = QString::fromUtf8(line.mid(tab + 1)).trimmed();
        // A name the listing does not describe falls back to its type.
        if (!description.isEmpty())
            table.insert(QString::fromUtf8(line.left(tab)), description);
    }
    return table;
}

const QHash<QString, QString>& defaultTypeDescriptions()
{
    // Read once, at the first use. Each manager starts from its own copy, so
    // setDnsSdTypeDescription() on one manager does not change this table.
    static const plat::NoDestructor<QHash<QString, QString>> table(loadTypeDescriptions());
    return *table;
}

} // namespace

std::shared_ptr<MivDnsSdManager> MivDnsSdManager::sharedInstance()
{
    // Creating the manager does not browse yet; that waits for start().
    static const plat::NoDestructor<std::shared_ptr<MivDnsSdManager>> instance(
        create(std::make_shared<MivAvahiServiceDiscovery>()));
    return *instance;
}

std::shared_ptr<MivDnsSdManager> MivDnsSdManager::create(std::shared_ptr<IMivServiceDiscovery> discovery,
                                                             plat::TimerSource* timers)
{
    // The constructor is private, out of reach of make_shared. The manager must be owned by a
    // shared_ptr, because post() calls shared_from_this() and the searches are given
    // weak_from_this().
    return std::shared_ptr<MivDnsSdManager>(new MivDnsSdManager(std::move(discovery), timers));
}

MivDnsSdManager::MivDnsSdManager(std::shared_ptr<IMivServiceDiscovery> discovery, plat::TimerSource* timers)
    : m_discovery(std::move(discovery))
    , m_queue(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.bonjour"))
    , m_timers(timers)
    , _dnsSdTypeDescription(defaultTypeDescriptions())
{
}

// A restart timer still scheduled finds no manager and does nothing; its
// source may be gone already (the last reference may go on the queue).
MivDnsSdManager::~MivDnsSdManager() = default;

// --- Start, stop, restart ---

void MivDnsSdManager::start()
{
    // The manager that browses is the one the roots read.
    IMivDnsSdServiceTable::registerTable(std::make_shared<ManagerServiceTable>(weak_from_this()));
    // Returns before any search exists: the browsing begins when the queue reaches this task.
    post([](MivDnsSdManager& self) { self.startBrowsing(); });
    plat::TimerSource& source = m_timers ? *m_timers : plat::TimerSource::current();
    std::weak_ptr<MivDnsSdManager> weak = weak_from_this();
    // A strong reference here would keep the manager alive until the timer fires, and then on
    // through the next timer, since startMe() schedules again through start().
    const plat::TimerSource::TimerId id = source.schedule(kRestartInterval, [weak] {
        if (auto self = weak.lock())
            self->startMe();
    });
    // An id means something only to the source that issued it. Id and source therefore change
    // together under this lock, and the old timer is cancelled through the source that scheduled
    // it, even if this start picked another.
    plat::MutexLock lock(m_timerMutex);
    // A second start replaces the timer rather than adding a second one.
    if (_timer != 0 && m_timerSource)
        m_timerSource->cancel(_timer);
    m_timerSource = &source;
    _timer = id;
}

void MivDnsSdManager::stop(bool notify)
{
    // Reports queued earlier are still handled first. Those queued later fail isBrowsing() or
    // isResolving(), as their handles are gone by then.
    post([notify](MivDnsSdManager& self) { self.stopBrowsing(notify); });
}

void MivDnsSdManager::startMe()
{
    {
        // Held for this block alone, because start() takes the same mutex below.
        plat::MutexLock lock(m_timerMutex);
        if (_timer != 0 && m_timerSource)
            m_timerSource->cancel(_timer);
        _timer = 0;
    }
    // Both calls queue their work, and the serial queue keeps the order: the old searches are
    // stopped and the table emptied before the new search for types begins.
    stop(false);
    start();
}

void MivDnsSdManager::post(std::function<void(MivDnsSdManager&)> work)
{
    // The task owns a reference, so the manager outlives each piece of work still waiting in the
    // queue.
    m_queue->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void MivDnsSdManager::flush()
{
    // The empty task has to wait its turn, so its return shows that the earlier ones have run. A
    // change notification they sent to the GUI thread may still be on its way.
    m_queue->runSynchronously([] {});
}

void MivDnsSdManager::startBrowsing()
{
    plat::MutexLock lock(m_browsingMutex);
    // A start without a stop before it would otherwise leave two searches for types running.
    if (_prime)
        _prime->stop();
    // A report that arrives before this call returns waits in the queue behind this task, so
    // _prime is already set when the report is handled.
    _prime = m_discovery->searchForServicesOfType(text(IMivServiceDiscovery::kServiceTypesQuery), QString(),
                                                  weak_from_this());
}

void MivDnsSdManager::stopBrowsing(bool notify)
{
    {
        plat::MutexLock lock(m_browsingMutex);
        if (_prime)
            _prime->stop();
        _prime.reset();
        for (const IMivServiceDiscovery::HandlePtr& browser : std::as_const(_browsers))
            browser->stop();
        _browsers.clear();
        for (const IMivServiceDiscovery::HandlePtr& resolver : std::as_const(m_resolvers))
            resolver->stop();
        m_resolvers.clear();
    }
    {
        // No report can refill the table between the two blocks, as reports are handled on this
        // same queue. Readers holding an earlier snapshot keep its records.
        plat::MutexLock lock(m_servicesMutex);
        _services.clear();
    }
    if (notify)
        notifyServiceBrowserDone();
}

// --- Reports ---

void MivDnsSdManager::didFindService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                                       bool moreComing)
{
    // The task carries copies of the handle and the service, because the references are only sure
    // to be valid during this call.
    post([browser, service, moreComing](MivDnsSdManager& self) { self.foundService(browser, service, moreComing); });
}

void MivDnsSdManager::didRemoveService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                                         bool moreComing)
{
    post(
        [browser, service, moreComing](MivDnsSdManager& self) { self.removedService(browser, service, moreComing); });
}

void MivDnsSdManager::didResolveAddress(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service)
{
    post([resolver, service](MivDnsSdManager& self) { self.processService(resolver, service); });
}

void MivDnsSdManager::didUpdateTXTRecordData(const IMivServiceDiscovery::HandlePtr& resolver,
                                               const MivNetService& service, const QByteArray& txtData)
{
    post([resolver, service, txtData](MivDnsSdManager& self) { self.updatedTXTRecord(resolver, service, txtData); });
}

bool MivDnsSdManager::isBrowsing(const IMivServiceDiscovery::HandlePtr& browser) const
{
    // A report that was on its way when its search stopped is not heard.
    return browser && (browser == _prime || _browsers.contains(browser));
}

bool MivDnsSdManager::isResolving(const QString& key, const IMivServiceDiscovery::HandlePtr& resolver) const
{
    // value() gives null for an unknown key, so a null resolver has to be refused first or it
    // would match. The comparison also turns away an older resolve whose record has since been
    // replaced under the same key.
    return resolver && m_resolvers.value(key) == resolver;
}

void MivDnsSdManager::foundService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                                     bool moreComing)
{
    plat::MutexLock lock(m_browsingMutex);
    if (!isBrowsing(browser))
        return;
    // The search for types reports each type as if it were a service: name "_ipp" with type
    // "_tcp.local." becomes the query "_ipp._tcp".
    if (browser == _prime) {
        // A type present on the network: its first label, a dot, and the
        // protocol label, browsed in the default domains.
        const QString type = QStringLiteral("%1.%2").arg(service.name, service.type.section(QLatin1Char('.'), 0, 0));
        if (!isAcceptableName(type))
            return;
        MIV_LOG_DEBUG(QStringLiteral("Add search browser for QUERY: %1").arg(type));
        _browsers.append(m_discovery->searchForServicesOfType(type, QString(), weak_from_this()));
        // The table has not changed yet, so nothing is notified even when moreComing is false; the
        // reports of the new search see to that.
        return;
    }
    const QString key = tableKey(service);
    if (isAcceptableName(service.name) && isAcceptableName(service.type)) {
        MIV_LOG_DEBUG(QStringLiteral("-- NET SERVICE: <MivNetService domain: %1, type: %2, name: %3>")
                          .arg(service.domain, service.type, service.name));
        // A service reported again gets a fresh record, without addresses until its new resolve
        // reports. Snapshots taken earlier keep the old one.
        auto record = std::make_shared<MivServiceData>();
        record->setName(service.name);
        record->setType(service.type);
        record->setService(service);
        {
            // Locked for the insertion alone, so readers of the table do not wait for the resolve
            // call below, which may block.
            plat::MutexLock tableLock(m_servicesMutex);
            _services.insert(key, record);
        }
        // The record replaced goes with its resolve.
        if (IMivServiceDiscovery::HandlePtr previous = m_resolvers.take(key))
            previous->stop();
        // A record that is not enabled stays in the table without addresses or options.
        if (record->enabled())
            m_resolvers.insert(key, m_discovery->resolve(service, weak_from_this()));
    } else {
        MIV_LOG_DEBUG(QStringLiteral("Dropped a service whose name or type holds control characters"));
    }
    // Reached by a dropped service too: it can be the last report of a burst whose earlier ones
    // changed the table.
    if (!moreComing)
        notifyServiceBrowserDone();
}

void MivDnsSdManager::removedService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                                       bool moreComing)
{
    plat::MutexLock lock(m_browsingMutex);
    if (!isBrowsing(browser))
        return;
    // A type that goes keeps its search running.
    if (browser != _prime) {
        const QString key = tableKey(service);
        bool removed = false;
        {
            plat::MutexLock tableLock(m_servicesMutex);
            // Gives 0 for a service foundService() dropped for its name, as that one never entered
            // the table.
            removed = _services.remove(key) > 0;
        }
        if (removed)
            MIV_LOG_DEBUG(QStringLiteral("Removing service for key: %1").arg(key));
        if (IMivServiceDiscovery::HandlePtr resolver = m_resolvers.take(key))
            resolver->stop();
    }
    // Goes by the end of the burst, not by `removed`: earlier reports of the same burst may have
    // taken records out.
    if (!moreComing)
        notifyServiceBrowserDone();
}

void MivDnsSdManager::processService(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service)
{
    const QString key = tableKey(service);
    plat::MutexLock lock(m_browsingMutex);
    if (!isResolving(key, resolver))
        return;
    MIV_LOG_DEBUG(QStringLiteral("Service resolved: %1").arg(key));
    // Addresses and options are built before the table is locked, which keeps the time readers
    // wait short.
    const QVariantList addresses = addressEntries(service);
    const auto options = std::make_shared<MivConnectionDescriptor>(updateTxtRecordForService(service));
    plat::MutexLock tableLock(m_servicesMutex);
    const MivServiceDataPtr record = _services.value(key);
    if (!record)
        return;
    // Each report replaces the addresses and options as a whole, so an address or key missing from
    // the new one disappears from the record.
    record->setService(service);
    record->setAddresses(addresses);
    record->setDescriptor(options);
    // No notification: the next listing shows the addresses.
}

void MivDnsSdManager::updatedTXTRecord(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service,
                                         const QByteArray& txtData)
{
    const QString key = tableKey(service);
    plat::MutexLock lock(m_browsingMutex);
    if (!isResolving(key, resolver))
        return;
    MIV_LOG_DEBUG(QStringLiteral("Service resolved: %1").arg(key));
    // Built from txtData, not from the record inside `service`. The addresses stay as the last
    // resolve left them.
    const auto options = std::make_shared<MivConnectionDescriptor>(updateTxtRecordForService(service, txtData));
    plat::MutexLock tableLock(m_servicesMutex);
    if (const MivServiceDataPtr record = _services.value(key))
        record->setDescriptor(options);
}

QVariantMap MivDnsSdManager::updateTxtRecordForService(const MivNetService& service,
                                                         const std::optional<QByteArray>& txtData)
{
    // Given but empty data still counts as given: it is decoded, and the service's own record is
    // not consulted.
    const QMap<QString, QByteArray> entries =
        txtData ? MivNetServiceTXT::dictionaryFromTXTRecordData(*txtData) : service.txtRecord;
    QVariantMap options;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // A record handed in decoded elsewhere is held to the same rules.
        if (!MivNetServiceTXT::isValidKey(it.key().toUtf8()))
            continue;
        // For "a-b" = "x" and "a_b" = "y" both keys become "a_b"; "-" sorts before "_", so "x"
        // stays.
        QString key = it.key();
        key.replace(QLatin1Char('-'), QLatin1Char('_'));
        key.replace(QLatin1Char(' '), QLatin1Char('_'));
        const QByteArray& value = it.value();
        // Tested before the key is claimed: if "a-b" holds a byte above 0x7F, the value of "a_b"
        // is used instead. A null value is an entry without a value, while an empty one passes the
        // test; both end as "".
        if (!value.isNull() && !isAsciiText(value))
            continue;
        // Keys that meet after the rewriting: the first in key order stays.
        if (!options.contains(key))
            options.insert(key, value.isNull() ? QStringLiteral("") : QString::fromLatin1(value));
    }
    return options;
}

void MivDnsSdManager::notifyServiceBrowserDone()
{
    // A notification still on its way covers this change too: under a flood
    // of reports the GUI thread gets one, not one per report.
    if (m_notificationPending.exchange(true))
        return;
    MivExec::runAsyncOnMainThread([weak = weak_from_this(), object = static_cast<const void*>(this)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the post: a change made while the observers run then sends a notification
        // of its own. Cleared afterwards, that change would go untold.
        self->m_notificationPending.store(false);
        plat::NotificationBus::defaultBus().post(text(ksDnsSdChangedNotification), object);
    });
}

// --- Table and descriptions ---

QMap<QString, MivServiceDataPtr> MivDnsSdManager::services() const
{
    plat::MutexLock lock(m_servicesMutex);
    // The copy shares its data until the map is next changed, so it is cheap. The records
    // themselves are shared with the manager, and a later resolve shows through in them.
    return _services;
}

QHash<QString, QString> MivDnsSdManager::dnsSdTypeDescription() const
{
    plat::MutexLock lock(m_descriptionMutex);
    return _dnsSdTypeDescription;
}

void MivDnsSdManager::setDnsSdTypeDescription(const QHash<QString, QString>& table)
{
    plat::MutexLock lock(m_descriptionMutex);
    // Records described earlier keep their text until updateDescription() is run on them again.
    _dnsSdTypeDescription = table;
}

void MivDnsSdManager::updateDescription(MivServiceData& record) const
{
    const QString ownType = record.type();
    // Tests for null, not for empty: an own type that is set but empty is used as it is.
    QString name = ownType.isNull() ? record.service().type : ownType;
    // The protocol goes first, while its dot and underscore still mark it: "_ipp._tcp." becomes
    // "_ipp.", then "ipp.", then "ipp". With the underscores removed first, "ipptcp" would be left
    // and match no "ipp" entry.
    name.remove(QStringLiteral("._tcp"));
    name.remove(QLatin1Char('_'));
    name.remove(QLatin1Char('.'));
    QString description;
    {
        plat::MutexLock lock(m_descriptionMutex);
        const auto found = _dnsSdTypeDescription.constFind(name);
        // Copied under the lock, since a new table would invalidate the iterator. The fallback is
        // the unstripped own type, such as "_ipp._tcp."; a record without one gets a null
        // description.
        description = found != _dnsSdTypeDescription.constEnd() ? *found : ownType;
    }
    record.setTypeDescription(description);
}
