/*
 * Keeps one folder watch per watcher and turns file-system events into content-change notices. For
 * a local folder, addWatchedFileContext pairs a notifier with a WatchForwarder and starts it; any
 * other folder is handed the delegate instead. Events reach the forwarder, which tells the watcher
 * either the one changed entry or, with an empty list, to list again. The watch map and the
 * latency share m_lock, while notifiers are started and stopped with that lock released. A watch
 * must have been added before setWatchingState can pause or resume it.
 */
#include "app/operations/MivFileManager.h"

#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/Local/MivEventData.h"
#include "FileData/Local/Notifier.h"
#include "FileData/Local/NotifierDelegate.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/SerialQueue.h"

#include <atomic>

#include <sys/stat.h>

namespace {

// Uses lstat, so a link whose target is gone still counts as present. Any lstat failure counts as
// absent.
bool somethingAt(const QString& path)
{
    struct ::stat info
    {};
    return plat::Path::lstat(path, &info) == 0;
}

// Turns a folder's events into change notices for its watcher, by kind: a
// removal or creation asks for a new listing, a renamed or modified entry
// names the entry (read afresh), a rescan or a change that names no single
// entry asks for the whole listing again. The notifier holds it weakly, so
// the watch record owns it.
//
// A flood (a build writing thousands of files) arrives as one batch a
// latency; the notices that ask for a new listing collapse into one, sent
// after the batch on the same event queue.
class WatchForwarder final : public NotifierDelegate, public std::enable_shared_from_this<WatchForwarder>
{
public:
    explicit WatchForwarder(std::weak_ptr<IMivFileWatcherContextDelegate> watcher) : m_watcher(std::move(watcher)) {}

    void handleEvent(const MivEventData& event, Notifier& notifier) override
    {
        // Spares the file-system work below once the watcher is gone; tell() locks the pointer
        // again, since the watcher may go in between.
        if (!m_watcher.lock())
            return;
        const QString path = event.path();
        const quint32 flags = event.flags();
        MIV_LOG_DEBUG(QStringLiteral("Handle FS Event [%1] FOR [%2]").arg(event.description(), notifier.description()));
        if (event.isRemoved()) {
            MIV_LOG_DEBUG(QStringLiteral("FS Event handling - removed path: %1").arg(path));
            relist(notifier);
            // A path removed and made again at once is still occupied here. Such an event goes on
            // to the checks below, so its other flags are handled too.
            if (!somethingAt(path)) {
                MIV_LOG_DEBUG(QStringLiteral("FS Event handling - item removed for path: %1").arg(path));
                return;
            }
        }
        if (event.isRenamed()) {
            MIV_LOG_DEBUG(QStringLiteral("FS Event handling - renamed path: %1").arg(path));
            // A renamed path that holds nothing any more gives null, and the watcher is asked to
            // list again instead.
            const MivFileDataPtr item = somethingAt(path) ? freshItem(path) : nullptr;
            MIV_LOG_DEBUG(QStringLiteral("FS Event handling - renamed data: %1")
                              .arg(item ? item->description() : QStringLiteral("(null)")));
            if (item)
                tell({item});
            else
                relist(notifier);
        } else if (event.isCreated()) {
            MIV_LOG_DEBUG(QStringLiteral("FS Event handling - created path: %1").arg(path));
            relist(notifier);
        } else {
            // Tested before the modified flag: after lost events, refreshing just the named entry
            // would leave the other changes unseen. An event with none of the handled flags falls
            // through without a notice.
            const bool rescan = flags & kRescan;
            if (!rescan && event.isModified()) {
                if (const MivFileDataPtr item = freshItem(path)) {
                    MIV_LOG_DEBUG(
                        QStringLiteral("FS Event handling - Data item modified: %1").arg(item->description()));
                    tell({item});
                    return;
                }
            }
            // A rescan says events were lost (the kernel's queue ran over):
            // only a new listing shows what happened.
            if (rescan || event.isModified()) {
                MIV_LOG_DEBUG(QStringLiteral("FS Event handling - modified for path: %1").arg(path));
                relist(notifier);
            }
        }
    }

private:
    static constexpr quint32 kRescan = 0x1;

    // The entry at the path as it is now; null when nothing is there.
    static MivFileDataPtr freshItem(const QString& path)
    {
        const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForString(path, true);
        if (!item || !item->exists())
            return nullptr;
        item->clearCache();
        return item;
    }

    void tell(const QList<MivFileDataPtr>& changed)
    {
        if (auto watcher = m_watcher.lock())
            watcher->contextContentChanged(changed);
    }

    // Asks for a new listing once the batch under way has been handled.
    void relist(Notifier& notifier)
    {
        // The first request sets the flag and queues the notice; later ones find it set and
        // return. A hundred requests made before the queued block runs give one empty-list notice.
        if (m_relistPending.exchange(true))
            return;
        const plat::SerialQueuePtr queue = notifier.eventQueue();
        if (!queue) {
            // Without this reset, one request made while there was no queue would suppress all
            // later ones.
            m_relistPending.store(false);
            return;
        }
        // Captured weakly, so a queued notice does not keep the forwarder alive: once the watch is
        // dropped, the block does nothing.
        queue->async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self)
                return;
            // Cleared before the watcher is told, so a change arriving while it lists the folder
            // queues another notice instead of being swallowed.
            self->m_relistPending.store(false);
            self->tell({});
        });
    }

    std::weak_ptr<IMivFileWatcherContextDelegate> m_watcher;
    std::atomic<bool> m_relistPending{false};
};

