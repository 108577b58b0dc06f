#pragma once

#include "FileData/NetFileData/IMivServiceDiscovery.h"
#include "FileData/NetFileData/MivDnsSdNotifications.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "platform/Mutex.h"
#include "platform/TimerSource.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace plat {
class SerialQueue;
}

// Watches the local network for DNS-SD services of every type and keeps
// them in a table of service records keyed by "name.type" (the type as
// browsed, with its trailing dot). Records of types the program can open
// are resolved: their addresses and TXT entries fill in as they are
// learnt. Every 600 seconds the manager forgets everything and browses
// afresh, so services that went without a word drop out.
//
// Threads: reports arrive on the discovery's thread and are handled, like
// start and stop, in order on the manager's own serial queue
// ("com.quorvex.mivo.bonjour"), where the blocking calls of the discovery
// run too; the GUI thread never waits for any of it. The table is read from
// any thread through services(), a snapshot taken under the table's lock.
// The restart timer runs on the thread of its timer source (the GUI thread
// in the program).
class MivDnsSdManager final : public IMivServiceDiscovery::Delegate,
                                public std::enable_shared_from_this<MivDnsSdManager>
{
public:
    static constexpr std::chrono::seconds kRestartInterval{600};

    // The program's manager, browsing through the Avahi daemon.
    static std::shared_ptr<MivDnsSdManager> sharedInstance();
    // A manager over the given discovery. Restarts are timed by `timers`;
    // null means the current timer source at each start.
    static std::shared_ptr<MivDnsSdManager> create(std::shared_ptr<IMivServiceDiscovery> discovery,
                                                     plat::TimerSource* timers = nullptr);

    ~MivDnsSdManager() override;

    // Starts browsing for the types on the network, and the restart timer.
    void start();
    // Stops every search and resolve and empties the table; with true the
    // change notification follows. The restart timer stays.
    void stop(bool notify);
    // The restart: stop without notification, then start.
    void startMe();

    // A snapshot of the service table, keyed "name.type".
    QMap<QString, MivServiceDataPtr> services() const;

    // Fills the record's typeDescription: the readable name of its service
    // type, or the record's own type when the table has none.
    void updateDescription(MivServiceData& record) const;
    // Service name (no leading underscore, no protocol) -> description.
    QHash<QString, QString> dnsSdTypeDescription() const;
    void setDnsSdTypeDescription(const QHash<QString, QString>& table);

    // The TXT entries of the service as connection options: the given TXT
    // data, or the service's current record when none is given. Keys have
    // "-" and " " turned into "_"; a valueless entry gives ""; a value that
    // is not ASCII text (a byte above 0x7F, NUL, CR or LF) gives no entry.
    static QVariantMap updateTxtRecordForService(const MivNetService& service,
                                                 const std::optional<QByteArray>& txtData = std::nullopt);

    // Posts the change notification on the GUI thread.
    void notifyServiceBrowserDone();

    // Returns once everything handed to the manager's queue so far has been
    // handled (tests and tools; never on the GUI thread).
    void flush();

    // IMivServiceDiscovery::Delegate, from the discovery's thread.
    void didFindService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                        bool moreComing) override;
    void didRemoveService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service,
                          bool moreComing) override;
    void didResolveAddress(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service) override;
    void didUpdateTXTRecordData(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service,
                                const QByteArray& txtData) override;

private:
    MivDnsSdManager(std::shared_ptr<IMivServiceDiscovery> discovery, plat::TimerSource* timers);

    // On the manager's queue.
    void post(std::function<void(MivDnsSdManager&)> work);
    void startBrowsing();
    void stopBrowsing(bool notify);
    void foundService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service, bool moreComing);
    void removedService(const IMivServiceDiscovery::HandlePtr& browser, const MivNetService& service, bool moreComing);
    void processService(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service);
    void updatedTXTRecord(const IMivServiceDiscovery::HandlePtr& resolver, const MivNetService& service,
                          const QByteArray& txtData);
    bool isBrowsing(const IMivServiceDiscovery::HandlePtr& browser) const MIV_REQUIRES(m_browsingMutex);
    bool isResolving(const QString& key, const IMivServiceDiscovery::HandlePtr& resolver) const
        MIV_REQUIRES(m_browsingMutex);

    const std::shared_ptr<IMivServiceDiscovery> m_discovery;
    const std::shared_ptr<plat::SerialQueue> m_queue;

    // Held by the tasks of the manager's queue, which alone browse.
    mutable plat::Mutex m_browsingMutex;
    IMivServiceDiscovery::HandlePtr _prime MIV_GUARDED_BY(m_browsingMutex);
    QList<IMivServiceDiscovery::HandlePtr> _browsers MIV_GUARDED_BY(m_browsingMutex);
    // One resolve per record of an enabled type, by table key.
    QHash<QString, IMivServiceDiscovery::HandlePtr> m_resolvers MIV_GUARDED_BY(m_browsingMutex);

    mutable plat::Mutex m_timerMutex;
    plat::TimerSource* const m_timers;
    plat::TimerSource* m_timerSource MIV_GUARDED_BY(m_timerMutex) = nullptr;
    plat::TimerSource::TimerId _timer MIV_GUARDED_BY(m_timerMutex) = 0;

    mutable plat::Mutex m_servicesMutex;
    QMap<QString, MivServiceDataPtr> _services MIV_GUARDED_BY(m_servicesMutex);

    mutable plat::Mutex m_descriptionMutex;
    QHash<QString, QString> _dnsSdTypeDescription MIV_GUARDED_BY(m_descriptionMutex);

    // true from a post of the notification until the GUI thread delivers it.
    std::atomic<bool> m_notificationPending{false};
};
