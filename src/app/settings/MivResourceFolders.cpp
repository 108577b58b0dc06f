#include "app/settings/MivResourceFolders.h"

#include <QCoreApplication>
#include <QFileInfo>

QStringList MivResourceFolders::folders()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return {appDir + QStringLiteral("/../share/mivo"), appDir + QStringLiteral("/../resources")};
}

QString MivResourceFolders::pathForResource(const QString& relative)
{
    for (const QString& folder : folders()) {
        const QString path = folder + QLatin1Char('/') + relative;
        if (QFileInfo::exists(path))
            return QFileInfo(path).absoluteFilePath();
    }
    return QString();
}
