#include "app/operations/MivFileManager.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/IMivRemovable.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivUrlFileData.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/operations/LocalActionHandler.h"
#include "app/operations/MivLocalCopies.h"
#include "app/operations/MivOperationText.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivRemoteFileTooLargeException.h"
#include "app/settings/MivContext.h"
#include "platform/BlockOperation.h"
#include "platform/EventLoop.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/PathString.h"
#include "platform/Qos.h"

#include <QCoreApplication>

#include <chrono>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFileManager", text); }

// How long one turn of the wait lasts before the cancel test runs again.
constexpr std::chrono::milliseconds kWaitStep{50};

// A wait may last minutes; on the GUI thread it would hold the window.
bool refusedOnMainThread(const char* what)
{
    if (!MivExec::isMainThread())
        return false;
    MIV_LOG_ERROR(QStringLiteral("Refused to wait for a %1 on the GUI thread; use the form with a completion")
                      .arg(QLatin1String(what)));
    return true;
}

// Where the GUI thread's forms wait: each on a worker of its own, so one
// slow server does not hold the copies of another.
const std::shared_ptr<plat::OperationQueue>& waitingQueue()
{
    // Never destroyed: workers may still run while the program exits.
    static const auto* queue = new std::shared_ptr<plat::OperationQueue>(
        MivExec::createOperationQueueWithName(QStringLiteral("mivo.local-copies"), 8, plat::Qos::UserInitiated));
    return *queue;
}

// Runs the waiting call as an operation on a worker (registered as the
// thread's current one, so cancelling it cancels the copy) and hands its
// answer to the GUI thread. The completion block runs however the
// operation ends (cancelled before it started, thrown), so `done` always
// comes, once.
std::shared_ptr<plat::Operation> runOnWorker(std::function<MivFileDataPtr()> call, MivFileManager::Completion done)
{
    auto result = std::make_shared<MivFileDataPtr>();
    auto operation = plat::BlockOperation::create();
    const std::weak_ptr<plat::Operation> weak = operation;
    operation->addExecutionBlock([weak, call = std::move(call), result] {
        const auto self = weak.lock();
        if (!self)
            return;
        plat::Operation::ThreadRegistration registration(self);
        try {
            *result = call();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Waiting copy failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            MIV_LOG_ERROR(QStringLiteral("Waiting copy failed"));
        }
    });
    operation->setCompletionBlock([result, done = std::move(done)] {
        MivExec::runAsyncOnMainThread([result, done] {
            if (done)
                done(*result);
        });
    });
    waitingQueue()->addOperation(operation);
    return operation;
}

// Starts the operation without a window and waits until the waiter says it
// is over. The operations controller takes its requests on the GUI thread;
// a worker hands the start over and waits on its own event loop.
MivFileDataPtr runAndWait(qint32 kind, const MivFileDataPtr& file, const MivFileDataPtr& dest, const QString& destName,
                          bool recursive, const QString& operationName, bool keepsAttributes = false,
                          QStringList* unpackedTops = nullptr, bool tellsLeftOut = true)
{
    if (!file || !dest)
        return nullptr;
    if (refusedOnMainThread("copy"))
        return nullptr;
    const auto waiter = std::make_shared<LocalActionHandler>();
    if (!operationName.isNull())
        waiter->setOperationName(operationName);
    waiter->setKeepsAttributes(keepsAttributes);
    waiter->setTellsLeftOut(tellsLeftOut);
    bool started = false;
    MivExec::runOnMainThread([&] {
        // The window's windowless entry is this very call; going to the
        // controller directly also tells whether a report will ever come.
        started = MivOperationsController::instance().executeOperation(kind, nullptr, {file}, file->parent(), dest,
                                                                         destName, waiter, waiter, recursive, nullptr,
                                                                         nullptr);
    });
    if (!started)
        return nullptr;
    const auto loop = plat::EventLoop::current();
    while (!waiter->complete()) {
        loop->runUntil([&] { return waiter->complete(); }, plat::EventLoop::Clock::now() + kWaitStep);
        if (MivExec::hasCancelledOperation())
            waiter->cancel();
    }
    if (waiter->failed())
        return nullptr;
    if (unpackedTops)
        *unpackedTops = waiter->unpackedTops();
    return waiter->getResult();
}

QString sha256(const MivFileDataPtr& item)
{
    return item ? MivFileUtils::calculateChecksumType(3, item, nullptr) : QString();
}

// The copier tells the user of a failed upload but not its caller: the
// remote file is read back to know whether it holds what was sent.
QString confirmedChecksum(const MivFileDataPtr& remote, const QString& sent)
{
    if (!remote || sent.isNull())
        return QString();
    remote->refresh();
    return sha256(remote) == sent ? sent : QString();
}

