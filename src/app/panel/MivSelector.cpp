/*
 * Keeps the marks of a panel in parallel containers: ordered lists of keys and of items, and two
 * hashes by path key for the item and for what it counted. Marking, unmarking and recounting ask
 * the item for its key and size first, then update the containers together under the lock, so
 * readers find them in agreement. A re-listing stores a snapshot, brings its rows and restores the
 * snapshot; in between, unmark() notes the keys that must not come back.
 */
#include "app/panel/MivSelector.h"

#include "FileData/MivFileData.h"

#include <QStringList>

#include <algorithm>
#include <utility>

bool MivSelector::isSelectable(const MivFileDataPtr& item)
{
    // Network-neighbourhood entries answer isSelectable false themselves.
    return item && !item->isUpFolderData() && item->isSelectable();
}

std::optional<MivSelector::Counted> MivSelector::mark(const MivFileDataPtr& item)
{
    if (!isSelectable(item))
        return std::nullopt;
    // The item is asked for its key, size and kind before the lock is taken, so readers never wait
    // on those calls.
    const QString key = item->pathKey();
    const Counted counted{std::max<qint64>(item->size(), 0), item->folder()};
    plat::MutexLock lock(m_lock);
    // The key decides, not the object: a second item with a marked key changes nothing.
    if (m_marks.byKey.contains(key))
        return std::nullopt;
    m_marks.keys.append(key);
    m_marks.items.append(item);
    m_marks.byKey.insert(key, item);
    m_marks.counted.insert(key, counted);
    if (counted.folder)
        ++m_marks.folderCount;
    return counted;
}

std::optional<MivSelector::Counted> MivSelector::unmark(const MivFileDataPtr& item)
{
    if (!item)
        return std::nullopt;
    const QString key = item->pathKey();
    if (key.isEmpty())
        return std::nullopt;
    plat::MutexLock lock(m_lock);
    auto it = m_marks.byKey.find(key);
    if (it == m_marks.byKey.end())
        return std::nullopt;
    // The stored item goes, not the argument, which may be another object with the same key. This
    // has to precede the erase, which destroys the value `it` points to.
    m_marks.items.removeOne(it.value());
    m_marks.byKey.erase(it);
    // A listing in flight restores its snapshot when it ends: an item
    // unmarked meanwhile (done by an operation, or by the user) stays so.
    if (m_snapshot)
        m_unmarkedSinceSnapshot.insert(key);
    // mark() and marksFor() list a key once, so one removal is enough; the search is linear and
    // keeps the order of the rest.
    m_marks.keys.removeOne(key);
    const Counted counted = m_marks.counted.take(key);
    // Counted as the stored item was when it was marked.
    if (counted.folder && m_marks.folderCount > 0)
        --m_marks.folderCount;
    return counted;
}

std::optional<MivSelector::Counted> MivSelector::recount(const MivFileDataPtr& item)
{
    if (!item)
        return std::nullopt;
    const QString key = item->pathKey();
    const qint64 size = std::max<qint64>(item->size(), 0);
    plat::MutexLock lock(m_lock);
    const auto it = m_marks.counted.find(key);
    if (it == m_marks.counted.end())
        return std::nullopt;
    // With 100 counted and a size of 70 now, the change is -30, and 70 is what a later unmark()
    // answers. The kind stays as it was at marking, so the change belongs to the same total as the
    // mark.
    const Counted change{size - it->size, it->folder};
    it->size = size;
    return change;
}

bool MivSelector::isSelectionExist() const
{
    plat::MutexLock lock(m_lock);
    return !m_marks.keys.isEmpty();
}

bool MivSelector::isSelectedKey(const QString& pathKey) const
{
    if (pathKey.isNull())
        return false;
    plat::MutexLock lock(m_lock);
    return m_marks.byKey.contains(pathKey);
}

bool MivSelector::isSelected(const MivFileDataPtr& item) const { return item && isSelectedKey(item->pathKey()); }

bool MivSelector::hasFolderSelected() const
{
    plat::MutexLock lock(m_lock);
    return m_marks.folderCount != 0;
}

