/*
 * Uploads a watched local copy when its content no longer matches the hash kept in its notifier. A
 * file event passes handleEvent() on the notifier's queue, hops to the GUI thread, waits in
 * m_pending and is handed by runNext() to the process window, whose data source calls
 * processWithData(). That method and handleEvent() share the notifier's checksum, which moves on
 * after each saved upload. m_lock guards the watches and counters, while the pending list and
 * m_running stay on the GUI thread.
 */
#include "app/window/MivRemoteEditSynchronizer.h"

#include "FileData/Local/MivEventData.h"
#include "FileData/Local/MivWatchdog.h"
#include "FileData/Local/Notifier.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/dialogs/MivProcessInfoDataSource.h"
#include "app/dialogs/MivProcessInfoWindowController.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivLocalCopies.h"
#include "platform/BlockOperation.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <optional>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivRemoteEditSynchronizer", text); }

// File-level events with plain and extended data, no deferral.
constexpr quint32 kWatchFlags = 0x53;
// The item's metadata changed (an editor that saves by replacing the file
// may report only this and the rename).
constexpr quint32 kMetadataChanged = 0x400;
constexpr qint32 kSha256 = 3;

// The process window's data source: forwards to the synchroniser while it
// lives. A child of the window, so it lasts as long as the window's work.
class SyncSource : public QObject, public MivProcessInfoDataSource
{
public:
    SyncSource(QObject* parent, std::weak_ptr<MivRemoteEditSynchronizer> owner)
        : QObject(parent), m_owner(std::move(owner))
    {
    }

    // Set on the GUI thread before the work is queued; read by the work.
    MivRemoteEditSynchronizer::SynchroData current;

    void processWithData(const QVariant&) override
    {
        // The locked pointer keeps the synchroniser alive until this upload returns, even if its
        // last other owner lets go meanwhile.
        if (const auto owner = m_owner.lock())
            owner->processWithData(current);
    }
    bool processCancel(const QVariant&) override
    {
        if (current.operation)
            current.operation->cancel();
        return true;
    }

private:
    std::weak_ptr<MivRemoteEditSynchronizer> m_owner;
};

// The remote item travels in the notifier's untyped info; anything else stored there gives null,
// which handleEvent() takes as nothing to upload.
MivFileDataPtr remoteOf(const Notifier& notifier)
{
    const std::any info = notifier.info();
    if (const auto* item = std::any_cast<MivFileDataPtr>(&info))
        return *item;
    return nullptr;
}

} // namespace

std::shared_ptr<MivRemoteEditSynchronizer> MivRemoteEditSynchronizer::create()
{
    return std::shared_ptr<MivRemoteEditSynchronizer>(new MivRemoteEditSynchronizer());
}

MivRemoteEditSynchronizer::~MivRemoteEditSynchronizer()
{
    shutdown();
}

QString MivRemoteEditSynchronizer::calculateHashForData(const MivFileDataPtr& item)
{
    return item ? MivFileUtils::calculateChecksumType(kSha256, item, nullptr) : QString();
}

bool MivRemoteEditSynchronizer::verifyHash(const QString& checksum, const QUrl& url)
{
    if (checksum.isNull())
        return false;
    const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForURL(url, true);
    return calculateHashForData(item) == checksum;
}

void MivRemoteEditSynchronizer::registerWatched(const MivFileDataPtr& remote, const MivFileDataPtr& local)
{
    if (!remote || !local)
        return;
    const QString path = local->realPath();
    // Hashed before the notifier is registered, so a save made between the two steps still differs
    // from this checksum.
    const QString checksum = calculateHashForData(local);
    const NotifierPtr notifier = Notifier::create(weak_from_this(), path, std::any(remote), kWatchFlags, checksum);
    notifier->setLatency(kLatency);
    Watch watch;
    watch.notifier = notifier;
    watch.localPath = path;
    {
        plat::MutexLock lock(m_lock);
        m_watches.append(watch);
    }
    MivWatchdog::sharedInstance().registerNotifier(notifier);
}

void MivRemoteEditSynchronizer::handleEvent(const MivEventData& event, Notifier& notifier)
{
    QString text = QStringLiteral("Handle FS EVENT [%1] FOR PATH: [%2]\n").arg(event.eventId()).arg(event.path());
    Notifier::logEvent(event.flags(), text);
    if (!event.isFileEvent() || !(event.isModified() || event.isRenamed() || (event.flags() & kMetadataChanged)))
        return;
    const MivFileDataPtr remote = remoteOf(notifier);
    const QUrl url = event.resolveURL();
    // An event that leaves the content as it was, such as a rewrite of the same bytes, ends here
    // because the hashes match.
    if (!remote || url.isEmpty() || verifyHash(notifier.checkSum(), url))
        return;
    SynchroData data;
    data.operation = plat::BlockOperation::create();
    data.notifier = notifier.shared_from_this();
    data.pathURL = url;
    const std::weak_ptr<MivRemoteEditSynchronizer> weak = weak_from_this();
    // The queued call holds a weak pointer, so a waiting change does not prolong the
    // synchroniser's life and is dropped once it is gone.
    MivExec::runOnMainThread([weak, data] {
        if (const auto self = weak.lock())
            self->startSynchronizerForContext(data);
    });
}

