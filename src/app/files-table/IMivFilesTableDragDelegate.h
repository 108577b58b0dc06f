#pragma once

#include <QtCore/qnamespace.h>
#include <QtGlobal>

class IMivItemDragView;
class QMimeData;

// What a panel's views (the list and the thumbnails) ask of the panel when
// items are dragged out of them or dropped on them. The panel writes the
// drag data and decides every drop; a view only finds the row and draws. A
// view whose panel answers this (tested with dynamic_cast) is a drag source
// and a drop target.
class IMivFilesTableDragDelegate
{
public:
    // Drag operations as the drop notice carries them.
    static constexpr quint64 kDragOperationNone = 0;
    static constexpr quint64 kDragOperationCopy = 1;
    static constexpr quint64 kDragOperationMove = 16;
    static constexpr quint64 kDragOperationDelete = 32;

    // Where over the rows a drop is: on a row (into it, when it is a
    // folder), or between rows (into the panel's folder). In the thumbnail
    // view, on an item's picture or name, or anywhere else.
    enum class DropPosition { On = 0, Between = 1 };

    // One drop as the view sees it: row -1 or past the last row is no row.
    struct Drop
    {
        const QMimeData* data = nullptr;
        int row = -1;
        DropPosition position = DropPosition::Between;
        Qt::KeyboardModifiers modifiers;
        // What the drag's source allows.
        Qt::DropActions possibleActions = Qt::CopyAction | Qt::MoveAction;
    };

    virtual ~IMivFilesTableDragDelegate() = default;

    // The drag data of the panel's selection (the caller owns it); null, and
    // no drag, when nothing is selected. Sets the view's dragging icon.
    virtual QMimeData* writeSelectionForDrag(IMivItemDragView* view) = 0;
    // The drag that writeSelectionForDrag began has ended, however.
    virtual void draggingEnded(IMivItemDragView* view, Qt::DropAction action) = 0;

    // The operation a drop would get now (kDragOperationNone: refused).
    // entered: the drag has just come over the view.
    virtual quint64 validateDrop(IMivItemDragView* view, const Drop& drop, bool entered) = 0;
    // Performs the drop with the operation it gets now, from the keys held
    // as the button is released: that operation, or kDragOperationNone when
    // it is refused or the data gives no items.
    virtual quint64 acceptDrop(IMivItemDragView* view, const Drop& drop) = 0;
    // The drag left the view or was dropped.
    virtual void dropExited(IMivItemDragView* view) = 0;
};
