/*
 * Recognizes zip archives, makes the roots through which they are entered or created, and unpacks
 * whole ones into a local folder. The two unpacking calls lean on each other: decompressFileData()
 * enters the archive, passes the root to unpackOpenArchive() and closes it, while
 * unpackOpenArchive() turns to decompressFileData() when its root is no MivZipRoot. The extraction
 * itself is MivZipExtractor's work.
 */
#include "app/archives/MivZipArchivePlugin.h"

#include "app/archives/MivZipExtractor.h"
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
    // A file shorter than four bytes gives a shorter array, which compares unequal.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("PK\x03\x04");
}

bool MivZipArchivePlugin::contentAgrees(const MivFileDataPtr& local)
{
    if (!local || !local->isLocalFile() || local->folder())
        return false;
    // The signature settles the common case cheaply; a zip that begins otherwise, such as an empty
    // one, has to be opened to tell.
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
    // toInt() gives 0 for a missing level too, and 0 means storing, so given tells them apart: no
    // level passes -1, a level of 0 passes 0.
    return MivFileData::makeItem<MivZipRoot>(path, delegate, given ? level : -1);
}

bool MivZipArchivePlugin::decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                                             const std::shared_ptr<IDecompressHandler>& handler)
{
    const MivFileDataPtr root = archive ? goInside(archive) : nullptr;
    if (!root)
        return false;
    const Unpacked unpacked = unpackOpenArchive(archive, root, toDest, handler);
    // The root was entered here, so it is closed here whatever the outcome.
    closeFileData(root, nullptr);
    return unpacked == Unpacked::Done;
}

IMivDecompressPlugin::Unpacked MivZipArchivePlugin::unpackOpenArchive(const MivFileDataPtr& archive,
                                                                      const MivFileDataPtr& root,
                                                                      const MivFileDataPtr& toDest,
                                                                      const std::shared_ptr<IDecompressHandler>& handler)
{
    // Checked ahead of the fallback below, so a destination that is not local is handed back
    // before the archive is entered again.
    if (!toDest || !toDest->isLocalFile())
        return Unpacked::HandedBack;
    auto* zipRoot = dynamic_cast<MivZipRoot*>(root.get());
    // The bool keeps only Done apart, so any other outcome of the fresh read is answered as
    // HandedBack.
    if (!zipRoot)
        return decompressFileData(archive, toDest, handler) ? Unpacked::Done : Unpacked::HandedBack;
    MIV_LOG_DEBUG(QStringLiteral("Unpacking zip: %1").arg(zipRoot->archivePath()));
    return MivZipExtractor::extract(*zipRoot, toDest->realPath(), handler);
}
