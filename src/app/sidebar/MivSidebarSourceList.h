#pragma once

#include "app/sidebar/SourceListItem.h"
#include "platform/NotificationToken.h"

#include <QPersistentModelIndex>
#include <QSet>
#include <QTreeView>

class MivSidebarDataSource;
class MivSidebarItemDelegate;
class MivSidebarModel;

// The sidebar's view: group rows with their places, no header, no keyboard
// focus (keys always go to the panels), the eject badge of removable
// volumes, the data source's context menus, in-place renaming on request,
// drags within the sidebar and drops from anywhere. Row and icon sizes
// follow the sidebar icon size setting. GUI thread only.
class MivSidebarSourceList : public QTreeView
{
    Q_OBJECT

public:
    explicit MivSidebarSourceList(MivSidebarDataSource* dataSource, QWidget* parent = nullptr);
    ~MivSidebarSourceList() override;

    MivSidebarDataSource* dataSource() const { return m_dataSource; }
    MivSidebarModel* sidebarModel() const { return m_model; }
    MivSidebarItemDelegate* badgeDelegate() const { return m_delegate; }

    SourceListItemPtr itemAt(const QModelIndex& index) const;
    SourceListItemPtr selectedItem() const;
    bool rowExists(const SourceListItemPtr& item) const;
    // Selects the item's row alone, its group expanded; none clears.
    void highlight(const SourceListItemPtr& item);
    // Starts editing the item's title.
    void editItem(const SourceListItemPtr& item);
    QPersistentModelIndex hoveredBadgeRow() const { return m_hoveredBadge; }
    // The icon size in pixels for the setting.
    int iconPixels() const { return m_iconPixels; }
    // Applies the sidebar icon size setting (0 large, 1 medium, 2 small).
    void setResSize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // A row that cannot be selected (a group) leaves the selection alone.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;

private:
    void groupsReloaded(const QList<SourceListItemPtr>& groups, const QSet<QString>& expanded);
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

    MivSidebarDataSource* m_dataSource;
    MivSidebarModel* m_model;
    MivSidebarItemDelegate* m_delegate;
    QPersistentModelIndex m_hoveredBadge;
    QPersistentModelIndex m_pressed;
    int m_iconPixels = 16;
    bool m_reloading = false;
    plat::NotificationToken m_sizeObserver;
};
