/*
 * Connects the tree widget to the data source: reloaded groups go into the model, while clicks,
 * badge presses, menus, drags and selections are reported back. Hit tests on the badge use the
 * delegate's rectangle, and the hovered badge is kept here for the delegate to paint. m_reloading
 * marks the time in which rows are being replaced, so that changes the program makes then are not
 * taken for the user's. The view registers itself with the data source in the constructor and
 * withdraws in the destructor, so the data source must outlive it.
 */
#include "app/sidebar/MivSidebarSourceList.h"

#include "FileData/MivExec.h"
#include "app/settings/MivContext.h"
#include "app/sidebar/MivSidebarDataSource.h"
#include "app/sidebar/MivSidebarItemDelegate.h"
#include "app/sidebar/MivSidebarModel.h"
#include "platform/NotificationBus.h"

#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

MivSidebarSourceList::MivSidebarSourceList(MivSidebarDataSource* dataSource, QWidget* parent)
    : QTreeView(parent), m_dataSource(dataSource), m_model(new MivSidebarModel(dataSource, this)),
      m_delegate(new MivSidebarItemDelegate(this))
{
    setObjectName(QStringLiteral("sidebar"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setFocusPolicy(Qt::NoFocus);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setResSize();

    dataSource->setSourceListControl(this);
    connect(dataSource, &MivSidebarDataSource::groupsReloaded, this, &MivSidebarSourceList::groupsReloaded);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Records the state in the item itself. Groups reopened by groupsReloaded() are left out
        // by the flag; one opened by highlight() is recorded like a user's click.
        if (const SourceListItemPtr item = itemAt(index); item && !m_reloading)
            item->expanded = true;
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (const SourceListItemPtr item = itemAt(index); item && !m_reloading)
            item->expanded = false;
    });
    // A click on a group row opens or closes it, as its header.
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (const SourceListItemPtr item = itemAt(index); item && item->group && item->hasChildren())
            setExpanded(index, !isExpanded(index));
    });
    connect(m_delegate, &MivSidebarItemDelegate::badgeClicked, this, [this](const QModelIndex& index) {
        if (const SourceListItemPtr item = itemAt(index))
            m_dataSource->badgeIconClicked(item);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // A point below the last row has no index, so the data source is asked for a menu with a
        // null item.
        QMenu* menu = m_dataSource->menuForItem(itemAt(indexAt(point)), this);
        if (!menu)
            return;
        // popup() returns at once, so the menu must free itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(point));
    });
    // The notification's work is queued to the main thread, and the view may be destroyed before
    // it runs. The guarded pointer is therefore tested inside the queued call, not when the
    // notification arrives.
    QPointer<MivSidebarSourceList> self(this);
    m_sizeObserver = plat::NotificationBus::defaultBus().observe(
        QStringLiteral("SidebarPreferencesChangeNotification"), nullptr, [self](const plat::Notification&) {
            MivExec::runOnMainThreadAsync([self] {
                if (!self)
                    return;
                self->setResSize();
                // Row heights come from the delegate's sizeHint(), which depends on the icon size,
                // so the rows must be laid out again.
                self->doItemsLayout();
            });
        });
}

MivSidebarSourceList::~MivSidebarSourceList()
{
    m_dataSource->setSourceListControl(nullptr);
}

void MivSidebarSourceList::setResSize()
{
    const auto context = MivContext::context();
    // Without a context the medium size applies. Values other than 0 and 1 give the small one.
    const int size = context ? context->sidebarControlSize() : 1;
    int font = 13;
    switch (size) {
    case 0:
        m_iconPixels = 20;
        font = 15;
        break;
    case 1:
        m_iconPixels = 16;
        font = 13;
        break;
    default:
        m_iconPixels = 14;
        font = 11;
        break;
    }
    setIconSize(QSize(m_iconPixels, m_iconPixels));
    QFont rows = this->font();
    rows.setPixelSize(font);
    setFont(rows);
}

SourceListItemPtr MivSidebarSourceList::itemAt(const QModelIndex& index) const
{
    return m_model->itemAt(index);
}

SourceListItemPtr MivSidebarSourceList::selectedItem() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? nullptr : itemAt(rows.first());
}

bool MivSidebarSourceList::rowExists(const SourceListItemPtr& item) const
{
    return m_model->indexFor(item).isValid();
}

