/*
 * Puts a name conflict of an operation to the user as a sheet and carries the answer back.
 * Questions enter through showAlertSheetForWindow() or askAndWait(); both go to the GUI thread and
 * call present(), which fills the controls and stores the one pending request. A button records
 * its choice and ends the sheet. didEndAlertSheet() then takes the request, passes the choice to
 * the handler or to executeOperation(), and releases the waiter last, so a blocked worker resumes
 * only after that. Apart from the waiter, which has its own mutex, the dialog's state has no lock
 * and belongs to the GUI thread.
 */
#include "app/operations/MivOverwriteActionWindowController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "app/operations/MivOperationText.h"
#include "app/shell/MivApplication.h"
#include "platform/Log.h"
#include "platform/Wait.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using MivOperationText::loggablePath;

namespace {

QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }

// Gives empty text for a missing item and for an invalid date, so the label stays blank instead of
// showing a made-up time.
QString dateText(const MivFileDataPtr& item)
{
    if (!item)
        return QString();
    const QDateTime date = item->modificationDate();
    return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

// A folder gets a blank size, while a missing item is shown as 0. A negative size is raised to 0
// as well, so -1 is shown as 0.
QString sizeText(const MivFileDataPtr& item)
{
    if (item && item->isFolder())
        return QString();
    return QLocale().toString(item ? std::max<qint64>(item->size(), 0) : 0);
}

} // namespace

// Only the first release counts; a later one neither changes the answer nor wakes anybody. The
// flag is set under the mutex, so a worker that has not started to wait yet still finds it.
void MivOverwriteActionWindowController::Waiter::release(std::optional<Answer> value)
{
    plat::MutexLock lock(mutex);
    if (done)
        return;
    answer = value;
    done = true;
    answered.notify_all();
}

// Waits for the done flag and not for an answer, because a cancelled question ends with the flag
// set and no answer. Checking the flag also covers a release that came before the wait and a
// wake-up without a cause.
std::optional<MivOverwriteActionWindowController::Answer> MivOverwriteActionWindowController::Waiter::wait()
{
    plat::MutexLock lock(mutex);
    plat::waitUntil(lock.uniqueLock(), answered, [this]() MIV_REQUIRES(mutex) { return done; });
    return answer;
}

MivOverwriteActionWindowController::MivOverwriteActionWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivOverwriteActionWindowController::~MivOverwriteActionWindowController()
{
    // A dialog that goes while it asks drops its sheet without an ending: a
    // worker waiting for it must not wait for ever.
    if (m_request && m_request->waiter)
        m_request->waiter->release(std::nullopt);
}

// The labels and the merge and overwrite buttons are kept in members because updateControls() sets
// them anew for each conflict. Rename, Skip and Cancel fit every conflict and stay enabled, so
// local variables are enough for them.
void MivOverwriteActionWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Item Already Exists"));
    auto* layout = new QVBoxLayout(window);
    auto* message = new QLabel(tr("An item with the same name already exists at the destination."), window);
    message->setWordWrap(true);
    layout->addWidget(message);

    auto* grid = new QGridLayout;
    const auto makeLabel = [window](const char* name) {
        auto* label = new QLabel(window);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_srcNameLabel = makeLabel("srcNameLabel");
    m_srcModLabel = makeLabel("srcModLabel");
    m_srcSizeLabel = makeLabel("srcSizeLabel");
    m_destNameLabel = makeLabel("destNameLabel");
    m_destModLabel = makeLabel("destModLabel");
    m_destSizeLabel = makeLabel("destSizeLabel");
    grid->addWidget(new QLabel(tr("Source:"), window), 0, 0);
    grid->addWidget(m_srcNameLabel, 0, 1, 1, 2);
    grid->addWidget(m_srcModLabel, 1, 1);
    grid->addWidget(m_srcSizeLabel, 1, 2);
    grid->addWidget(new QLabel(tr("Destination:"), window), 2, 0);
    grid->addWidget(m_destNameLabel, 2, 1, 1, 2);
    grid->addWidget(m_destModLabel, 3, 1);
    grid->addWidget(m_destSizeLabel, 3, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    const auto makeButton = [window](const QString& title, const char* name, void (MivOverwriteActionWindowController::*action)(),
                                     MivOverwriteActionWindowController* self) {
        auto* button = new QPushButton(title, window);
        button->setObjectName(QLatin1String(name));
        // In a QDialog an auto-default button takes over the Enter key when it gets the focus.
        // With that turned off, Enter stays with Skip, the default button, which replaces nothing.
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, self, action);
        return button;
    };
    auto* single = new QHBoxLayout;
    auto* all = new QHBoxLayout;
    m_mergeButton = makeButton(tr("Merge"), "mergeButton", &MivOverwriteActionWindowController::doMerge, this);
    m_overwriteButton =
        makeButton(tr("Overwrite"), "overwriteButton", &MivOverwriteActionWindowController::doOverWrite, this);
    auto* rename = makeButton(tr("Rename"), "renameButton", &MivOverwriteActionWindowController::doRename, this);
    auto* skip = makeButton(tr("Skip"), "skipButton", &MivOverwriteActionWindowController::doSkip, this);
    skip->setDefault(true);
    m_mergeAllButton =
        makeButton(tr("Merge All"), "mergeAllButton", &MivOverwriteActionWindowController::doMergeAll, this);
    m_overwriteAllButton =
        makeButton(tr("Overwrite All"), "overwriteAllButton", &MivOverwriteActionWindowController::doOverwriteAll, this);
    auto* renameAll =
        makeButton(tr("Rename All"), "renameAllButton", &MivOverwriteActionWindowController::doRenameAll, this);
    auto* skipAll = makeButton(tr("Skip All"), "skipAllButton", &MivOverwriteActionWindowController::doSkipAll, this);
    for (QPushButton* button : {m_mergeButton, m_overwriteButton, rename, skip})
        single->addWidget(button);
    for (QPushButton* button : {m_mergeAllButton, m_overwriteAllButton, renameAll, skipAll})
        all->addWidget(button);
    layout->addLayout(single);
    layout->addLayout(all);
    auto* cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    cancelRow->addWidget(makeButton(tr("Cancel"), "cancelButton", &MivOverwriteActionWindowController::doCancel, this));
    layout->addLayout(cancelRow);
}

