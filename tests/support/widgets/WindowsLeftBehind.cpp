#include "support/widgets/WindowsLeftBehind.h"

#include "support/LeftBehindCheck.h"
#include "support/WaitUntil.h"
#include "support/widgets/HeldInput.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace mivtest {

namespace {

QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle());
}

// Answers a modal window as Escape would, so that whoever waits on it (a
// worker asking a question) goes on and the work can settle.
void closeModalWindows(QStringList* found)
{
    for (int guard = 0; guard < 20; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        *found << QStringLiteral("a modal window still up: %1").arg(describe(modal));
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        modal->close();
        modal->hide();
        waitUntil([modal] { return QApplication::activeModalWidget() != modal; }, std::chrono::seconds(2));
    }
}

void closeShownWindows(QStringList* found)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::ToolTip || window->windowType() == Qt::Popup)
            continue;
        *found << QStringLiteral("a window still shown: %1").arg(describe(window));
        window->close();
        window->hide();
    }
}

void stopTimers(QStringList* found)
{
    for (QTimer* timer : qApp->findChildren<QTimer*>()) {
        if (!timer->isActive())
            continue;
        *found << QStringLiteral("a running timer of %1").arg(QString::fromLatin1(
                      timer->parent() ? timer->parent()->metaObject()->className() : "the application"));
        timer->stop();
    }
}

} // namespace

void checkWindowsLeftBehind()
{
    addLeftBehindCheckBeforeSettling(closeModalWindows);
    addLeftBehindCheck([](QStringList* found) {
        closeModalWindows(found);
        closeShownWindows(found);
        stopTimers(found);
        // Not charged to the test: Qt's own simulated clicks leave input
        // held, and what a test meant to hold it releases itself.
        releaseHeldInput();
    });
}

} // namespace mivtest
