#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace mivtest {

// Saves what the widget's window shows as <name>.png in the folder that
// MIVO_TEST_SCREENSHOTS names, for a person to look at; nothing when it is
// not set. Answers whether a picture was written.
inline bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("MIVO_TEST_SCREENSHOTS");
    if (folder.isEmpty() || !widget || !QDir().mkpath(folder))
        return false;
    return widget->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

} // namespace mivtest