// --- Asking ------------------------------------------------------------------

void MivOverwriteActionWindowController::showAlertSheetForWindow(QWidget* owner,
                                                                 const std::shared_ptr<MivFileOperationData>& operation,
                                                                 const QString& path, bool modal, AnswerHandler handler,
                                                                 const MivFileDataPtr& destination)
{
    MIV_LOG_DEBUG(QStringLiteral("Showing the overwrite alert window: %1").arg(loggablePath(path)));
    // A modal question from the GUI thread gets no waiter: blocking here would stop the very
    // thread that has to run the sheet, and the sheet could never end.
    const bool wait = modal && !MivExec::isMainThread();
    const auto waiter = wait ? std::make_shared<Waiter>() : nullptr;
    bool shown = false;
    // The worker waits here only for the GUI thread to fill and present the
    // sheet, which never waits on a worker.
    MivExec::runOnMainThread([&] { shown = present(owner, operation, path, std::move(handler), waiter, destination); });
    // When nothing was shown, no sheet will ever end and release the waiter, so waiting would hang
    // the worker.
    if (!shown || !waiter)
        return;
    // The returned answer is not needed. By the time the waiter is released, didEndAlertSheet()
    // has handed the answer on, applied it or cancelled the operation.
    waiter->wait();
    MIV_LOG_DEBUG(QStringLiteral("Wait lock released for operation on path: %1").arg(loggablePath(path)));
}

// Must be called from a worker. Unlike showAlertSheetForWindow() it waits without looking at the
// thread, and the GUI thread has to stay free for the sheet. An empty result stands for a null
// operation, a question that could not be shown and a sheet that ended without an answer alike.
std::optional<MivOverwriteActionWindowController::Answer> MivOverwriteActionWindowController::askAndWait(
    const std::shared_ptr<MivFileOperationData>& operation, const QString& path)
{
    if (!operation)
        return std::nullopt;
    const auto waiter = std::make_shared<Waiter>();
    bool shown = false;
    MivExec::runOnMainThread([&] {
        QWidget* owner = nullptr;
        if (const auto view = operation->viewContext())
            owner = view->overwriteAlertWindow();
        if (!owner)
            owner = MivApplication::mainWindow();
        if (!owner)
            return;
        // One dialog per question: the owner keeps it until its sheet ended.
        auto* dialog = new MivOverwriteActionWindowController(owner);
        dialog->setDeleteWhenAnswered(true);
        // The asking worker applies the answer itself.
        shown = dialog->present(
            owner, operation, path,
            [](const std::shared_ptr<MivFileOperationData>&, const QString&, qint64, bool, bool) {}, waiter);
        // A dialog that was not shown never reaches didEndAlertSheet(), where it would delete
        // itself, so it has to be removed here.
        if (!shown)
            dialog->deleteLater();
    });
    if (!shown) {
        MIV_LOG_INFO(QStringLiteral("No window to ask about %1").arg(loggablePath(path)));
        return std::nullopt;
    }
    std::optional<Answer> answer = waiter->wait();
    MIV_LOG_DEBUG(QStringLiteral("Wait lock released for operation on path: %1").arg(loggablePath(path)));
    return answer;
}

