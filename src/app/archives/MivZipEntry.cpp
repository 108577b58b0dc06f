#include "app/archives/MivZipEntry.h"

QString MivZipEntry::linkPathFor(const QString& entryName, const QString& target)
{
    static const QString outside = QStringLiteral("../");
    if (target.isEmpty())
        return QString();
    if (target.startsWith(QLatin1Char('/')))
        return outside + target.mid(1);
    QString folder = entryName.endsWith(QLatin1Char('/')) ? entryName.chopped(1) : entryName;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    folder = slash < 0 ? QString() : folder.left(slash);
    return folder.isEmpty() ? target : folder + QLatin1Char('/') + target;
}

QString MivZipEntry::linkTextFor(const QString& entryName, const QString& linkPath)
{
    if (linkPath.isEmpty())
        return QString();
    QString folder = entryName.endsWith(QLatin1Char('/')) ? entryName.chopped(1) : entryName;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    folder = slash < 0 ? QString() : folder.left(slash + 1);
    if (folder.isEmpty())
        return linkPath;
    if (linkPath.startsWith(folder))
        return linkPath.mid(folder.size());
    // Absolute: its path below the root, behind "../".
    return QLatin1Char('/') + linkPath.mid(3);
}
