#include "app/shell/MivAppIcon.h"

#include "platform/Log.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

QString applicationIconName()
{
    return QStringLiteral("pl.olmi.Mivo");
}

void installApplicationIcon()
{
    const QIcon compiledIn(QStringLiteral(":/icons/%1.svg").arg(applicationIconName()));
    const QIcon icon = QIcon::fromTheme(applicationIconName(), compiledIn);
    // Both copies are SVG; without Qt's SVG plugin they draw nothing, and the
    // window would quietly show the window manager's generic icon.
    if (icon.pixmap(32).isNull())
        MIV_LOG_WARN(QStringLiteral("The application icon cannot be drawn; is Qt's SVG plugin (libqt6svg6) installed?"));
    QApplication::setWindowIcon(icon);
}