// The folder's path with exactly one slash added if it lacks one: "/home/a" becomes "/home/a/",
// while "/" stays as it is.
QString watchedPath(const MivFileDataPtr& folder)
{
    QString path = folder->sourcePath();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

// One watcher's record. Shared ownership lets a method copy it out under m_lock and use the
// notifier after unlocking, even if another thread erases the map entry meanwhile.
struct MivFileManager::Watch
{
    MivFileDataPtr folder;
    std::shared_ptr<WatchForwarder> forwarder;
    std::shared_ptr<Notifier> notifier;
};

MivFileManager& MivFileManager::sharedInstance()
{
    static plat::NoDestructor<MivFileManager> instance{};
    return *instance;
}

void MivFileManager::addWatchedFileContext(const MivFileDataPtr& folder,
                                           const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    if (!folder || !delegate)
        return;
    if (!folder->isLocalFile()) {
        folder->addWatchedDelegate(delegate);
        return;
    }
    auto watch = std::make_shared<Watch>();
    watch->folder = folder;
    watch->forwarder = std::make_shared<WatchForwarder>(delegate);
    std::shared_ptr<Watch> replaced;
    {
        // Creating the notifier reads m_latency, so it happens under the lock too. The record is
        // complete before it enters the map, so other methods can use its notifier without a null
        // check.
        plat::MutexLock lock(m_lock);
        watch->notifier = Notifier::create(watch->forwarder, watchedPath(folder), {}, Notifier::kDefaultFlags, m_latency);
        // The key is the watcher's address, so adding a second folder for the same watcher
        // replaces the first. For a new watcher the slot starts out null and there is nothing to
        // stop.
        auto& slot = m_watches[delegate.get()];
        replaced = std::move(slot);
        slot = watch;
    }
    // Stopping and starting touch the inotify hub, never this lock.
    if (replaced && replaced->notifier)
        replaced->notifier->stop();
    watch->notifier->start();
}

void MivFileManager::removeWatchedFileContext(const MivFileDataPtr& folder,
                                              const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    if (!folder || !delegate)
        return;
    // The folder only decides which kind of watch is meant. A local watch is found by the delegate
    // alone, whichever local folder is passed.
    if (!folder->isLocalFile()) {
        folder->removeWatchedDelegate(delegate);
        return;
    }
    std::shared_ptr<Watch> removed;
    {
        plat::MutexLock lock(m_lock);
        auto it = m_watches.find(delegate.get());
        if (it == m_watches.end())
            return;
        // Moved out of the map so that the record outlives the erase and its notifier can be
        // stopped after unlocking.
        removed = std::move(it->second);
        m_watches.erase(it);
    }
    removed->notifier->stop();
}

// Pausing leaves the record in the map, so the same notifier can be started again later. A watcher
// without a record, such as one on a folder that is not local, is left alone.
void MivFileManager::setWatchingState(bool disabled, const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate)
{
    if (!delegate)
        return;
    std::shared_ptr<Watch> watch;
    {
        plat::MutexLock lock(m_lock);
        auto it = m_watches.find(delegate.get());
        if (it != m_watches.end())
            watch = it->second;
    }
    if (!watch)
        return;
    // A standard exception from stopping or starting is logged and goes no further; the record
    // stays, so a later call can try again.
    try {
        if (disabled)
            watch->notifier->stop();
        else if (!watch->notifier->isRunning())
            watch->notifier->start();
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("Cannot change the folder watch: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Null entries count for nothing: a null and the ".." row give false, and adding one ordinary item
// gives true.
bool MivFileManager::checkContextForOperation(const QList<MivFileDataPtr>& items)
{
    for (const auto& item : items) {
        if (item && !item->isUpFolderData())
            return true;
    }
    return false;
}

void MivFileManager::setWatchLatency(double seconds)
{
    plat::MutexLock lock(m_lock);
    // Read only when a notifier is created, so running watches keep the latency they were made
    // with.
    m_latency = seconds;
}

MivFileDataPtr MivFileManager::watchedFolderFor(const IMivFileWatcherContextDelegate* delegate) const
{
    plat::MutexLock lock(m_lock);
    auto it = m_watches.find(delegate);
    return it == m_watches.end() ? nullptr : it->second->folder;
}

// False both for a watcher without a record and for one whose notifier is stopped;
// watchedFolderFor tells the two apart, as it still answers the folder of a paused watch.
bool MivFileManager::isWatching(const IMivFileWatcherContextDelegate* delegate) const
{
    std::shared_ptr<Watch> watch;
    {
        plat::MutexLock lock(m_lock);
        auto it = m_watches.find(delegate);
        if (it != m_watches.end())
            watch = it->second;
    }
    return watch && watch->notifier->isRunning();
}

// The answered pointer shares ownership, so the notifier stays valid for the caller even after the
// watch is removed or replaced.
std::shared_ptr<Notifier> MivFileManager::notifierFor(const IMivFileWatcherContextDelegate* delegate) const
{
    plat::MutexLock lock(m_lock);
    auto it = m_watches.find(delegate);
    return it == m_watches.end() ? nullptr : it->second->notifier;
}
