#include "app/archives/MivZipArchivePlugin.h"

#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipRoot.h"

#include "FileData/MivFileData.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>

QString MivZipArchivePlugin::archiveName() const
{
    return QCoreApplication::translate("MivZipArchivePlugin", "ZIP Archiver");
}

bool MivZipArchivePlugin::realCheck(const MivFileDataPtr& item)
{
    if (!item || !item->isLocalFile() || item->folder())
        return false;
    QFile file(item->realPath());
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("PK\x03\x04");
}

bool MivZipArchivePlugin::contentAgrees(const MivFileDataPtr& local)
{
    if (!local || !local->isLocalFile() || local->folder())
        return false;
    return realCheck(local) || MivZipReader::open(local->realPath(), nullptr) != nullptr;
}

MivFileDataPtr MivZipArchivePlugin::createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                                      const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
{
    if (!local)
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("createRootForData: local: %1 - remote: %2")
                      .arg(local->description(), remote ? remote->description() : QStringLiteral("(null)")));
    return MivFileData::makeItem<MivZipRoot>(local->realPath(), local, remote, delegate);
}

MivFileDataPtr MivZipArchivePlugin::createNewRootForPath(const QString& path, const MivFileDataPtr&,
                                                         const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                                         const QVariantMap& params)
{
    if (path.isEmpty())
        return nullptr;
    bool given = false;
    const int level = params.value(QStringLiteral("level")).toInt(&given);
    return MivFileData::makeItem<MivZipRoot>(path, delegate, given ? level : -1);
}
