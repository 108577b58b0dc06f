/*
 * Turns a recorded settings failure into translated text for the user, worded by whether a copy
 * was kept.
 */
#include "app/settings/MivSettingsProblem.h"

#include <QCoreApplication>

QString MivSettingsProblem::description() const
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("MivSettingsProblem", text); };
    // Both paths go in with a single arg call, so a "%2" inside the first path is not taken for a
    // place marker.
    const QString what = savingOff()
        ? tr("The settings file \u201C%1\u201D could not be read, so the program started with default settings. "
             "The file was left as it is, and nothing will be saved in this session.")
              .arg(path)
        : tr("The settings file \u201C%1\u201D could not be read, so the program started with default settings. "
             "The unreadable file was kept as \u201C%2\u201D.")
              .arg(path, keptAt);
    return reason.isEmpty() ? what : what + QLatin1Char('\n') + tr("(%1)").arg(reason);
}
