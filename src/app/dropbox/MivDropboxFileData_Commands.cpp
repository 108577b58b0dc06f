#include "app/dropbox/MivDropboxFileData.h"

#include "app/dropbox/MivDropBoxDownloader.h"
#include "app/dropbox/MivDropBoxUploader.h"
#include "app/dropbox/MivDropboxCreateFolderOperation.h"
#include "app/dropbox/MivDropboxDeleteOperation.h"
#include "app/dropbox/MivDropboxMoveOperation.h"
#include "app/dropbox/MivDropboxUploadOperation.h"
#include "platform/LocalFileOperation.h"
#include "platform/PathString.h"

#include <QCoreApplication>

// Renaming, new entries, removal and the copy engine's loaders.

namespace {

// A name the service would read as a path ("a/b" makes a folder on the
// way, ".." climbs) is refused before anything is sent.
bool refuseName(const QString& name, plat::Error* error)
{
    if (!name.isEmpty() && !plat::LocalFileOperation::isHostileName(name))
        return false;
    if (error)
        *error =
            plat::Error(QString::fromLatin1(ksDropboxErrorDomain), MivDropboxV2Operation::kWriteErrorCode,
                        QCoreApplication::translate("MivDropboxFileData", "The name \"%1\" cannot be used.").arg(name));
    return true;
}

} // namespace

QString MivDropboxFileData::childPath(const QString& name) const
{
    // The display path keeps the case the user gave the folders.
    QString base = displayPath();
    if (base.isEmpty())
        base = dbpath();
    return (base == QLatin1String("/") ? QString() : base) + QLatin1Char('/') + name;
}

bool MivDropboxFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    const QString path = dbpath();
    if (path.isEmpty() || isTopFolder() || newName.isEmpty() || refuseName(newName, error))
        return false;
    QString above = displayPath();
    if (above.isEmpty())
        above = path;
    above = plat::PathString::deletingLastPathComponent(above);
    const auto operation = std::make_shared<MivDropboxMoveOperation>();
    operation->setPath(path);
    operation->setDestPath((above == QLatin1String("/") ? QString() : above) + QLatin1Char('/') + newName);
    if (!run(operation, error))
        return false;
    // The item names the moved entry whether or not it is shown again now:
    // left on the old path it would stand for nothing.
    if (const auto moved = operation->metadata())
        takeMetadata(*moved);
    if (withRefresh) {
        setLoaded(false);
        refresh();
    }
    return true;
}

MivFileDataPtr MivDropboxFileData::createChild(const QString& name, bool)
{
    if (dbpath().isEmpty() || name.isEmpty() || plat::LocalFileOperation::isHostileName(name))
        return nullptr;
    return withPath(childPath(name));
}

MivFileDataPtr MivDropboxFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    if (dbpath().isEmpty() || refuseName(name, error))
        return nullptr;
    const auto operation = std::make_shared<MivDropboxCreateFolderOperation>();
    operation->setPath(childPath(name));
    if (!run(operation, error))
        return nullptr;
    const auto made = operation->metadata();
    return made ? withMetadata(*made) : nullptr;
}

MivFileDataPtr MivDropboxFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    if (dbpath().isEmpty() || refuseName(name, error))
        return nullptr;
    const auto operation = std::make_shared<MivDropboxUploadOperation>();
    operation->setPath(childPath(name));
    operation->setFileName(name);
    operation->setLength(0);
    // A new file never replaces one of that name: the service answers a
    // conflict instead of emptying it.
    operation->setOverwrite(false);
    if (!run(operation, error))
        return nullptr;
    const auto made = operation->metadata();
    return made ? withMetadata(*made) : nullptr;
}

plat::Error MivDropboxFileData::remove()
{
    const QString path = dbpath();
    if (path.isEmpty())
        return plat::Error();
    const auto operation = std::make_shared<MivDropboxDeleteOperation>();
    operation->setPath(path);
    plat::Error error;
    run(operation, &error);
    return error;
}

std::shared_ptr<IMivStreamHandlerDelegate> MivDropboxFileData::createDownloadDelegate()
{
    return std::make_shared<MivDropBoxDownloader>(std::static_pointer_cast<MivDropboxFileData>(selfPtr()));
}

std::shared_ptr<IMivStreamHandlerDelegate> MivDropboxFileData::createUploadDelegate()
{
    return std::make_shared<MivDropBoxUploader>(std::static_pointer_cast<MivDropboxFileData>(selfPtr()));
}
