/*
 * Holds the main window pointer and the program's version, build and name as static functions, so
 * other code can use them without an application instance.
 */
#include "app/shell/MivApplication.h"

#include <QWidget>

#ifndef MIVO_VERSION
#define MIVO_VERSION "0.1"
#endif
#ifndef MIVO_BUILD
#define MIVO_BUILD "1"
#endif

namespace {

QPointer<QWidget>& mainWindowPointer()
{
    // QPointer does not own the window and resets itself when the window is destroyed, so
    // mainWindow() then answers null, not a dangling address.
    static QPointer<QWidget> window;
    return window;
}

} // namespace

MivApplication::MivApplication(int& argc, char** argv) : QApplication(argc, argv) {}

MivApplication::~MivApplication() = default;

QWidget* MivApplication::mainWindow()
{
    return mainWindowPointer().data();
}

void MivApplication::setMainWindow(QWidget* window)
{
    mainWindowPointer() = window;
}

QString MivApplication::versionString()
{
    return QStringLiteral(MIVO_VERSION);
}

QString MivApplication::buildString()
{
    return QStringLiteral(MIVO_BUILD);
}

QString MivApplication::displayName() { return QStringLiteral("MIVO Zedarirov"); }

void MivApplication::applyIdentity()
{
    QApplication::setApplicationName(QStringLiteral("MIVO"));
    QApplication::setApplicationVersion(versionString());
    QApplication::setDesktopFileName(QStringLiteral("mivo"));
}