void MivRemoteEditSynchronizer::startSynchronizerForContext(const SynchroData& data)
{
    m_pending.append(data);
    if (!m_running)
        runNext();
}

// Takes the oldest pending change. Callers see to it that no upload is running:
// startSynchronizerForContext() tests m_running, and the completion below clears it first.
void MivRemoteEditSynchronizer::runNext()
{
    if (m_pending.isEmpty())
        return;
    const SynchroData data = m_pending.takeFirst();
    if (!m_window) {
        m_window = new MivProcessInfoWindowController(QStringLiteral("editRemoteSynchronizer"));
        m_window->setObjectName(QStringLiteral("editRemoteSynchronizer"));
        m_window->setDataSource(new SyncSource(m_window, weak_from_this()));
    }
    auto* source = static_cast<SyncSource*>(m_window->dataSource());
    // The source has room for one change. Overwriting it is possible here because the previous
    // upload has reported its end.
    source->current = data;
    m_window->setShowTime(2.0);
    m_window->setMessageText(tr("Synchronizing changes with remote file ..."));
    m_running = true;
    const std::weak_ptr<MivRemoteEditSynchronizer> weak = weak_from_this();
    m_window->startWhenKeyWindow(true, [weak](int) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_running = false;
        self->runNext();
    });
}

// Repeats until the copy's hash equals the last one sent. With checksum A and a save of B, it
// sends B; if C is saved meanwhile, the next round finds C, not B, and sends again, and the round
// after that finds C equal and stops.
bool MivRemoteEditSynchronizer::processWithData(const SynchroData& data)
{
    if (!data.notifier || data.pathURL.isEmpty())
        return false;
    std::optional<plat::Operation::ThreadRegistration> registration;
    if (data.operation)
        registration.emplace(data.operation);
    const NotifierPtr notifier = data.notifier;
    // The upload's own file events are not edits.
    notifier->setDisabled(true);
    bool anySaved = false;
    const MivFileDataPtr localItem = MivFileDataManager::makeFreshInstanceForURL(data.pathURL, true);
    for (;;) {
        const QString uploading = calculateHashForData(localItem);
        // An unreadable copy has a null hash and ends the loop instead of being uploaded.
        if (uploading.isNull() || uploading == notifier->checkSum())
            break;
        QString sent;
        const MivFileDataPtr now =
            MivFileManager::synchronizeRemoteFile(remoteOf(*notifier), data.pathURL, false, true, &sent);
        // The copier fills in the hash of what it sent, so a null string here means that the
        // remote file was not written.
        const bool saved = !sent.isNull();
        {
            plat::MutexLock lock(m_lock);
            ++m_finished;
            if (saved)
                ++m_saved;
        }
        if (now)
            notifier->setInfo(now);
        // The notifier keeps its old checksum after a failure, so the next event still finds a
        // difference.
        if (!saved) {
            MIV_LOG_WARN(QStringLiteral("The edited copy %1 could not be uploaded; the next change tries again")
                             .arg(data.pathURL.toString(QUrl::RemovePassword)));
            break;
        }
        anySaved = true;
        // What the remote file holds now: later saves are compared with it.
        notifier->setCheckSum(sent);
        // Cancelling is looked at after the checksum is stored: an upload that got through counts
        // even when no further round follows.
        if (data.operation && data.operation->isCancelled())
            break;
        // A save that came while the notifier was off is uploaded now.
    }
    notifier->setDisabled(false);
    return anySaved;
}

QList<std::shared_ptr<Notifier>> MivRemoteEditSynchronizer::notifiers() const
{
    plat::MutexLock lock(m_lock);
    QList<std::shared_ptr<Notifier>> list;
    for (const Watch& watch : m_watches)
        list << watch.notifier;
    return list;
}

int MivRemoteEditSynchronizer::finishedUploads() const
{
    plat::MutexLock lock(m_lock);
    return m_finished;
}

int MivRemoteEditSynchronizer::savedUploads() const
{
    plat::MutexLock lock(m_lock);
    return m_saved;
}

bool MivRemoteEditSynchronizer::uploadRunning() const { return m_running; }

void MivRemoteEditSynchronizer::shutdown()
{
    // The list is swapped out under the lock and worked through without it, so the watchdog and
    // the file removal are not called with m_lock held. A second call, such as the destructor's
    // after an explicit one, finds an empty list and no window.
    QList<Watch> watches;
    {
        plat::MutexLock lock(m_lock);
        watches.swap(m_watches);
    }
    for (const Watch& watch : watches) {
        MivWatchdog::sharedInstance().unregisterNotifier(watch.notifier);
        // With its folder, as every local copy of a remote file goes.
        MivLocalCopies::remove(watch.localPath);
    }
    m_pending.clear();
    if (m_window) {
        m_window->deleteLater();
        m_window = nullptr;
    }
}