bool takesCopies(const MivFileDataPtr& folder)
{
    const auto* copyFolder = dynamic_cast<const IMivCopyFile*>(folder.get());
    return copyFolder && copyFolder->copyAllowed();
}

// The folder the remote item's address names, made as going up makes a
// parent: by the item factory from the URL, told by the item of the
// connection and descriptor they share.
MivFileDataPtr folderOfAddress(const MivFileDataPtr& remote)
{
    auto* item = dynamic_cast<MivRemoteFileData*>(remote.get());
    if (!item)
        return nullptr;
    QUrl url = item->fileURL();
    const QString path = plat::PathString::strippingTrailingSlashes(url.path(QUrl::FullyEncoded));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path.size() <= 1)
        return nullptr;
    url.setPath(path.left(slash + 1), QUrl::TolerantMode);
    const MivFileDataPtr folder = MivFileDataManager::makeFreshInstanceForURL(url, false);
    if (!folder)
        return nullptr;
    item->updateParentData(folder);
    folder->refresh();
    return folder;
}

// The folder a remote file is written back into. An entry at the top of
// what opened a server names that as its parent, for going up: a network
// place, which stands for the server's root, or the Network root for a
// server opened by its address, which holds no files; that entry is written
// back into the folder its address names. Null when no folder takes copies:
// renaming there would look for free names in the wrong place and could
// replace another file.
MivFileDataPtr writeBackFolder(const MivFileDataPtr& remote)
{
    MivFileDataPtr parent = remote->parent();
    if (!parent)
        return nullptr;
    if (auto* place = dynamic_cast<IMivRootFile*>(parent.get())) {
        if (MivFileDataPtr root = place->rootFile())
            parent = std::move(root);
    }
    if (takesCopies(parent))
        return parent;
    MivFileDataPtr folder = folderOfAddress(remote);
    return takesCopies(folder) ? folder : nullptr;
}

bool isLocalItem(const MivFileDataPtr& file)
{
    const auto* url = dynamic_cast<const MivUrlFileData*>(file.get());
    return url && url->realURL().isLocalFile();
}

} // namespace

MivFileDataPtr MivFileManager::copyFile(const MivFileDataPtr& file, const MivFileDataPtr& dest, const QString& name,
                                        bool recursive, const QString& operationName)
{
    const MivFileDataPtr result =
        runAndWait(MivOperationsController::Copy, file, dest, name, recursive, operationName);
    MIV_LOG_DEBUG(QStringLiteral("Copied file: %1").arg(result ? result->description() : QStringLiteral("(null)")));
    return result;
}

MivFileDataPtr MivFileManager::localFileFor(const MivFileDataPtr& file, bool recursive)
{
    if (!file)
        return nullptr;
    if (isLocalItem(file))
        return file;
    if (refusedOnMainThread("local copy"))
        return nullptr;
    if (file->size() > kLocalCopyQuestionSize) {
        const int answer = MivAlertUtils::runYesNoAlertWithMessage(
            tr("Do you really want to show / edit remote file with size exceeded 10MB ?"),
            tr("Remote file before editing will be copied to local volume."), QString());
        if (answer != 1 && answer != 1000)
            throw MivRemoteFileTooLargeException();
    }
    const QString folder = MivFileUtils::createLocalTempDir();
    if (folder.isNull())
        return nullptr;
    const MivFileDataPtr folderItem = MivFileDataManager::makeFreshInstanceForString(folder, false);
    MIV_LOG_DEBUG(QStringLiteral("Local path: %1 for %2")
                      .arg(MivOperationText::loggablePath(folder), file->description()));
    // Only to be viewed or edited: what an archive's entry would leave out
    // is told where it is unpacked, not here.
    const MivFileDataPtr copy = runAndWait(MivOperationsController::Copy, file, folderItem, QString(), recursive,
                                           tr("Make local copy of remote file"), false, nullptr, false);
    // Previews, views and edits alike: the copy goes at quit.
    MivLocalCopies::add(folder, copy ? copy->realPath() : QString());
    MIV_LOG_DEBUG(QStringLiteral("Copy to local file completed - local file: %1")
                      .arg(copy ? copy->description() : QStringLiteral("(null)")));
    return copy;
}

MivFileDataPtr MivFileManager::safeLocalFileFor(const MivFileDataPtr& file, bool recursive)
{
    try {
        return localFileFor(file, recursive);
    } catch (const std::exception& e) {
        MIV_LOG_ERROR(QStringLiteral("error getting local file for '%1': %2")
                          .arg(file ? MivOperationText::loggablePath(file->realPath()) : QString(),
                               QString::fromUtf8(e.what())));
        return nullptr;
    }
}

