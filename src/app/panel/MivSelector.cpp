#include "app/panel/MivSelector.h"

#include "FileData/MivFileData.h"

#include <QStringList>

#include <algorithm>

bool MivSelector::isSelectable(const MivFileDataPtr& item)
{
    // Network-neighbourhood entries answer isSelectable NO themselves.
    return item && !item->isUpFolderData() && item->isSelectable();
}

std::optional<MivSelector::Counted> MivSelector::mark(const MivFileDataPtr& item)
{
    if (!isSelectable(item))
        return std::nullopt;
    const QString key = item->pathKey();
    const Counted counted{std::max<qint64>(item->size(), 0), item->folder()};
    plat::MutexLock lock(m_lock);
    if (m_selectionKeysMapping.contains(key))
        return std::nullopt;
    m_selection.append(key);
    m_selectedDataFiles.append(item);
    m_selectionKeysMapping.insert(key, item);
    m_counted.insert(key, counted);
    if (counted.folder)
        ++m_selectedFolderCount;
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
    auto it = m_selectionKeysMapping.find(key);
    if (it == m_selectionKeysMapping.end())
        return std::nullopt;
    m_selectedDataFiles.removeOne(it.value());
    m_selectionKeysMapping.erase(it);
    m_selection.removeOne(key);
    const Counted counted = m_counted.take(key);
    // Counted as the stored item was when it was marked.
    if (counted.folder && m_selectedFolderCount > 0)
        --m_selectedFolderCount;
    return counted;
}

std::optional<MivSelector::Counted> MivSelector::recount(const MivFileDataPtr& item)
{
    if (!item)
        return std::nullopt;
    const QString key = item->pathKey();
    const qint64 size = std::max<qint64>(item->size(), 0);
    plat::MutexLock lock(m_lock);
    const auto it = m_counted.find(key);
    if (it == m_counted.end())
        return std::nullopt;
    const Counted change{size - it->size, it->folder};
    it->size = size;
    return change;
}

bool MivSelector::isSelectionExist() const
{
    plat::MutexLock lock(m_lock);
    return !m_selection.isEmpty();
}

bool MivSelector::isSelectedKey(const QString& pathKey) const
{
    if (pathKey.isNull())
        return false;
    plat::MutexLock lock(m_lock);
    return m_selectionKeysMapping.contains(pathKey);
}

bool MivSelector::isSelected(const MivFileDataPtr& item) const
{
    return item && isSelectedKey(item->pathKey());
}

bool MivSelector::hasFolderSelected() const
{
    plat::MutexLock lock(m_lock);
    return m_selectedFolderCount != 0;
}

void MivSelector::clearSelection()
{
    plat::MutexLock lock(m_lock);
    m_selection.clear();
    m_selectedDataFiles.clear();
    m_selectionKeysMapping.clear();
    m_counted.clear();
    m_selectedFolderCount = 0;
}

QList<MivFileDataPtr> MivSelector::resolveSelection() const
{
    plat::MutexLock lock(m_lock);
    return m_selectedDataFiles;
}

QSet<QString> MivSelector::resolveSelectionPk() const
{
    plat::MutexLock lock(m_lock);
    return QSet<QString>(m_selection.cbegin(), m_selection.cend());
}

void MivSelector::storeSnapshot()
{
    plat::MutexLock lock(m_lock);
    m_snapshot = m_selectedDataFiles;
}

void MivSelector::storeSnapshotIfNone()
{
    plat::MutexLock lock(m_lock);
    if (!m_snapshot)
        m_snapshot = m_selectedDataFiles;
}

void MivSelector::restoreSnapshot(const std::function<void(const MivFileDataPtr&)>& block)
{
    std::optional<QList<MivFileDataPtr>> snapshot;
    {
        plat::MutexLock lock(m_lock);
        snapshot.swap(m_snapshot);
    }
    if (!snapshot || !block)
        return;
    // exists() reads the disk and the block marks through this model: both
    // outside the lock.
    for (const auto& item : *snapshot) {
        if (item->exists())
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
    return m_selection;
}

QList<MivFileDataPtr> MivSelector::selectedDataFiles() const
{
    plat::MutexLock lock(m_lock);
    return m_selectedDataFiles;
}

unsigned MivSelector::selectedFolderCount() const
{
    plat::MutexLock lock(m_lock);
    return m_selectedFolderCount;
}

void MivSelector::setSelectedFolderCount(unsigned count)
{
    plat::MutexLock lock(m_lock);
    m_selectedFolderCount = count;
}
