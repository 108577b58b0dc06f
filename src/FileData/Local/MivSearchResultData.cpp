/*
 * Keeps a list of found items current by watching the folders they lie in. loadElements stores the
 * items and registers the parent folder of each local one; a folder event or a refresh then
 * updates items that still exist and drops the others. A folder is watched as long as
 * _watchedDirectories lists an item for it. _lock guards the list, the folder map and the watcher,
 * and items are refreshed from copies taken under it, outside the lock. didCreate must run before
 * loading, as without a watcher no folder is registered.
 */
#include "FileData/Local/MivSearchResultData.h"

#include "FileData/Local/MivFileSystemWatcher.h"
#include "FileData/Local/MivLocalFileData.h"
#include "platform/Log.h"

#include <QCoreApplication>

MivSearchResultData::MivSearchResultData()
{
    setName(QCoreApplication::translate("MivSearchResultData", "Search result"));
}

MivSearchResultData::~MivSearchResultData()
{
    // No shared pointer to this object is left, so the watcher cannot call
    // back; only the watcher and the lists are released.
    MivFileSystemWatcher::sharedInstance().closeWatcher(watcher());
}

void MivSearchResultData::didCreate()
{
    MivSimpleFileData::didCreate();
    // The watcher needs a shared pointer to this object, which does not exist yet while the
    // constructor runs.
    const auto self = std::dynamic_pointer_cast<MivWatcherDelegate>(selfPtr());
    plat::MutexLock lock(_lock);
    _watcher = MivFileSystemWatcher::sharedInstance().createWatcherForDelegate(self);
}

MivWatcherPtr MivSearchResultData::watcher() const
{
    plat::MutexLock lock(_lock);
    return _watcher;
}

void MivSearchResultData::close()
{
    MivFileSystemWatcher::sharedInstance().closeWatcher(watcher());
    setWatchedDelegates({});
    for (const MivFileDataPtr& item : safeElements())
        item->close();
    // Taken only now because watcher() and safeElements() lock for themselves. Once _watcher is
    // reset, registerWatcher adds no new folders.
    plat::MutexLock lock(_lock);
    _watchedDirectories.clear();
    _elements.clear();
    _watcher.reset();
}

void MivSearchResultData::loadElements(const std::optional<QList<MivFileDataPtr>>& elements)
{
    {
        plat::MutexLock lock(_lock);
        _elements.clear();
        if (!elements)
            return;
        _elements.append(*elements);
    }
    // Walks the caller's list after the lock is released, since registerWatcher takes it again.
    for (const MivFileDataPtr& item : *elements) {
        if (dynamic_cast<MivLocalFileData*>(item.get()))
            registerWatcher(item);
    }
}

void MivSearchResultData::refresh()
{
    // safeElements() returns a copy, so removeElement can change the list during the loop.
    for (const MivFileDataPtr& item : safeElements()) {
        item->activate();
        if (item->exists()) {
            item->refresh();
        } else {
            removeElement(item);
            unregisterWatcherIfNeeded(item);
        }
    }
}

QList<MivFileDataPtr> MivSearchResultData::safeElements() const
{
    plat::MutexLock lock(_lock);
    return _elements;
}

// Compares pointers: another object for the same path stays in the list.
void MivSearchResultData::removeElement(const MivFileDataPtr& item)
{
    plat::MutexLock lock(_lock);
    _elements.removeAll(item);
}

// Three hits in one folder share a single watch, with three items listed under the folder's key.
// Items without a parent, or whose parent has no key, are not watched.
void MivSearchResultData::registerWatcher(const MivFileDataPtr& item)
{
    const MivFileDataPtr parent = item ? item->parent() : nullptr;
    const QString key = parent ? parent->pathKey() : QString();
    if (key.isEmpty())
        return;
    plat::MutexLock lock(_lock);
    auto found = _watchedDirectories.find(key);
    if (found == _watchedDirectories.end()) {
        // Checked before the insert, so the map never gains a folder that has no watch behind it.
        const MivWatcherPtr current = _watcher;
        if (!current)
            return;
        found = _watchedDirectories.insert(key, {});
        current->registerWatchable(parent, parent->sourcePath(), MivWatcherEvent::All);
    }
    // An item registered twice is listed once.
    if (!found->contains(item))
        found->append(item);
}

// Undoes registerWatcher for one item; the watch ends when the folder's last item leaves. Map
// entry and watch go under the same lock, so a concurrent registration finds both or neither.
void MivSearchResultData::unregisterWatcherIfNeeded(const MivFileDataPtr& item)
{
    const MivFileDataPtr parent = item ? item->parent() : nullptr;
    const QString key = parent ? parent->pathKey() : QString();
    if (key.isEmpty())
        return;
    plat::MutexLock lock(_lock);
    const auto found = _watchedDirectories.find(key);
    if (found == _watchedDirectories.end())
        return;
    found->removeAll(item);
    if (!found->isEmpty())
        return;
    MIV_LOG_INFO(QStringLiteral("Remove watchable: %1").arg(key));
    _watchedDirectories.erase(found);
    if (const MivWatcherPtr current = _watcher)
        current->unregisterWatchableForPath(parent->sourcePath());
}

// Lists the items already loaded; it runs no new search and cannot fail.
bool MivSearchResultData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams&,
                                              const MivFileCallback&, plat::Error*)
{
    array.append(safeElements());
    return true;
}

void MivSearchResultData::handleEvent(const MivWatcherEvent&, const MivFileDataPtr& watched)
{
    if (!dynamic_cast<MivLocalFileData*>(watched.get()))
        return;
    QList<MivFileDataPtr> items;
    {
        plat::MutexLock lock(_lock);
        items = _watchedDirectories.value(watched->pathKey());
    }
    // Vanished items are collected first and their watches released after the loop, once the whole
    // folder has been checked.
    QList<MivFileDataPtr> gone;
    for (const MivFileDataPtr& item : items) {
        // The event says the folder changed, not which entry.
        if (item->exists()) {
            item->refresh();
        } else {
            removeElement(item);
            gone.append(item);
        }
    }
    for (const MivFileDataPtr& item : gone)
        unregisterWatcherIfNeeded(item);
    // Runs even when no item vanished, as a refreshed one may look different.
    refreshContextView(nullptr);
}

bool MivSearchResultData::watchesParentPath(const QString& pathKey) const
{
    plat::MutexLock lock(_lock);
    return _watchedDirectories.contains(pathKey);
}