QString MivFileManager::validTemporaryFileNameFor(const QString& name, const QString& format,
                                                  const MivFileDataPtr& parent)
{
    if (name.isEmpty() || !parent)
        return QString();
    QString candidate = format.arg(name);
    for (;;) {
        const MivFileDataPtr child = parent->createChild(candidate, false);
        if (!child || !child->exists())
            return candidate;
        candidate = format.arg(candidate);
    }
}

MivFileDataPtr MivFileManager::synchronizeRemoteFile(const MivFileDataPtr& remote, const QUrl& localURL, bool remove,
                                                     bool save)
{
    return synchronizeRemoteFile(remote, localURL, remove, save, static_cast<QString*>(nullptr));
}

std::shared_ptr<plat::Operation> MivFileManager::copyFile(const MivFileDataPtr& file, const MivFileDataPtr& dest,
                                                          const QString& name, bool recursive,
                                                          const QString& operationName, Completion done)
{
    return runOnWorker([=] { return copyFile(file, dest, name, recursive, operationName); }, std::move(done));
}

std::shared_ptr<plat::Operation> MivFileManager::localFileFor(const MivFileDataPtr& file, bool recursive,
                                                              Completion done)
{
    return runOnWorker([=] { return safeLocalFileFor(file, recursive); }, std::move(done));
}

std::shared_ptr<plat::Operation> MivFileManager::synchronizeRemoteFile(const MivFileDataPtr& remote,
                                                                       const QUrl& localURL, bool remove, bool save,
                                                                       Completion done)
{
    return runOnWorker([=] { return synchronizeRemoteFile(remote, localURL, remove, save); }, std::move(done));
}

MivFileDataPtr MivFileManager::synchronizeRemoteFile(const MivFileDataPtr& remote, const QUrl& localURL, bool remove,
                                                     bool save, QString* savedChecksum)
{
    if (savedChecksum)
        *savedChecksum = QString();
    if (!remote || localURL.isEmpty())
        return remote;
    if (save && refusedOnMainThread("write-back"))
        return remote;
    const MivFileDataPtr local = MivFileDataManager::makeFreshInstanceForURL(localURL, true);
    MivFileDataPtr result = remote;
    if (save && local) {
        try {
            const QString name = remote->name();
            // The folder the file was seen in, taken before the old version's
            // item is renamed (which may hang it under its real folder): a
            // network place lists its server's folder without being that
            // folder's item, and only the place's views show the file.
            const MivFileDataPtr shownIn = remote->parent();
            const MivFileDataPtr parent = writeBackFolder(remote);
            if (!parent && remote->parent()) {
                MivErrorPresenter::presentError(MivErrorPresenter::makeFileOperationErrorWithCode(
                    -34, tr("Cannot write '%1' back: its folder on the server takes no files").arg(name)));
            }
            if (parent) {
                // What is sent, taken before: the copy may change meanwhile.
                const QString sent = savedChecksum ? sha256(local) : QString();
                if (remote->shouldRename()) {
                    result = synchronizeWithRenameFile(remote, local, name, parent);
                } else {
                    const MivFileDataPtr copy =
                        copyFile(local, parent, name, true, tr("Synchronization of remote file"));
                    if (copy) {
                        copy->setPosix(remote->posix());
                        result = copy;
                    }
                }
                if (savedChecksum && result)
                    *savedChecksum = confirmedChecksum(result, sent);
                MivExec::runOnMainThreadAsync([parent, shownIn, result] {
                    parent->refreshContextView(result);
                    // The views of the folder the file was seen in list it
                    // again, under its name.
                    if (shownIn && shownIn != parent)
                        shownIn->refreshContextView(result);
                });
            }
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Exception while handling synchronization remote file: %1")
                              .arg(QString::fromUtf8(e.what())));
            MivErrorPresenter::presentException(e);
        }
    }
    if (remove && local) {
        if (auto* removable = dynamic_cast<IMivRemovable*>(local.get()))
            removable->remove();
    }
    return result;
}