// Overwrite, skip and rename already carry the record's option codes and pass unchanged: Skip All
// is {4, false, true} before and after. Merge has to be translated, because its status 1 means
// "ask" as an option of the record; Merge All goes from {1, true, true} to {kOptionOverwrite,
// true, true}.
MivFileOperationProcessor::OverwriteAnswer MivOverwriteActionWindowController::engineAnswer(const Answer& answer)
{
    // A merge goes on as an overwrite that merges: the walk merges a folder
    // into a folder and, for this answer, replaces nothing else.
    const qint64 option = answer.status == kStatusMerge ? MivFileOperationData::kOptionOverwrite : answer.status;
    return {option, answer.merge, answer.forAll};
}

std::optional<MivFileOperationProcessor::OverwriteAnswer> MivOverwriteActionWindowController::askEngine(
    const std::shared_ptr<MivFileOperationData>& operation, const QString& path)
{
    const std::optional<Answer> answer = askAndWait(operation, path);
    if (!answer)
        return std::nullopt;
    return engineAnswer(*answer);
}

// On false nothing has been stored: the handler will not be called and the waiter will not be
// released, so the caller must not wait.
bool MivOverwriteActionWindowController::present(QWidget* owner, const std::shared_ptr<MivFileOperationData>& operation,
                                                 const QString& path, AnswerHandler handler,
                                                 const std::shared_ptr<Waiter>& waiter, const MivFileDataPtr& given)
{
    // The window must exist before updateControls() runs, since the labels and buttons it writes
    // to are created in loadWindow().
    if (!owner || !operation || !window())
        return false;
    // Replacing a pending request would lose its handler and leave its worker waiting with nobody
    // to release it, so the second question is refused.
    if (m_request) {
        MIV_LOG_WARN(QStringLiteral("The overwrite dialog already asks; %1 is not asked").arg(loggablePath(path)));
        return false;
    }
    // A reused dialog must not carry over the last choice, such as an earlier Overwrite All. Until
    // a button is pressed the state reads as a plain skip of one item.
    m_status = kStatusSkip;
    m_forAll = false;
    m_merge = false;

    QString sourcePath;
    QString destinationPath;
    const MivFileDataPtr source = sourceForOperation(operation, &sourcePath);
    const MivFileDataPtr destination = destinationForOperation(operation, &destinationPath, given);
    const int kind = operation->operation();
    updateControls(source, sourcePath, destination, destinationPath,
                   kind == MivFileOperationData::kCopy || kind == MivFileOperationData::kMove);

    // The request is stored before the sheet opens, because answer() and didEndAlertSheet() do
    // nothing without one. Whether the source is a folder is settled here too, for
    // executeOperation() to use after the sheet has ended.
    m_request = std::make_unique<Request>(Request{operation, path, source && source->isFolder(), std::move(handler), waiter});
    // The sheet's callback may come after the dialog is gone; the guarded pointer is null then and
    // the call is dropped.
    QPointer<MivOverwriteActionWindowController> self(this);
    showModalSheetForWindow(owner, [self](int response) {
        if (self)
            self->didEndAlertSheet(response);
    });
    return true;
}

// Starts with the record's source and lets the processor's current source, if there is one,
// replace both the item and the path, so that the two always belong together. The operation must
// not be null; present() has checked that.
MivFileDataPtr MivOverwriteActionWindowController::sourceForOperation(
    const std::shared_ptr<MivFileOperationData>& operation, QString* sourcePath)
{
    QString path = operation->sourcePath();
    MivFileDataPtr item = operation->currentSource();
    MIV_LOG_DEBUG(QStringLiteral("Operation current source: %1, source path: %2")
                      .arg(item ? loggablePath(item->sourcePath()) : QString(), loggablePath(path)));
    // A missing processor, or one of another type, makes the cast null, and the record's own
    // source stands.
    if (const auto processor = std::dynamic_pointer_cast<MivFileOperationProcessor>(operation->processor())) {
        if (const MivFileDataPtr current = processor->currentSource()) {
            MIV_LOG_DEBUG(QStringLiteral("Operation processor current source: %1").arg(loggablePath(current->sourcePath())));
            item = current;
            path = current->sourcePath();
        }
    }
    // For an unpack the shown path is the item's pathKey(), whether the item came from the record
    // or from the processor.
    if (operation->operation() == MivFileOperationData::kDecompress && item)
        path = item->pathKey();
    MIV_LOG_DEBUG(QStringLiteral("--> SOURCE FOR OPERATION: %1").arg(loggablePath(path)));
    if (sourcePath)
        *sourcePath = path;
    return item;
}

