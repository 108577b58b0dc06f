/*
 * Keeps the open watchers in one list under a mutex. The list shares ownership, so a watcher lives
 * until it is closed here, even if its creator drops it.
 */
#include "FileData/Local/MivFileSystemWatcher.h"

MivFileSystemWatcher& MivFileSystemWatcher::sharedInstance()
{
    static MivFileSystemWatcher instance;
    return instance;
}

MivWatcherPtr MivFileSystemWatcher::createWatcherForDelegate(const std::shared_ptr<MivWatcherDelegate>& delegate)
{
    if (!delegate)
        return nullptr;
    auto watcher = MivWatcher::create(delegate);
    plat::MutexLock lock(_monitor);
    _watchedDataArray.append(watcher);
    return watcher;
}

void MivFileSystemWatcher::closeWatcher(const MivWatcherPtr& watcher)
{
    if (!watcher)
        return;
    watcher->setClosed(true);
    plat::MutexLock lock(_monitor);
    _watchedDataArray.removeAll(watcher);
}

void MivFileSystemWatcher::closeAllWatchers()
{
    QList<MivWatcherPtr> watchers;
    {
        plat::MutexLock lock(_monitor);
        // Emptied in one step, so setClosed() runs without the lock and a watcher created
        // meanwhile stays open and listed.
        watchers = std::exchange(_watchedDataArray, {});
    }
    for (const MivWatcherPtr& watcher : watchers)
        watcher->setClosed(true);
}

int MivFileSystemWatcher::watcherCount() const
{
    plat::MutexLock lock(_monitor);
    return int(_watchedDataArray.size());
}
