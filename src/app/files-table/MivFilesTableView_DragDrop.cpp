#include "app/files-table/MivFilesTableView.h"

#include "app/files-table/IMivFilesTableViewDelegate.h"
#include "app/panel/MivFilesTableDataController.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>

// The list view as a drag source and a drop target. The panel (the table
// delegate, when it answers IMivFilesTableDragDelegate) writes the drag data
// and decides each drop; the view finds the row under the pointer, starts
// the drag and shows where a drop would land.

using Drag = IMivFilesTableDragDelegate;

IMivFilesTableDragDelegate* MivFilesTableView::dragDelegate() const
{
    return dynamic_cast<IMivFilesTableDragDelegate*>(m_delegate);
}

Drag::Drop MivFilesTableView::dropAt(const QPoint& viewportPoint) const
{
    Drag::Drop drop;
    const int rows = m_controller ? m_controller->rowCount() : 0;
    const int row = rowAtViewportY(viewportPoint.y());
    if (row < 0) {
        // Below the last row: into the panel's folder.
        drop.row = rows;
        drop.position = Drag::DropPosition::Between;
        return drop;
    }
    // Near a row's top or bottom edge the drop goes between rows, as an
    // item view proposes it; the middle of a row is on it.
    const int top = rowViewportPosition(row);
    const int height = rowHeight(row);
    const int margin = qBound(2, qRound(qreal(height) / 5.5), 12);
    drop.row = row;
    if (viewportPoint.y() - top < margin) {
        drop.position = Drag::DropPosition::Between;
    } else if (top + height - viewportPoint.y() <= margin) {
        drop.row = row + 1;
        drop.position = Drag::DropPosition::Between;
    } else {
        drop.position = Drag::DropPosition::On;
    }
    return drop;
}

void MivFilesTableView::mouseMoveEvent(QMouseEvent* event)
{
    // A press on a row followed by a move drags the panel's selection; the
    // highlight does not follow the pointer meanwhile.
    if (m_dragPressRow >= 0 && (event->buttons() & Qt::LeftButton) && !m_editor && dragDelegate()) {
        if ((event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragPressRow = -1;
            startItemDrag();
        }
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void MivFilesTableView::startItemDrag()
{
    IMivFilesTableDragDelegate* delegate = dragDelegate();
    QMimeData* data = delegate ? delegate->writeSelectionForDrag(this) : nullptr;
    if (!data)
        return;
    // A rename the press armed must not open under the pointer mid-drag.
    enableClickToRenameAfterDelay();
    QPointer<MivFilesTableView> self(this);
    // Qt deletes the drag, and the data with it, once the drag has ended.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!m_draggingIcon.isNull()) {
        drag->setPixmap(m_draggingIcon);
        drag->setHotSpot(QPoint(m_draggingIcon.width() / 2, m_draggingIcon.height() / 2));
    }
    // Copy and move are both offered so that a move inside the program
    // shows as one; the program never removes dragged items itself after a
    // drag: a move is an operation the drop starts.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // The panel owns the view: while the view lives, so does its delegate.
    if (!self)
        return;
    // The release ended the drag, not a selection the press began.
    setState(NoState);
    delegate->draggingEnded(this, action);
    enableClickToRenameAfterDelay();
}

IMivFilesTableDragDelegate::Drop MivFilesTableView::dropFor(const QDropEvent* event) const
{
    Drag::Drop drop = dropAt(event->position().toPoint());
    drop.data = event->mimeData();
    drop.modifiers = event->modifiers();
    drop.possibleActions = event->possibleActions();
    return drop;
}

void MivFilesTableView::updateDrop(QDropEvent* event, bool entered)
{
    IMivFilesTableDragDelegate* delegate = dragDelegate();
    if (!delegate) {
        event->ignore();
        return;
    }
    const Drag::Drop drop = dropFor(event);
    const quint64 operation = delegate->validateDrop(this, drop, entered);
    if (operation == Drag::kDragOperationNone) {
        event->ignore();
        setDropHighlight(QRect());
        return;
    }
    event->setDropAction(operation == Drag::kDragOperationMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    // A folder row takes the drop into itself; anywhere else the panel's
    // folder does, so the whole view is framed.
    const bool onRow = drop.position == Drag::DropPosition::On;
    setDropHighlight(onRow ? QRect(0, rowViewportPosition(drop.row), viewport()->width(), rowHeight(drop.row))
                           : viewport()->rect());
}

void MivFilesTableView::setDropHighlight(const QRect& rect)
{
    if (m_dropHighlight == rect)
        return;
    m_dropHighlight = rect;
    viewport()->update();
}

void MivFilesTableView::dragEnterEvent(QDragEnterEvent* event)
{
    updateDrop(event, true);
    // The move that always follows an enter decides for this place; a
    // refused enter would keep the later moves from this view.
    if (dragDelegate())
        event->accept();
}

void MivFilesTableView::dragMoveEvent(QDragMoveEvent* event) { updateDrop(event, false); }

void MivFilesTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropHighlight(QRect());
    if (IMivFilesTableDragDelegate* delegate = dragDelegate())
        delegate->dropExited(this);
    event->accept();
}

void MivFilesTableView::dropEvent(QDropEvent* event)
{
    setDropHighlight(QRect());
    IMivFilesTableDragDelegate* delegate = dragDelegate();
    if (!delegate) {
        event->ignore();
        return;
    }
    const Drag::Drop drop = dropFor(event);
    const quint64 operation = delegate->acceptDrop(this, drop);
    delegate->dropExited(this);
    if (operation == Drag::kDragOperationNone) {
        event->ignore();
        return;
    }
    event->setDropAction(operation == Drag::kDragOperationMove ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}
