#include "app/files-table/MivFilesTableView.h"

#include "app/dragdrop/MivItemViewDragDrop.h"
#include "app/panel/MivFilesTableDataController.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPointer>

// The list view as a drag source and a drop target, through the views'
// shared mechanism (MivItemViewDragDrop): the view finds the row under the
// pointer and what a drop on it frames.

using Drag = IMivFilesTableDragDelegate;

void MivFilesTableView::setDraggingIcon(const QPixmap& icon) { m_dragDrop->setDraggingIcon(icon); }

QPixmap MivFilesTableView::draggingIcon() const { return m_dragDrop->draggingIcon(); }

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
    bool start = false;
    if (!m_editor && m_dragDrop->takeMove(event, &start)) {
        if (start)
            startItemDrag();
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void MivFilesTableView::startItemDrag()
{
    // A rename the press armed must not open under the pointer mid-drag.
    enableClickToRenameAfterDelay();
    const QPointer<MivFilesTableView> self(this);
    if (!m_dragDrop->runDrag() || !self)
        return;
    // The release ended the drag, not a selection the press began.
    setState(NoState);
    enableClickToRenameAfterDelay();
}

void MivFilesTableView::dragEnterEvent(QDragEnterEvent* event) { m_dragDrop->dragEnter(event); }

void MivFilesTableView::dragMoveEvent(QDragMoveEvent* event) { m_dragDrop->dragMove(event); }

void MivFilesTableView::dragLeaveEvent(QDragLeaveEvent* event) { m_dragDrop->dragLeave(event); }

void MivFilesTableView::dropEvent(QDropEvent* event) { m_dragDrop->drop(event); }
