#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Horizontal swipes and the mouse's back and forward buttons over a window
// step the active panel through its history: a swipe to the right (or the
// back button) goes back, to the left (or the forward button) forward; a
// swipe without horizontal movement does nothing. Installed on the
// application, it looks only at events for the window's own widgets and
// lets every event go on.
class MivHistoryGestureFilter : public QObject
{
    Q_OBJECT

public:
    MivHistoryGestureFilter(QWidget* window, std::function<void()> back, std::function<void()> forward,
                            QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_back;
    std::function<void()> m_forward;
};
