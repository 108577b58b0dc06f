#include "app/dragdrop/MivItemViewDragDrop.h"

#include "app/dragdrop/IMivItemDragView.h"
#include "app/dragdrop/MivX11DirectSaveSource.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

using Delegate = IMivFilesTableDragDelegate;

MivItemViewDragDrop::MivItemViewDragDrop(QAbstractItemView* view, IMivItemDragView* dragView, Hooks hooks)
    : m_view(view)
    , m_dragView(dragView)
    , m_hooks(std::move(hooks))
{
    // Another program's direct-save offer is read from the window its drag
    // came from, which only the drag's first message names.
    MivX11DirectSaveSource::watchDrags();
}

IMivFilesTableDragDelegate* MivItemViewDragDrop::delegate() const
{
    return m_hooks.delegate ? m_hooks.delegate() : nullptr;
}

// --- Dragging out ---

void MivItemViewDragDrop::pressed(const QMouseEvent* event, bool onItem)
{
    m_pressPosition = event->position().toPoint();
    m_armed = event->button() == Qt::LeftButton && onItem;
}

bool MivItemViewDragDrop::takeMove(const QMouseEvent* event, bool* start)
{
    *start = false;
    if (!m_armed || !(event->buttons() & Qt::LeftButton) || !delegate())
        return false;
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        m_armed = false;
        *start = true;
    }
    return true;
}

bool MivItemViewDragDrop::runDrag()
{
    IMivFilesTableDragDelegate* panel = delegate();
    QMimeData* data = panel ? panel->writeSelectionForDrag(m_dragView) : nullptr;
    if (!data)
        return false;
    const QPointer<QAbstractItemView> view(m_view);
    // Qt deletes the drag, and the data with it, once the drag has ended.
    auto* drag = new QDrag(m_view);
    drag->setMimeData(data);
    if (!m_draggingIcon.isNull()) {
        drag->setPixmap(m_draggingIcon);
        drag->setHotSpot(QPoint(m_draggingIcon.width() / 2, m_draggingIcon.height() / 2));
    }
    // Copy and move are both offered so that a move inside the program
    // shows as one; the program never removes dragged items itself after a
    // drag: a move is an operation the drop starts.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // The panel owns the view: while the view lives, so does its panel.
    if (view)
        panel->draggingEnded(m_dragView, action);
    return true;
}

// --- Dropping in ---

IMivFilesTableDragDelegate::Drop MivItemViewDragDrop::dropFor(const QDropEvent* event) const
{
    Drop drop = m_hooks.dropAt(event->position().toPoint());
    drop.data = event->mimeData();
    drop.modifiers = event->modifiers();
    drop.possibleActions = event->possibleActions();
    return drop;
}

void MivItemViewDragDrop::updateDrop(QDropEvent* event, bool entered)
{
    IMivFilesTableDragDelegate* panel = delegate();
    if (!panel) {
        event->ignore();
        return;
    }
    const Drop drop = dropFor(event);
    const quint64 operation = panel->validateDrop(m_dragView, drop, entered);
    if (operation == Delegate::kDragOperationNone) {
        event->ignore();
        setDropHighlight(QRect());
        return;
    }
    event->setDropAction(operation == Delegate::kDragOperationMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    // An item takes the drop into itself; anywhere else the panel's folder
    // does, so the whole view is framed.
    setDropHighlight(drop.position == Delegate::DropPosition::On ? m_hooks.itemFrame(drop)
                                                                 : m_view->viewport()->rect());
}

void MivItemViewDragDrop::setDropHighlight(const QRect& rect)
{
    if (m_dropHighlight == rect)
        return;
    m_dropHighlight = rect;
    m_view->viewport()->update();
}

void MivItemViewDragDrop::paintDropHighlight(QPainter& painter) const
{
    if (m_dropHighlight.isNull())
        return;
    painter.setPen(QPen(m_view->palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_dropHighlight.adjusted(1, 1, -1, -1));
}

void MivItemViewDragDrop::dragEnter(QDragEnterEvent* event)
{
    updateDrop(event, true);
    // The move that always follows an enter decides for this place; a
    // refused enter would keep the later moves from this view.
    if (delegate())
        event->accept();
}

void MivItemViewDragDrop::dragMove(QDragMoveEvent* event) { updateDrop(event, false); }

void MivItemViewDragDrop::dragLeave(QDragLeaveEvent* event)
{
    setDropHighlight(QRect());
    if (IMivFilesTableDragDelegate* panel = delegate())
        panel->dropExited(m_dragView);
    event->accept();
}

void MivItemViewDragDrop::drop(QDropEvent* event)
{
    setDropHighlight(QRect());
    IMivFilesTableDragDelegate* panel = delegate();
    if (!panel) {
        event->ignore();
        return;
    }
    const Drop drop = dropFor(event);
    const quint64 operation = panel->acceptDrop(m_dragView, drop);
    panel->dropExited(m_dragView);
    if (operation == Delegate::kDragOperationNone) {
        event->ignore();
        return;
    }
    event->setDropAction(operation == Delegate::kDragOperationMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}
