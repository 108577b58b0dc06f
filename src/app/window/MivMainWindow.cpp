#include "app/window/MivMainWindow.h"

#include "app/window/IMivMainWindowDelegate.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(null)");
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
}

// The enabled command of the menu (or its submenus) whose key is the sequence.
QAction* findAction(const QList<QAction*>& actions, const QKeySequence& sequence)
{
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu()) {
            if (QAction* found = findAction(menu->actions(), sequence))
                return found;
        } else if (action->isEnabled() && action->shortcuts().contains(sequence)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

MivMainWindow::MivMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    // The first start has no saved frame yet.
    resize(1100, 700);
    connect(qApp, &QApplication::focusChanged, this, &MivMainWindow::focusMoved);
    // Key presses reach the focused widget first; the space bar must be seen before it.
    qApp->installEventFilter(this);
}

MivMainWindow::~MivMainWindow()
{
    // ~QWidget moves the focus out of this window and ~QObject would end the
    // connection only after that: by then this is no longer a MivMainWindow.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
}

void MivMainWindow::focusMoved(QWidget* old, QWidget* now)
{
    const bool intoThis = now && now->window() == this;
    if (!intoThis && !(old && old->window() == this))
        return;
    MIV_LOG_DEBUG(QStringLiteral("[%1] Transfer key responder to: %2 from: %3")
                      .arg(describe(this), describe(intoThis ? now : nullptr), describe(old)));
    QVariantMap userInfo;
    if (intoThis)
        userInfo.insert(QStringLiteral("responder"), QVariant::fromValue<QObject*>(now));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFistResponderWillChangeNotification), this,
                                             userInfo);
}

QAction* MivMainWindow::menuActionForKey(const QKeyEvent* event) const
{
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar)
        return nullptr;
    const QKeySequence sequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    return findAction(bar->actions(), sequence);
}

bool MivMainWindow::handleSpacebar(const QKeyEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress || !event->text().startsWith(QLatin1Char(' ')))
        return false;
    QAction* action = menuActionForKey(event);
    if (!action)
        return false;
    action->trigger();
    return true;
}

bool MivMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A menu key that no widget claims never arrives as a key press (the
    // shortcut runs instead), so a command runs here only when the focused
    // widget would have taken the key for itself.
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && handleSpacebar(static_cast<QKeyEvent*>(event)))
            return true;
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            menuEscaped(watched);
    } else if (event->type() == QEvent::Hide && qobject_cast<QMenu*>(watched)) {
        menuHidden();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MivMainWindow::menuEscaped(const QObject* object)
{
    // Escape in a menu of the bar closes it and leaves the bar holding the
    // keyboard to walk its menus, so no panel has it; that mode is left, as
    // a second Escape leaves it, which gives the focus back to the widget
    // that had it before the menu opened.
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    const auto* menu = qobject_cast<const QMenu*>(object);
    if (!bar || !menu || !bar->actions().contains(menu->menuAction()))
        return;
    QTimer::singleShot(0, bar, [bar] {
        if (QApplication::focusWidget() != bar || QApplication::activePopupWidget())
            return;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &escape);
    });
}

void MivMainWindow::menuHidden()
{
    // A turn later: a submenu closes before its parent menu does.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::activePopupWidget() && m_delegate)
            m_delegate->menusClosed();
    });
}

void MivMainWindow::keyPressEvent(QKeyEvent* event)
{
    // The space bar was seen on its way to the focused widget (eventFilter).
    if (event->key() == Qt::Key_Escape && m_delegate && m_delegate->closeQuickViewPanel()) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
