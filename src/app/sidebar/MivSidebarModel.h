#pragma once

#include "app/sidebar/SourceListItem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QList>

class MivSidebarDataSource;

// The sidebar's rows for the view: the shown groups and their places as
// they were when the data source last handed them over (GUI thread). A
// group row's internal id is 0; a place's is its group's row plus one.
class MivSidebarModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Icon names of this prefix followed by a label number are that
    // label's tag dot.
    static constexpr const char* kTagIconPrefix = "mivo-tag-label:";

    explicit MivSidebarModel(MivSidebarDataSource* dataSource, QObject* parent = nullptr);

    void resetGroups(const QList<SourceListItemPtr>& groups);
    SourceListItemPtr itemAt(const QModelIndex& index) const;
    // The row of an equal item (by identifier) in the group of its entry
    // type, else anywhere; invalid when none is shown.
    QModelIndex indexFor(const SourceListItemPtr& item) const;
    // The drop target and child index for a drop at (row, parent).
    bool dropTarget(int row, const QModelIndex& parent, SourceListItemPtr* target, int* childIndex) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

private:
    QIcon iconNamed(const QString& name) const;

    MivSidebarDataSource* m_dataSource;
    QList<SourceListItemPtr> m_groups;
    QList<QList<SourceListItemPtr>> m_children;
    mutable QHash<QString, QIcon> m_icons;
};
