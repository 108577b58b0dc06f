/*
 * Clears or sets the keyboard and mouse state that QApplication remembers between tests, by
 * sending it made-up events marked as spontaneous. One function releases whatever is still held
 * and names it; the guard class holds modifiers for its own lifetime.
 */
#include "support/widgets/HeldInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QtTest/qtestspontaneevent.h>

namespace mivtest {

namespace {

// Given as simulated input is given: QApplication::sendEvent would take the
// event's spontaneity, and the application keeps the state only of
// spontaneous input.
void giveKey(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(qApp, &event);
}

} // namespace

QStringList releaseHeldInput()
{
    QStringList held;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (modifiers != Qt::NoModifier) {
        held << QStringLiteral("keyboard modifiers 0x%1").arg(int(modifiers), 0, 16);
        // The empty modifier set on the event is what clears the state; no real key needs naming.
        giveKey(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
    }
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    if (buttons != Qt::NoButton) {
        held << QStringLiteral("mouse buttons 0x%1").arg(int(buttons), 0, 16);
        for (int bit = 0; bit < 32; ++bit) {
            // One release per held button: 0x5 sends one for bit 0 and one for bit 2.
            const auto button = Qt::MouseButton(1u << bit);
            if (!(buttons & button))
                continue;
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), button, Qt::NoButton, Qt::NoModifier);
            QSpontaneKeyEvent::setSpontaneous(&release);
            qApp->notify(qApp, &release);
        }
    }
    return held;
}

HeldModifiers::HeldModifiers(Qt::KeyboardModifiers modifiers) { giveKey(QEvent::KeyPress, Qt::Key_unknown, modifiers); }

// Clears every modifier instead of bringing back an earlier set, so an inner guard's end also ends
// an outer one.
HeldModifiers::~HeldModifiers() { giveKey(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier); }

} // namespace mivtest