MivFileDataPtr MivOverwriteActionWindowController::destinationForOperation(
    const std::shared_ptr<MivFileOperationData>& operation, QString* destinationPath, const MivFileDataPtr& given)
{
    MivFileDataPtr item = given ? given : operation->overwriteDestCtx();
    QString path;
    if (item) {
        // Refreshed before the labels are filled, so the date and size the user decides by are not
        // those of an earlier look at the item.
        item->refresh();
        path = item->sourcePath();
    } else {
        // Without an item there is only a path to show. updateControls() then gets a null
        // destination, which turns the merge buttons off and leaves the overwrite buttons on.
        path = operation->destPathBySourceComponent();
    }
    if (destinationPath)
        *destinationPath = path;
    return item;
}

void MivOverwriteActionWindowController::updateControls(const MivFileDataPtr& source, const QString& sourcePath,
                                                        const MivFileDataPtr& destination,
                                                        const QString& destinationPath, bool isCopyMoveOper)
{
    m_destNameLabel->setText(destinationPath);
    m_srcNameLabel->setText(sourcePath);
    m_srcModLabel->setText(dateText(source));
    m_destModLabel->setText(dateText(destination));
    m_srcSizeLabel->setText(sizeText(source));
    m_destSizeLabel->setText(sizeText(destination));

    // Merging needs a folder on both sides. A file against a folder, or a missing item on either
    // side, leaves both merge buttons disabled.
    const bool merge = source && destination && source->folder() && destination->folder();
    MIV_LOG_DEBUG(QStringLiteral("Overwrite dialog merge option enabled: %1").arg(yesNo(merge)));
    m_mergeButton->setEnabled(merge);
    m_mergeAllButton->setEnabled(merge);

    bool overwrite = true;
    bool overwriteAll = true;
    // For a copy or move, two different items of one folder keep Overwrite but lose Overwrite All,
    // an item set against itself loses Overwrite, and items from different folders keep both. An
    // unknown item or parent never disables a button. Other kinds, such as an unpack, skip these
    // checks and keep both buttons.
    if (isCopyMoveOper) {
        // Overwriting an item with itself would lose it; inside one folder
        // every later conflict would be the same folder's.
        overwrite = !(source && destination && source->isEqual(destination.get()));
        const MivFileDataPtr sourceParent = source ? source->parent() : nullptr;
        const MivFileDataPtr destinationParent = destination ? destination->parent() : nullptr;
        overwriteAll = !(sourceParent && destinationParent && sourceParent->isEqual(destinationParent.get()));
    }
    m_overwriteButton->setEnabled(overwrite);
    m_overwriteAllButton->setEnabled(overwriteAll);
}

// --- Answering ---------------------------------------------------------------

void MivOverwriteActionWindowController::answer(qint64 status, bool merge, bool forAll)
{
    // A button action that arrives while no question is open is ignored, so it cannot end a sheet
    // that is not there.
    if (!m_request)
        return;
    // The choice has to be in the members before the sheet is ended, because didEndAlertSheet()
    // reads it from there.
    m_status = status;
    m_merge = merge;
    m_forAll = forAll;
    stopModal();
}

void MivOverwriteActionWindowController::doMerge() { answer(kStatusMerge, true, false); }
void MivOverwriteActionWindowController::doMergeAll() { answer(kStatusMerge, true, true); }
void MivOverwriteActionWindowController::doOverWrite() { answer(kStatusOverwrite, false, false); }
void MivOverwriteActionWindowController::doOverwriteAll() { answer(kStatusOverwrite, false, true); }
void MivOverwriteActionWindowController::doRename() { answer(kStatusRename, false, false); }
void MivOverwriteActionWindowController::doRenameAll() { answer(kStatusRename, false, true); }
void MivOverwriteActionWindowController::doSkip() { answer(kStatusSkip, false, false); }
void MivOverwriteActionWindowController::doSkipAll() { answer(kStatusSkip, false, true); }
// Records no choice. The sheet is aborted instead of stopped, which leads didEndAlertSheet() to
// cancel the operation.
void MivOverwriteActionWindowController::doCancel() { abortModal(); }

