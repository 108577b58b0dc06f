#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Keeps the program's windows inside the screen's available area (the
// screen less its panels and docks). Left to itself the window system may
// put a new window partly off the screen, and a window that grows after it
// was placed (a pane of another size) may run off its lower edge.
class MivWindowPlacement
{
public:
    // The frame moved inside the available area; a frame larger than the
    // area is first cut to the area's size.
    static QRect fittedFrame(const QRect& frame, const QRect& available);
    // Where a new window of that frame size goes: centred on the anchor's
    // frame (on the available area when there is none), then fitted.
    static QRect centredFrame(const QSize& frameSize, const QRect& anchor, const QRect& available);

    // Places a window that is about to be shown: centred over the anchor
    // window (else the active window, else on the screen), inside the
    // available area of the anchor's screen. A window on screen already is
    // only moved back inside (see keepInside). GUI thread.
    static void place(QWidget* window, const QWidget* anchor = nullptr);
    // Centres the window over the anchor as place does, also when it is
    // shown already; answers the frame it gave the window (null when there
    // is no screen). GUI thread.
    static QRect centre(QWidget* window, const QWidget* anchor = nullptr);
    // Moves a shown window so that its frame's centre is at the point, as
    // far as the available area of its screen allows. GUI thread.
    static void centreAt(QWidget* window, const QPoint& centre);
    // Moves a shown window back inside the available area of its screen,
    // shrinking it when it is larger. GUI thread.
    static void keepInside(QWidget* window);
};
