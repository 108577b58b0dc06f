#pragma once

#include "app/files-table/IMivFilesTableDragDelegate.h"

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>

class IMivItemDragView;
class QAbstractItemView;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QPainter;

// The view side of dragging a panel's items out of one of its views and of
// dropping onto it, the same for every view: a press on an item followed by
// a move past the drag distance starts a drag of the panel's selection; a
// drag over the view asks the panel (the drag delegate) what the drop would
// do there, frames where it would land, and hands the drop to the panel,
// which posts the one drop notice. The view tells where a point lies (on an
// item or between items) and which rectangle frames a drop on an item.
//
// Owned by its view; GUI thread.
class MivItemViewDragDrop
{
public:
    using Drop = IMivFilesTableDragDelegate::Drop;
    struct Hooks
    {
        // The panel, when it takes drags and drops; null: the view takes none.
        std::function<IMivFilesTableDragDelegate*()> delegate;
        // The drop at a point of the viewport.
        std::function<Drop(const QPoint& viewportPoint)> dropAt;
        // The viewport rectangle framed for a drop on an item.
        std::function<QRect(const Drop& drop)> itemFrame;
    };

    MivItemViewDragDrop(QAbstractItemView* view, IMivItemDragView* dragView, Hooks hooks);

    IMivFilesTableDragDelegate* delegate() const;

    // --- Dragging out ---
    // A press of the view: a left press on an item may start a drag.
    void pressed(const QMouseEvent* event, bool onItem);
    // The button was released; no drag follows.
    void released() { m_armed = false; }
    // A move that belongs to a press that may start a drag: true (the view
    // takes the move for itself); *start tells whether the drag starts now.
    bool takeMove(const QMouseEvent* event, bool* start);
    // Runs a drag of the panel's selection to its end; false when nothing
    // was dragged. The view may be gone once it returns: a caller checks.
    bool runDrag();

    void setDraggingIcon(const QPixmap& icon) { m_draggingIcon = icon; }
    QPixmap draggingIcon() const { return m_draggingIcon; }

    // --- Dropping in (the view's event handlers call these) ---
    void dragEnter(QDragEnterEvent* event);
    void dragMove(QDragMoveEvent* event);
    void dragLeave(QDragLeaveEvent* event);
    void drop(QDropEvent* event);
    // Frames where a drop would land, over what the view has drawn.
    void paintDropHighlight(QPainter& painter) const;
    QRect dropHighlight() const { return m_dropHighlight; }

private:
    Drop dropFor(const QDropEvent* event) const;
    void updateDrop(QDropEvent* event, bool entered);
    void setDropHighlight(const QRect& rect);

    QAbstractItemView* m_view;    // not owned (the owner)
    IMivItemDragView* m_dragView; // not owned (the owner)
    Hooks m_hooks;
    QPoint m_pressPosition;
    bool m_armed = false;
    QPixmap m_draggingIcon;
    QRect m_dropHighlight;
};
