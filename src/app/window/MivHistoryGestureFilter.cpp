/*
 * Turns presses of the mouse's back and forward buttons and native swipe gestures into calls of
 * two callbacks. eventFilter() narrows each event in turn by type, by window and by innermost
 * widget, then calls m_back or m_forward; an empty callback is skipped.
 */
#include "app/window/MivHistoryGestureFilter.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWidget>

MivHistoryGestureFilter::MivHistoryGestureFilter(QWidget* window, std::function<void()> back,
                                                 std::function<void()> forward, QObject* parent)
    : QObject(parent), m_window(window), m_back(std::move(back)), m_forward(std::move(forward))
{
}

bool MivHistoryGestureFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::NativeGesture)
        return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_window || widget->window() != m_window)
        return QObject::eventFilter(watched, event);
    // An event a widget ignores goes on to its parents: only the delivery to
    // the innermost widget under the pointer counts.
    const auto* pointer = static_cast<QSinglePointEvent*>(event);
    // childAt() finds a child while the pointer is over one, so a press passed on from a label to
    // its panel and then to the window steps the history once, not three times.
    if (widget->childAt(pointer->position().toPoint()))
        return QObject::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::BackButton && m_back)
            m_back();
        else if (press->button() == Qt::ForwardButton && m_forward)
            m_forward();
    } else {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::SwipeNativeGesture) {
            const qreal dx = gesture->delta().x();
            if (dx > 0 && m_back)
                m_back();
            else if (dx < 0 && m_forward)
                m_forward();
        }
    }
    // The base class answers false, so the event still reaches its widget after a callback ran.
    return QObject::eventFilter(watched, event);
}
