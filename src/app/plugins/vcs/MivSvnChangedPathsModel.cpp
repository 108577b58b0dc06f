/*
 * Presents one log entry's changed paths as a two-column table, filtered by a related path. A new
 * list or a new filter rebuilds m_rows, whose values are positions in m_paths, and data() reads
 * through that mapping.
 */
#include "app/plugins/vcs/MivSvnChangedPathsModel.h"

#include "app/plugins/vcs/MivSvnNotificationModel.h"

void MivSvnChangedPathsModel::setPaths(const QList<MivSvnLogsData::ChangedPath>& paths)
{
    m_paths = paths;
    rebuildRows();
}

void MivSvnChangedPathsModel::setRelatedPath(const QString& path)
{
    // An unchanged filter skips the rebuild, since a model reset would cost the views their
    // selection.
    if (path == m_related)
        return;
    m_related = path;
    rebuildRows();
}

bool MivSvnChangedPathsModel::isRelated(const QString& path, const QString& related)
{
    if (related.isEmpty() || related == QLatin1String("/"))
        return true;
    // A sibling that only begins with the same letters ("/trunk/src2" for
    // "/trunk/src") is another path.
    if (!path.startsWith(related, Qt::CaseInsensitive))
        return false;
    // With "/tags/v1" (8 characters), "/tags/v1/a.c" has a slash at index 8 and is kept, while
    // "/tags/v10" has a '0' there and is dropped. The index is in range because the equal-length
    // case is settled first.
    return path.size() == related.size() || related.endsWith(QLatin1Char('/'))
           || path.at(related.size()) == QLatin1Char('/');
}

void MivSvnChangedPathsModel::rebuildRows()
{
    beginResetModel();
    m_rows.clear();
    for (int i = 0; i < int(m_paths.size()); ++i) {
        // If only paths 1 and 3 of four match, m_rows is {1, 3} and row 1 shows path 3.
        if (isRelated(m_paths.at(i).path, m_related))
            m_rows.append(i);
    }
    endResetModel();
}

int MivSvnChangedPathsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MivSvnChangedPathsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MivSvnChangedPathsModel::data(const QModelIndex& index, int role) const
{
    // pathAt() does no range check of its own, so the row is tested here first.
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return QVariant();
    const MivSvnLogsData::ChangedPath& changed = pathAt(index.row());
    return MivSvnNotificationModel::visibleText(index.column() == Action ? changed.action : changed.path);
}

QVariant MivSvnChangedPathsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == Action ? tr("Action") : section == Path ? tr("Path") : QVariant();
}