void MivOverwriteActionWindowController::didEndAlertSheet(int response)
{
    MIV_LOG_DEBUG(QStringLiteral("Result code: %1").arg(response));
    // Taking the request out first frees the dialog, so the handler may already ask the next
    // question on it. It also makes a second ending of the same sheet harmless: it finds no
    // request and returns.
    const std::unique_ptr<Request> request = std::move(m_request);
    if (!request)
        return;
    // Whatever the answer does, a waiting worker goes on.
    std::optional<Answer> given;
    // Copied before the handler runs, since a new question asked from there would reset the
    // members. Any other response leaves the answer empty, and that is what the waiting worker
    // receives.
    if (response == kResponseStop)
        given = Answer{m_status, m_merge, m_forAll};
    // Runs on both ways out below, after the handler, executeOperation() or cancel() has returned,
    // so the worker sees their effect when it wakes. Deletion is deferred with deleteLater()
    // because this method of the dialog is still on the stack.
    const auto release = qScopeGuard([&] {
        if (request->waiter)
            request->waiter->release(given);
        MIV_LOG_DEBUG(QStringLiteral("Alert sheet %1 finished").arg(loggablePath(request->path)));
        // A dialog made for one question goes with it.
        if (m_deleteWhenAnswered)
            deleteLater();
    });
    if (response == kResponseStop) {
        MIV_LOG_DEBUG(QStringLiteral("Overwrite action for: %1").arg(loggablePath(request->path)));
        // An empty handler means that the answer is applied here. askAndWait() therefore passes a
        // handler that does nothing: its worker receives the answer and would otherwise apply it a
        // second time.
        if (request->handler)
            request->handler(request->operation, request->path, m_status, m_merge, m_forAll);
        else
            executeOperation(request->operation, request->path, request->isSrcFolder);
        return;
    }
    // The cancelled record ends itself (and tells its owner); a worker
    // released without an answer finds it cancelled.
    if (request->operation)
        request->operation->cancel();
}

// Applies the chosen status to the record and then carries on with it or skips the source. It
// reads the choice from the dialog's members, so it has to run before another question resets
// them.
void MivOverwriteActionWindowController::executeOperation(const std::shared_ptr<MivFileOperationData>& operation,
                                                          const QString& path, bool isSrcFolder)
{
    if (!operation)
        return;
    // Saved because the cases below overwrite them. With a plain Overwrite, a record that was set
    // to ask goes to overwrite and back to ask; with Overwrite All it stays at overwrite.
    const qint64 option = operation->option();
    const bool mergeFolders = operation->mergeFolders();
    MIV_LOG_DEBUG(QStringLiteral("Execute operation: %1 [overwrite option: %2, merge=%3, option=%4, forAll=%5]")
                      .arg(loggablePath(path))
                      .arg(m_status)
                      .arg(yesNo(m_merge))
                      .arg(option)
                      .arg(yesNo(m_forAll)));
    switch (m_status) {
    case kStatusMerge:
        // The merge flag is only set for a folder source. The record's option stays as it was,
        // unlike in engineAnswer(), which turns a merge into an overwrite.
        if (isSrcFolder)
            operation->setMergeFolders(m_merge);
        operation->execute();
        break;
    case kStatusOverwrite:
        operation->setOption(MivFileOperationData::kOptionOverwrite);
        operation->execute();
        break;
    case kStatusSkip:
        operation->setOption(MivFileOperationData::kOptionSkip);
        // Skip is the one answer that does not call execute(). The source is passed over instead,
        // and the delegate, if there is one, is told from here that the operation is complete.
        operation->skipSource(operation->currentSource(), path);
        if (const auto delegate = operation->asyncDelegate())
            delegate->didAsyncOperationComplete(operation);
        break;
    case kStatusRename:
        operation->setOption(MivFileOperationData::kOptionRename);
        operation->execute();
        break;
    default:
        break;
    }
    // An answer for this conflict only leaves the next one to be asked.
    if (!m_forAll) {
        // Both values go back together, since a merge changes the flag and the other answers
        // change the option. This comes after the switch, so the calls made there start with the
        // chosen values.
        operation->setOption(option);
        operation->setMergeFolders(mergeFolders);
    }
}
