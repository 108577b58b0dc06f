/*
 * Works out where a window's frame should go, then moves the window there and shrinks it if it
 * must. fittedFrame and centredFrame are plain rectangle arithmetic; the functions taking a widget
 * gather frame, margins and screen area, run them through these and leave the change to apply.
 * They reckon in frames while QWidget sizes count only the contents, so the margins convert
 * between the two.
 */
#include "app/views/MivWindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// What the window system adds around the window's contents. A window not
// shown yet has no frame of its own: it will get one like the anchor's.
QMargins frameMargins(const QWidget* window, const QWidget* anchor)
{
    const QWidget* framed = window->isVisible() ? window : anchor;
    // With nothing visible to measure the margins are zero, and the contents' size stands for the
    // frame's.
    if (!framed || !framed->isVisible())
        return {};
    // The gaps between the two rectangles are the margins: a frame top at 100 and a contents top
    // at 130 give a top margin of 30.
    const QRect frame = framed->frameGeometry();
    const QRect contents = framed->geometry();
    return {contents.left() - frame.left(), contents.top() - frame.top(), frame.right() - contents.right(),
            frame.bottom() - contents.bottom()};
}

// The anchor's screen comes first, so a new window opens where the anchor is. The result can be
// null, which the callers check.
QScreen* screenFor(const QWidget* window, const QWidget* anchor)
{
    if (anchor && anchor->screen())
        return anchor->screen();
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// Moves and, when it must, shrinks the window to the frame.
void apply(QWidget* window, const QRect& frame, const QMargins& margins)
{
    const QSize contents = frame.size().shrunkBy(margins);
    // Each dimension only ever shrinks: room for 800 x 600 turns a 1000 x 500 window into 800 x
    // 500.
    if (contents.width() < window->width() || contents.height() < window->height())
        window->resize(std::min(contents.width(), window->width()), std::min(contents.height(), window->height()));
    // A window's position is its frame's.
    window->move(frame.topLeft());
}

} // namespace

QRect MivWindowPlacement::fittedFrame(const QRect& frame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    // Cutting the size first ensures that the moves below cannot undo each other. In an area
    // spanning 0 to 1919, a frame 400 wide starting at 1800 ends at 2199; it is moved to end at
    // 1919 and starts at 1520.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

QRect MivWindowPlacement::centredFrame(const QSize& frameSize, const QRect& anchor, const QRect& available)
{
    QRect frame(QPoint(0, 0), frameSize);
    frame.moveCenter(anchor.isValid() ? anchor.center() : available.center());
    return fittedFrame(frame, available);
}

void MivWindowPlacement::place(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return;
    if (window->isVisible()) {
        keepInside(window);
        return;
    }
    centre(window, anchor);
}

QRect MivWindowPlacement::centre(QWidget* window, const QWidget* anchor)
{
    if (!window)
        return {};
    if (!anchor)
        anchor = QApplication::activeWindow();
    // The anchor may be a child widget; only its top-level window has a frame to centre on.
    if (anchor)
        anchor = anchor->window();
    // Centring on itself would leave the window where it is, and a hidden anchor shows no place,
    // so both fall back to the screen.
    if (anchor == window || (anchor && !anchor->isVisible()))
        anchor = nullptr;
    const QScreen* screen = screenFor(window, anchor);
    if (!screen)
        return {};
    const QMargins margins = frameMargins(window, anchor);
    // apply takes the same margins off again, so the contents keep their size unless the frame was
    // cut.
    const QSize frameSize = window->size().grownBy(margins);
    const QRect frame =
        centredFrame(frameSize, anchor ? anchor->frameGeometry() : QRect(), screen->availableGeometry());
    apply(window, frame, margins);
    return frame;
}

void MivWindowPlacement::centreAt(QWidget* window, const QPoint& centre)
{
    // Maximized and full-screen windows get their geometry from the window system and are left
    // alone.
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen* screen = screenFor(window, nullptr);
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(centre);
    const QRect fitted = fittedFrame(frame, screen->availableGeometry());
    if (fitted != window->frameGeometry())
        apply(window, fitted, frameMargins(window, nullptr));
}

void MivWindowPlacement::keepInside(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen* screen = screenFor(window, nullptr);
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QRect fitted = fittedFrame(frame, screen->availableGeometry());
    // A frame that already fits is not touched, so repeated calls change nothing.
    if (fitted != frame)
        apply(window, fitted, frameMargins(window, nullptr));
}