// The select() call runs selectionChanged(), so the data source hears of a newly highlighted row
// as it does of a click, unless it is blocked. Clearing the selection is not reported.
void MivSidebarSourceList::highlight(const SourceListItemPtr& item)
{
    const QModelIndex index = m_model->indexFor(item);
    if (!index.isValid()) {
        clearSelection();
        return;
    }
    if (index.parent().isValid())
        expand(index.parent());
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void MivSidebarSourceList::editItem(const SourceListItemPtr& item)
{
    const QModelIndex index = m_model->indexFor(item);
    // An explicit edit() works although all edit triggers are off; the finished text reaches the
    // model's setData().
    if (index.isValid())
        edit(index);
}

// A model reset forgets which rows were open, so they are opened again from the given identifiers.
// Identifiers are used because a rebuilt group may be a new object. The selection is not restored
// here. The flag must be cleared on every way out, or later clicks would go unreported.
void MivSidebarSourceList::groupsReloaded(const QList<SourceListItemPtr>& groups, const QSet<QString>& expanded)
{
    m_reloading = true;
    m_hoveredBadge = QPersistentModelIndex();
    m_model->resetGroups(groups);
    for (int row = 0; row < groups.size(); ++row) {
        if (expanded.contains(groups.at(row)->identifier()))
            expand(m_model->index(row, 0));
    }
    m_reloading = false;
}

QStyleOptionViewItem MivSidebarSourceList::optionFor(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // badgeRect() reads only the rectangle, and visualRect() is in viewport coordinates like the
    // mouse positions it is compared with.
    option.rect = visualRect(index);
    return option;
}

void MivSidebarSourceList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on the badge goes to the delegate alone: it selects nothing.
    if (index.isValid() && m_delegate->badgeRect(optionFor(index), index).contains(event->position().toPoint())) {
        m_delegate->editorEvent(event, m_model, optionFor(index), index);
        event->accept();
        return;
    }
    // Kept for startDrag(). Being persistent, it becomes invalid when the model is reset instead
    // of naming whatever row took its place.
    m_pressed = index;
    QTreeView::mousePressEvent(event);
}

void MivSidebarSourceList::mouseMoveEvent(QMouseEvent* event)
{
    // The base call may run a whole drag, during which the rows can be replaced, so the index is
    // looked up only afterwards.
    QTreeView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    QPersistentModelIndex hovered;
    if (index.isValid() && m_delegate->badgeRect(optionFor(index), index).contains(event->position().toPoint()))
        hovered = index;
    // Only a change repaints, and then just the row left and the row entered. Moving about within
    // one badge costs nothing.
    if (hovered != m_hoveredBadge) {
        const QPersistentModelIndex old = m_hoveredBadge;
        m_hoveredBadge = hovered;
        if (old.isValid())
            update(old);
        if (hovered.isValid())
            update(hovered);
    }
}

void MivSidebarSourceList::leaveEvent(QEvent* event)
{
    // The pointer can leave the widget straight from a badge without a further move event, which
    // would leave the border drawn.
    if (m_hoveredBadge.isValid()) {
        const QPersistentModelIndex old = m_hoveredBadge;
        m_hoveredBadge = QPersistentModelIndex();
        update(old);
    }
    QTreeView::leaveEvent(event);
}

void MivSidebarSourceList::startDrag(Qt::DropActions)
{
    // The row the drag started on, selectable or not (a group row is never
    // selected, and is dragged to reorder the groups).
    const QModelIndex index = m_pressed.isValid() ? QModelIndex(m_pressed) : currentIndex();
    const SourceListItemPtr item = itemAt(index);
    if (!item)
        return;
    QMimeData* data = m_model->mimeData({index});
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(viewport()->grab(visualRect(index)));
    // exec() returns only when the drag is over, and drops on this view are handled within it. The
    // dragged item must therefore be set before, and is cleared after so that a later drag from
    // elsewhere is not matched with it.
    m_dataSource->setDraggedItems({item});
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    m_dataSource->setDraggedItems({});
}

void MivSidebarSourceList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // An empty selection is not passed on, so the data source hears of rows gained, not of rows
    // lost.
    if (m_reloading || m_dataSource->isBlocked() || selected.isEmpty())
        return;
    if (const SourceListItemPtr item = itemAt(selected.indexes().value(0)))
        m_dataSource->selectionDidChange(item);
}

QItemSelectionModel::SelectionFlags MivSidebarSourceList::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    if (index.isValid() && !(m_model->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}
