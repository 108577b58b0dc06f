#pragma once

#include "app/plugins/svn/MivSvnLogsData.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// The changed paths of the log browser's chosen entry. With a related
// path set, only that path and what lies under it are shown, compared
// without regard to case; "/" (or none) shows every path. A revision may
// change a hundred thousand paths: the rows are indexes into the entry's
// list, rebuilt once per change.
class MivSvnChangedPathsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Action, Path, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setPaths(const QList<MivSvnLogsData::ChangedPath>& paths);
    // Empty: no filter.
    void setRelatedPath(const QString& path);
    const QString& relatedPath() const { return m_related; }

    const MivSvnLogsData::ChangedPath& pathAt(int row) const { return m_paths.at(m_rows.at(row)); }
    // Whether a changed path lies at or under the related one.
    static bool isRelated(const QString& path, const QString& related);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void rebuildRows();

    QList<MivSvnLogsData::ChangedPath> m_paths;
    QList<int> m_rows;
    QString m_related;
};