void MivSelector::clearSelection()
{
    // Freed outside the lock: many marks take a while.
    Marks cleared;
    // Locked after `cleared` is declared: locals are destroyed in reverse order, so the lock is
    // released before the old marks are freed. The snapshot is not touched, so a listing in flight
    // can still restore its items.
    plat::MutexLock lock(m_lock);
    std::swap(m_marks, cleared);
}

MivSelector::Marks MivSelector::marksFor(const QList<MivFileDataPtr>& items)
{
    Marks marks;
    marks.byKey.reserve(items.size());
    marks.counted.reserve(items.size());
    for (const MivFileDataPtr& item : items) {
        if (!isSelectable(item))
            continue;
        QString key = item->pathKey();
        // The first item with a key wins, as it does with mark().
        if (marks.byKey.contains(key))
            continue;
        const Counted counted{std::max<qint64>(item->size(), 0), item->folder()};
        marks.byKey.insert(key, item);
        marks.items.append(item);
        marks.counted.insert(key, counted);
        if (counted.folder) {
            ++marks.folderCount;
            marks.foldersSize.add(counted.size);
        } else {
            ++marks.files;
            marks.filesSize.add(counted.size);
        }
        // Moved last, since the hashes above still needed to copy the key.
        marks.keys.append(std::move(key));
    }
    return marks;
}

MivSelector::Marks MivSelector::replaceMarks(Marks marks)
{
    plat::MutexLock lock(m_lock);
    // After the swap the parameter holds the old marks, and the return moves them out, so they are
    // not freed under the lock.
    std::swap(m_marks, marks);
    return marks;
}

QList<MivFileDataPtr> MivSelector::resolveSelection() const
{
    plat::MutexLock lock(m_lock);
    // QList shares its data until one side changes it, so the copy is cheap and later marking does
    // not alter what the caller holds.
    return m_marks.items;
}

QSet<QString> MivSelector::resolveSelectionPk() const
{
    plat::MutexLock lock(m_lock);
    return QSet<QString>(m_marks.keys.cbegin(), m_marks.keys.cend());
}

void MivSelector::storeSnapshot()
{
    plat::MutexLock lock(m_lock);
    // Replaces an earlier snapshot; the unmarked keys were noted against that one, so they go too.
    m_snapshot = m_marks.items;
    m_unmarkedSinceSnapshot.clear();
}

void MivSelector::storeSnapshotIfNone()
{
    plat::MutexLock lock(m_lock);
    if (!m_snapshot) {
        m_snapshot = m_marks.items;
        m_unmarkedSinceSnapshot.clear();
    }
}

void MivSelector::restoreSnapshot(const std::function<void(const MivFileDataPtr&)>& block)
{
    std::optional<QList<MivFileDataPtr>> snapshot;
    QSet<QString> unmarked;
    {
        plat::MutexLock lock(m_lock);
        // Swapped with empty values, so a snapshot is used up by one call, even one without a
        // block. An unmark() after this point no longer holds back an item of this restore.
        snapshot.swap(m_snapshot);
        unmarked.swap(m_unmarkedSinceSnapshot);
    }
    if (!snapshot || !block)
        return;
    // exists() reads the disk and the block marks through this model: both
    // outside the lock.
    for (const auto& item : *snapshot) {
        if ((unmarked.isEmpty() || !unmarked.contains(item->pathKey())) && item->exists())
            block(item);
    }
}

bool MivSelector::hasSnapshot() const
{
    plat::MutexLock lock(m_lock);
    return m_snapshot.has_value();
}

QStringList MivSelector::selection() const
{
    plat::MutexLock lock(m_lock);
    return m_marks.keys;
}

QList<MivFileDataPtr> MivSelector::selectedDataFiles() const
{
    plat::MutexLock lock(m_lock);
    return m_marks.items;
}

unsigned MivSelector::selectedFolderCount() const
{
    plat::MutexLock lock(m_lock);
    return m_marks.folderCount;
}

void MivSelector::setSelectedFolderCount(unsigned count)
{
    plat::MutexLock lock(m_lock);
    // Sets the number alone and leaves the marks as they are; mark() and unmark() count on from
    // it, and unmark() stops at 0.
    m_marks.folderCount = count;
}
