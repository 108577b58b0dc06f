#include "app/operations/MivFileManager.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/shell/MivApplication.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QCoreApplication>

// Renaming one item under a new name, with the question when the name is
// taken. The rename itself runs on the caller's thread (a worker); only the
// question goes to the GUI thread, and its Yes goes back to a worker.

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFileManager", text); }

void reportRenameFailure(const plat::Error& failure, plat::Error* error)
{
    MIV_LOG_ERROR(QStringLiteral("Rename File Error: %1").arg(failure.localizedDescription()));
    if (error)
        plat::Error::assign(error, failure);
    else
        MivErrorPresenter::presentError(failure);
}

// Whether the new name is free for the item: nothing holds it, or what holds
// it is the item itself under another spelling. Comparing the names instead
// let a change of letter case replace a different file on a volume that
// tells case apart.
bool nameIsFree(const MivFileDataPtr& item, const MivFileDataPtr& target)
{
    if (!target || !target->exists())
        return true;
    const auto* local = dynamic_cast<const MivLocalFileData*>(item.get());
    return local && dynamic_cast<const MivLocalFileData*>(target.get()) && local->isSameEntryAtPath(target->sourcePath());
}

// The folder is the item's, looked up once by the caller: an item that
// holds no folder item makes one at every look.
bool renameNow(const MivFileDataPtr& item, const MivFileDataPtr& folder, const QString& name, bool withRefresh,
               plat::Error* error)
{
    plat::Error failure;
    const bool renamed = item->rename(name, withRefresh, &failure);
    if (renamed) {
        if (folder)
            folder->refreshContextView(item);
        return true;
    }
    if (failure.isNull())
        return false;
    reportRenameFailure(failure, error);
    return false;
}

void askToOverwrite(const MivFileDataPtr& item, const QString& name, const QString& folderName, bool withRefresh)
{
    MivExec::runOnMainThreadAsync([item, name, folderName, withRefresh] {
        MivAlert* alert = MivAlertUtils::makeYesNoAlertWithMessage(
            tr("Do you want overwrite file with the same name ?"),
            tr("File with name '%1' already exists in folder '%2'").arg(name, folderName), QString());
        alert->beginSheetModalForWindow(MivApplication::mainWindow(), [alert, item, name, withRefresh](int answer) {
            alert->deleteLater();
            if (answer != MivAlert::kFirstButtonReturn && answer != 1)
                return;
            // The item replaces the entry that holds the name; the file
            // system is never touched on the GUI thread.
            plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([item, name, withRefresh] {
                plat::Error failure;
                if (item->rename(name, withRefresh, &failure)) {
                    if (const MivFileDataPtr folder = item->parent())
                        folder->refreshContextView(item);
                } else if (!failure.isNull()) {
                    MIV_LOG_ERROR(QStringLiteral("(MivFileManager) Error in renameOverwrite: %1")
                                      .arg(failure.localizedDescription()));
                    MivErrorPresenter::presentError(failure);
                }
            });
        });
    });
}

} // namespace

bool MivFileManager::renameFile(const MivFileDataPtr& item, const QString& newName, bool withRefresh, plat::Error* error)
{
    return renameFile(item, newName, withRefresh, error, RenameConflict::Ask);
}

bool MivFileManager::renameFile(const MivFileDataPtr& item, const QString& newName, bool withRefresh,
                                plat::Error* error, RenameConflict conflict)
{
    if (!item)
        return false;
    const QString name = validFileName(newName);
    if (name.isEmpty() && !item->emptyFileNameAllowed()) {
        reportRenameFailure(MivErrorPresenter::makeFileOperationErrorWithCode(-32, tr("Cannot rename file with empty new name")),
                            error);
        return false;
    }
    if (!item->checkNameBeforeRename(name))
        return false;
    const MivFileDataPtr folder = item->parent();
    const MivFileDataPtr target = folder ? folder->createChild(name, item->folder()) : nullptr;
    if (nameIsFree(item, target))
        return renameNow(item, folder, name, withRefresh, error);
    const QString folderName = folder ? folder->name() : QString();
    if (conflict == RenameConflict::Ask && target->renameOverwriteEnabled()) {
        askToOverwrite(item, name, folderName, withRefresh);
        return false;
    }
    reportRenameFailure(MivErrorPresenter::makeFileOperationErrorWithCode(
                            -31, tr("File with name '%1' already exists in folder '%2'").arg(name, folderName)),
                        error);
    return false;
}
