/*
 * Builds the list of candidate folders from the program's location and looks up resources in it,
 * testing for the file itself in each folder, so a file missing from the first can still come from
 * the second. Existence is checked anew at each lookup, with no cache.
 */
#include "app/settings/MivResourceFolders.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

QStringList MivResourceFolders::folders() { return foldersOfProgramIn(QCoreApplication::applicationDirPath()); }

// For "/usr/bin" this gives "/usr/bin/../share/mivo", then "/usr/bin/resources".
QStringList MivResourceFolders::foldersOfProgramIn(const QString& programFolder)
{
    return {programFolder + QStringLiteral("/../share/mivo"), programFolder + QStringLiteral("/resources")};
}

QString MivResourceFolders::pathForResource(const QString& relative)
{
    const QStringList candidates = folders();
    for (const QString& folder : candidates) {
        const QString path = folder + QLatin1Char('/') + relative;
        if (QFileInfo::exists(path))
            return QFileInfo(path).absoluteFilePath();
    }
    // Without its resources the program runs without syntax colours, badges
    // and images: say so once, where to look.
    static const bool told = [&candidates] {
        // The static initialiser runs once, at the first failed lookup, even with several threads.
        // If either folder exists then, nothing is logged, because just the one file is missing.
        if (std::none_of(candidates.begin(), candidates.end(),
                         [](const QString& folder) { return QFileInfo(folder).isDir(); })) {
            MIV_LOG_WARN(QStringLiteral("No resource folder found (looked in %1): syntax colours, badges and "
                                        "images are missing")
                             .arg(candidates.join(QStringLiteral(", "))));
        }
        return true;
    }();
    Q_UNUSED(told);
    return QString();
}
