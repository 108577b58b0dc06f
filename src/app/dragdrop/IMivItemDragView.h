#pragma once

#include <QPixmap>

// A view of a panel that items are dragged out of and dropped onto: the list
// view and the thumbnail view. The panel tells the drag apart by the view it
// came from and gives the view the image the drag shows.
class IMivItemDragView
{
public:
    virtual ~IMivItemDragView() = default;

    // The image a drag from this view shows; set when a drag starts,
    // cleared when it ends.
    virtual void setDraggingIcon(const QPixmap& icon) = 0;
    virtual QPixmap draggingIcon() const = 0;
};
