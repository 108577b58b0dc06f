#include "app/shell/MivUserPlaces.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString standardFolder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

} // namespace

const QList<MivUserPlaces::Place>& MivUserPlaces::places()
{
    static const QList<Place> table = {
        {220, "Home", [] { return QDir::homePath(); }, true, "user-home", ""},
        {221, "Desktop", [] { return standardFolder(QStandardPaths::DesktopLocation); }, true, "user-desktop", "Desktop"},
        {222, "Downloads", [] { return standardFolder(QStandardPaths::DownloadLocation); }, true, "folder-download", "Downloads"},
        {225, "Documents", [] { return standardFolder(QStandardPaths::DocumentsLocation); }, true, "folder-documents", "Documents"},
        {0, "Pictures", [] { return standardFolder(QStandardPaths::PicturesLocation); }, true, "folder-pictures", "Pictures"},
        {0, "Music", [] { return standardFolder(QStandardPaths::MusicLocation); }, true, "folder-music", "Music"},
        {0, "Videos", [] { return standardFolder(QStandardPaths::MoviesLocation); }, true, "folder-videos", "Videos"},
    };
    return table;
}

QString MivUserPlaces::iconNameForFolder(const QString& path, const QString& title)
{
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(path);
    for (const Place& place : places()) {
        const QString folder = place.folder();
        if (!folder.isEmpty() && QDir::cleanPath(folder) == clean)
            return QString::fromLatin1(place.icon);
    }
    // Other volumes' folders of the same kinds, by the desktop's English names.
    for (const Place& place : places()) {
        if (*place.suffix && clean.endsWith(QLatin1Char('/') + QLatin1String(place.suffix)))
            return QString::fromLatin1(place.icon);
    }
    if (clean.endsWith(QLatin1String("/Movies")) && title == QLatin1String("Movies"))
        return QStringLiteral("folder-videos");
    return {};
}
