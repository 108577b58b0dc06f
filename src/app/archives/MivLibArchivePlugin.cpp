/*
 * Serves one archive format as a plug-in: it recognises files of that format, makes roots for
 * browsing or creating archives, and unpacks whole archives. Recognition goes by the content the
 * reader detects, with the extension as a fallback in contentAgrees alone. Unpacking runs the
 * extractor on a local file and, for a destination that is not local, copies the result on from a
 * temporary folder.
 */
#include "app/archives/MivLibArchivePlugin.h"

#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivLibArchiveRoot.h"

#include "app/archives/MivLibArchiveExtractor.h"
#include "app/operations/MivFileManager.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>

MivLibArchivePlugin::MivLibArchivePlugin(MivLibArchiveFormat format)
    : m_format(std::move(format))
{
}

QList<std::shared_ptr<MivLibArchivePlugin>> MivLibArchivePlugin::allSupported()
{
    QList<std::shared_ptr<MivLibArchivePlugin>> plugins;
    // One plug-in for each listed format, in the list's order; each call makes new ones.
    for (const MivLibArchiveFormat& format : MivLibArchiveFormat::allSupported())
        plugins.append(std::make_shared<MivLibArchivePlugin>(format));
    return plugins;
}

bool MivLibArchivePlugin::realCheck(const MivFileDataPtr& item)
{
    if (!item || item->folder())
        return false;
    // Detection needs a path on disk, so an item that is not local is first turned into a local
    // one; if that fails, the check does too.
    const MivFileDataPtr local = item->isLocalFile() ? item : safeLocalFileData(item);
    if (!local || !local->isLocalFile())
        return false;
    return MivLibArchiveReader::detect(local->realPath()).format == m_format.format;
}

bool MivLibArchivePlugin::contentAgrees(const MivFileDataPtr& local)
{
    if (!local || !local->isLocalFile() || local->folder())
        return false;
    // No error is asked for: an archive that cannot be opened simply does not agree.
    const std::unique_ptr<MivLibArchiveReader> reader = MivLibArchiveReader::open(local->realPath(), nullptr);
    if (!reader)
        return false;
    const int content = reader->detected().format;
    // The extension counts only when the content is not recognised. A gzip stream named "a.7z" is
    // detected as another format, so the 7z plug-in refuses it whatever its name.
    return content == m_format.format || (content == MivLibArchiveFormat::kUnknown && checkExt(local->name()));
}

MivFileDataPtr MivLibArchivePlugin::createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                                      const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
{
    if (!local)
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("createRootForData: local: %1 - remote: %2")
                      .arg(local->description(), remote ? remote->description() : QStringLiteral("(null)")));
    // The root gets this plug-in's own format; nothing is detected again here.
    return MivFileData::makeItem<MivLibArchiveRoot>(local->realPath(), m_format, local, remote, delegate);
}

MivFileDataPtr MivLibArchivePlugin::createNewRootForPath(const QString& path, const MivFileDataPtr&,
                                                         const std::shared_ptr<IMivArchivePasswordDelegate>&,
                                                         const QVariantMap&)
{
    // Formats that cannot be written, rpm and rar, give no root.
    if (!m_format.compressAllowed || path.isEmpty())
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("ARCHIVE new: %1").arg(path));
    return MivFileData::makeItem<MivLibArchiveRoot>(path, m_format);
}

bool MivLibArchivePlugin::decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                                             const std::shared_ptr<IDecompressHandler>& handler)
{
    if (!archive || !toDest)
        return false;
    const MivFileDataPtr local = archive->isLocalFile() ? archive : safeLocalFileData(archive);
    if (!local || !local->isLocalFile())
        return false;
    MIV_LOG_DEBUG(QStringLiteral("Decompress ARCHIVE: %1").arg(local->description()));
    // A folder that is not local gets the entries through a local temporary
    // folder, and only a complete copy there counts as success.
    const bool direct = toDest->isLocalFile();
    const QString folder = direct ? toDest->realPath() : MivFileUtils::createLocalTempDir();
    // This check must come before the guard below, since QDir takes an empty path for the current
    // folder, which would then be removed.
    if (folder.isEmpty())
        return false;
    // Runs on every way out from here, so the temporary folder goes after a failed unpacking or
    // copy as well; a local destination is never touched by it.
    const auto removeTemporary = qScopeGuard([&] {
        if (!direct)
            QDir(folder).removeRecursively();
    });
    plat::Error error;
    bool done = MivLibArchiveExtractor::extract(local->realPath(), folder, handler, &error);
    if (done && !direct) {
        const MivFileDataPtr unpacked = MivFileDataManager::makeFreshInstanceForString(folder, true);
        // Only the top level is walked here, each child being handed to copyFile by itself.
        for (const MivFileDataPtr& child :
             unpacked ? unpacked->listElements(true, nullptr, nullptr) : QList<MivFileDataPtr>()) {
            // The first child that fails ends the loop and turns the result into a failure, with
            // an error naming that child.
            if (!MivFileManager::copyFile(child, toDest, QString(), true, QString())) {
                error = MivLibArchiveReader::makeError(
                    MivLibArchiveReader::kFailed,
                    QCoreApplication::translate("MivLibArchivePlugin", "“%1” could not be copied to %2")
                        .arg(child->name(), toDest->description()));
                done = false;
                break;
            }
        }
    }
    // Only failures that set an error are presented; the early returns above just give false.
    if (!done && error)
        MivErrorPresenter::presentAsyncError(error, false);
    return done;
}
