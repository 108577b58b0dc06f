/*
 * Turns a view or edit request into a started program or an open document window. A request goes
 * from the GUI thread to a worker queue, which obtains a local file and inspects it, then back to
 * the GUI thread, which tries the external program first and the built-in document second. The
 * file and its origin travel as a local and remote pair; a null remote means there is nothing to
 * watch.
 */
#include "app/window/MivFileOpenController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivTaskLaunchException.h"
#include "FileData/MivUrlFileData.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivRemoteFileTooLargeException.h"
#include "app/settings/MivContext.h"
#include "app/window/MivRemoteEditSynchronizer.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

constexpr qint64 kMissingApplication = -14;

QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QUrl realUrlOf(const MivFileDataPtr& item)
{
    if (const auto* url = dynamic_cast<const MivUrlFileData*>(item.get()))
        return url->realURL();
    return plat::Path::toFileQUrl(item->realPath());
}

} // namespace

// One serial queue serves all openings of this controller, so a slow copy holds back the ones
// requested after it.
MivFileOpenController::MivFileOpenController(QObject* parent)
    : QObject(parent), m_synchronizer(MivRemoteEditSynchronizer::create()),
      m_queue(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.file-opener"))
{
}

MivFileOpenController::~MivFileOpenController() = default;

void MivFileOpenController::shutdown()
{
    m_synchronizer->shutdown();
}

void MivFileOpenController::openFile(const MivFileDataPtr& item, qint32 operation, std::function<void()> done)
{
    const bool edit = operation == MivFileDataOpener::kOperationEdit;
    MIV_LOG_INFO(QStringLiteral("[MivWinController] [openFile] Open file: %1 for operation: %2")
                     .arg(item ? item->description() : QStringLiteral("(null)"),
                          edit ? QStringLiteral("EDIT") : QStringLiteral("VIEW")));
    // An edit request for an item that can be read but not written is not refused: editAllowed is
    // false, and the file opens for viewing, with the viewing program chosen.
    const bool editAllowed = edit && item && item->writable();
    const bool refused = !item || !item->readable();
    MIV_LOG_INFO(QStringLiteral("[MivWinController] [openFile] Flags view: %1, edit: %2")
                     .arg(yesNo(!refused), yesNo(editAllowed)));
    if (refused) {
        // Here done runs before openFile returns; on the path below it runs later, from the posted
        // GUI-thread step. Callers must cope with both.
        if (done)
            done();
        return;
    }
    // Raised before the job is queued and lowered in the GUI-thread step, so the count needs no
    // lock and includes jobs still waiting their turn.
    ++m_pending;
    // The controller may be destroyed while the worker copies. The worker just passes this pointer
    // along; it is tested on the GUI thread, where done still runs even if the controller is gone.
    const QPointer<MivFileOpenController> self(this);
    // Connecting and copying may take long: a worker does them, and the
    // size question comes to the GUI thread while it waits.
    MivExec::runAsync(
        [self, item, editAllowed, done] {
            // Stays null when activation fails, the user declines or the copy throws; the
            // GUI-thread step then opens nothing, but still lowers the count and calls done.
            MivFileDataPtr local;
            try {
                if (item->activate())
                    local = MivFileManager::localFileFor(item, false);
            } catch (const MivRemoteFileTooLargeException&) {
                // Declined by the user: nothing opens.
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(QStringLiteral("Local copy of %1 failed: %2")
                                  .arg(item->description(), QString::fromUtf8(e.what())));
            }
            MIV_LOG_INFO(QStringLiteral("[MivWinController] [openFile] local file copy: %1")
                             .arg(local ? local->description() : QStringLiteral("(null)")));
            // Looked at here, never on the GUI thread: a named pipe or a
            // device handed to a viewer would wait or read without end.
            std::optional<plat::Error> refusal = local ? MivFileUtils::contentRefusal(local->realPath()) : std::nullopt;
            MivExec::runOnMainThreadAsync([self, item, local, editAllowed, done, refusal = std::move(refusal)] {
                if (self) {
                    --self->m_pending;
                    if (refusal) {
                        MivErrorPresenter::presentError(*refusal);
                    } else if (local) {
                        // The same pointer coming back means the item was local already, so
                        // nothing is to be watched. Any other pointer is a copy, and the item goes
                        // along as its remote origin.
                        const MivFileDataPtr remote = local == item ? nullptr : item;
                        if (!self->doOpenInExtApp(local, remote, editAllowed))
                            self->doOpenInBuiltInEditor(local, remote, editAllowed);
                    }
                }
                if (done)
                    done();
            });
        },
        m_queue);
}

QString MivFileOpenController::applicationForExtension(const QVariant& table, const QString& extension, bool forEdit)
{
    // A name without an extension matches no row, not even one whose list
    // is empty or ends in a comma.
    if (extension.isEmpty())
        return QString();
    const QString wanted = extension.toLower();
    const QString flagKey = forEdit ? QStringLiteral("editEnabled") : QStringLiteral("viewEnabled");
    for (const QVariant& entryValue : table.toList()) {
        const QVariantMap entry = entryValue.toMap();
        const QVariant exts = entry.value(QStringLiteral("exts"));
        if (!exts.isValid())
            continue;
        const QVariant flag = entry.value(flagKey);
        // The flag must convert to 1: true and the text "1" do, while the text "true" converts to
        // 0 and the row is skipped.
        if (!flag.isValid() || flag.toLongLong() != 1)
            continue;
        // With "TXT,md" both txt and MD match; with "txt, md" the second part is " md", so md does
        // not. The first match ends the search even when its appPath is empty, which
        // extAppForExtension treats as no entry.
        if (exts.toString().toLower().split(QLatin1Char(',')).contains(wanted))
            return entry.value(QStringLiteral("appPath")).toString();
    }
    return QString();
}

QString MivFileOpenController::extAppForExtension(const QString& extension, bool forEdit)
{
    const auto context = MivContext::context();
    if (!context)
        return QString();
    const QString app = applicationForExtension(context->extEditors(), extension, forEdit);
    if (!app.isEmpty()) {
        if (fileExists(app))
            return app;
        // The alert does not end the search: control falls through to the general program below.
        MIV_LOG_WARN(QStringLiteral("External EDITOR APP doesn't exist at path: %1").arg(app));
        MivErrorPresenter::presentErrorWithCode(
            kMissingApplication,
            tr("Application selected to edit files with extension '%1' doesn't exist at configured path: %2")
                .arg(extension, app));
    }
    // The general program is not looked for: a missing one fails to start
    // and the built-in editor opens.
    if (forEdit)
        return context->extEditorOption() == 1 && !context->extEditorPath().isEmpty() ? context->extEditorPath()
                                                                                        : QString();
    return context->extViewOption() == 1 && !context->extViewPath().isEmpty() ? context->extViewPath() : QString();
}

bool MivFileOpenController::openInExtApp(const QString& path, const QString& app)
{
    MIV_LOG_INFO(QStringLiteral("[MivWinController] Open In Ext Application: %1").arg(app));
    const QStringList params{path};
    try {
        // A null task and a launch exception both become false, which makes openFile turn to the
        // built-in editor.
        return MivExec::executeTaskWithLaunchPath(app, &params, 0) != nullptr;
    } catch (const MivTaskLaunchException& e) {
        MIV_LOG_WARN(QStringLiteral("Cannot start %1: %2").arg(app, QString::fromUtf8(e.what())));
        return false;
    }
}

bool MivFileOpenController::doOpenInExtApp(const MivFileDataPtr& local, const MivFileDataPtr& remote, bool forEdit)
{
    const QString app = extAppForExtension(local->extension(), forEdit);
    if (app.isEmpty())
        return false;
    if (!openInExtApp(local->realPath(), app))
        return false;
    // Registered after the start succeeded: a failed start leaves no watch behind, and the
    // built-in editor that follows registers its own.
    if (remote) {
        MIV_LOG_INFO(QStringLiteral("Register watcher for opening remote file in external application: %1")
                         .arg(remote->description()));
        m_synchronizer->registerWatched(remote, local);
    }
    return true;
}

void MivFileOpenController::doOpenInBuiltInEditor(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                                  bool forEdit)
{
    // Editing loads the whole file: a large one only once the user agrees.
    if (forEdit && !MivFileContentController::confirmLoadingForEditing(local->realPath()))
        return;
    plat::Error error;
    std::unique_ptr<MivFileContentController> document = MivFileContentController::create(
        realUrlOf(local), local->utiType(), &error,
        forEdit ? MivFileContentController::Purpose::Editing : MivFileContentController::Purpose::Viewing);
    if (!document) {
        MivErrorPresenter::presentError(error);
        return;
    }
    // The watch depends on the remote origin alone, so a copy opened for viewing is watched too.
    if (remote) {
        MIV_LOG_INFO(QStringLiteral("Register watcher for opening remote file in built-in editor: %1")
                         .arg(remote->description()));
        m_synchronizer->registerWatched(remote, local);
    }
    document->setViewEditable(forEdit);
    // A remote file's copy is saved where it is watched, never elsewhere.
    document->setSaveAsEnabled(!remote);
    // Taken before the move below, which empties the unique pointer. The window is shown in a
    // later GUI-thread step, and the document may have been closed and deleted by then.
    const QPointer<MivFileContentController> shown(document.get());
    MivDocumentController::sharedDocumentController().addDocument(std::move(document));
    MivExec::runAsyncOnMainThread([shown] {
        if (shown)
            shown->showWindows();
    });
}