MivFileDataPtr MivFileManager::synchronizeWithRenameFile(const MivFileDataPtr& remote, const MivFileDataPtr& local,
                                                         const QString& name, const MivFileDataPtr& parent)
{
    MIV_LOG_DEBUG(QStringLiteral("SYNCHRONIZE: Create temporary file ..."));
    const QString tmpName = validTemporaryFileNameFor(name, QStringLiteral("%1_ctp"), parent);
    plat::Error renameError;
    if (tmpName.isNull() || !remote->rename(tmpName, true, &renameError)) {
        MIV_LOG_ERROR(QStringLiteral("Error while handling synchronization remote file: RENAME ERROR OR CREATE TMP "
                                     "NAME ERROR: %1 - %2")
                          .arg(name, renameError.localizedDescription()));
        if (renameError)
            MivErrorPresenter::presentError(renameError);
        return remote;
    }
    MIV_LOG_DEBUG(QStringLiteral("SYNCHRONIZE: Rename file to temporary: %1").arg(tmpName));
    MIV_LOG_DEBUG(QStringLiteral("SYNCHRONIZE: Copy local file to destination with name: %1").arg(name));
    const MivFileDataPtr copy = copyFile(local, parent, name, true, tr("Synchronization of remote file"));
    // The engine's item for the new file may still hold what it read before
    // the upload (no file, size 0): the size compared is the server's now.
    if (copy)
        copy->refresh();
    if (copy && copy->exists()) {
        MIV_LOG_DEBUG(QStringLiteral("SYNCHRONIZE: Update POSIX for file: %1").arg(copy->description()));
        copy->setPosix(remote->posix());
        if (auto* removable = dynamic_cast<IMivRemovable*>(remote.get())) {
            if (copy->size() != local->size()) {
                // A short upload: the old version stays under its temporary
                // name beside the partial file.
                MivErrorPresenter::presentError(MivErrorPresenter::makeFileOperationErrorWithCode(
                    -200, tr("Cannot remove source file because size of target file doesn't equal size of source "
                             "file")));
                return copy;
            }
            if (const plat::Error removeError = removable->remove())
                MIV_LOG_ERROR(QStringLiteral("File remove error: %1").arg(removeError.localizedDescription()));
        }
        return copy;
    }
    plat::Error backError;
    if (!remote->rename(name, true, &backError)) {
        MIV_LOG_ERROR(QStringLiteral("Error while handling synchronization remote file: RENAME ERROR: %1")
                          .arg(backError.localizedDescription()));
        // The old version now stands under the temporary name: the user
        // must learn where it is.
        if (backError)
            MivErrorPresenter::presentError(backError);
    }
    return remote;
}

bool MivFileManager::compressFile(const MivFileDataPtr& file, const MivFileDataPtr& dest, const QString& name)
{
    const auto context = MivContext::context();
    if (context && !context->resolveArchivePluginByExt(name))
        context->plugins();
    const auto plugin = context ? context->resolveArchivePluginByExt(name) : nullptr;
    if (!file || !dest || !plugin || !plugin->compressAllowed())
        return false;
    if (refusedOnMainThread("pack"))
        return false;
    // Refused before the archive is made, so nothing is written.
    if (!plugin->holdsFolders()) {
        if (const plat::Error refused = MivOperationsController::refusedByFlatArchive({file}, name)) {
            MIV_LOG_WARN(refused.localizedDescription());
            MivErrorPresenter::presentAsyncError(refused, false);
            return false;
        }
    }
    // One operation packs into the new root; closing it ends the archive.
    const MivFileDataPtr root = plugin->makeInstanceForParent(dest, name);
    if (!root)
        return false;
    const MivFileDataPtr packed = copyFile(file, root, QString(), true, tr("Pack"));
    root->close();
    MIV_LOG_DEBUG(QStringLiteral("Compression result: %1").arg(packed ? QStringLiteral("YES") : QStringLiteral("NO")));
    return packed != nullptr;
}

MivFileDataPtr MivFileManager::decompressFile(const MivFileDataPtr& file, const MivFileDataPtr& dest)
{
    const auto context = MivContext::context();
    // The plug-ins are loaded on first use.
    if (context && file && !context->resolveArchivePlugin(file))
        context->plugins();
    const auto plugin = context && file ? context->resolveArchivePlugin(file) : nullptr;
    if (!dest || !plugin || !plugin->decompressAllowed())
        return nullptr;
    // Unpacked entries keep their modes (under the umask, without set-id
    // bits) and dates, as the window's unpack gives them: a 0700 folder
    // stays closed to others, a script stays runnable.
    QStringList tops;
    const MivFileDataPtr ran =
        runAndWait(MivOperationsController::Decompress, file, dest, QString(), true, tr("Unpack"), true, &tops);
    if (!ran)
        return nullptr;
    // An unpacking in one pass names what it made; otherwise the archive's
    // top entries are what was copied.
    const MivFileDataPtr root = tops.isEmpty() ? plugin->goInside(file) : nullptr;
    if (root) {
        for (const MivFileDataPtr& entry : root->listElements(true, nullptr, nullptr))
            tops.append(entry->name());
        root->close();
    }
    const QString top = tops.size() == 1 ? tops.first() : plat::PathString::deletingPathExtension(file->name());
    auto result = MivFileDataManager::makeFreshInstanceForString(
        plat::PathString::appendingPathComponent(dest->realPath(), top), true);
    return result && result->exists() ? result : nullptr;
}
