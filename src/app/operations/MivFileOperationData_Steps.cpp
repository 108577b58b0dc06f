// The step side of the operation record: the local file operation of one
// source, the overwrite flags, and the turning of status reports into the
// delegate's progress and error calls.
#include "app/operations/MivFileOperationData.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/MivConflictPolicy.h"
#include "app/operations/MivFileOperationStatusKeys.h"
#include "app/operations/MivItemFailure.h"
#include "app/operations/MivOperationText.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <algorithm>

#include <sys/stat.h>

using MivOperationText::localized;

namespace {

// These are lookup texts for localized(), so they must match the translation entries letter for
// letter. The access text serves both a failure while running (convertStatusError) and a failure
// to start (errorForStatus).
const char* const kAccessDeniedText = "Insufficient access privileges for operation";
const char* const kCancelledText = "Operation cancelled by user";
const char* const kNotFoundText = "Source file not found";

// The record's handle on the local file operation of the current step.
class LocalOperationStep : public IMivOperationStep
{
public:
    // The operation must not be null, since cancel() calls it unchecked. prepareFileOperation
    // creates the step from an operation it has already scheduled.
    explicit LocalOperationStep(std::shared_ptr<plat::LocalFileOperation> operation)
        : m_operation(std::move(operation))
    {
    }
    void cancel() override { m_operation->cancel(); }
    const std::shared_ptr<plat::LocalFileOperation>& operation() const { return m_operation; }

private:
    std::shared_ptr<plat::LocalFileOperation> m_operation;
};

} // namespace

// Must run before setFileOperationConflictHandler and performFileOperationForSource, which both
// work on the step it stores in fileOp. The operation is scheduled on the calling thread's event
// loop, so that thread has to turn its loop to receive the reports. False means that no step is in
// place.
bool MivFileOperationData::prepareFileOperation()
{
    // The old step goes first: if scheduling fails below, fileOp stays null and a later start is
    // refused instead of reusing the previous source's operation.
    releaseFileOperation();
    auto operation = plat::LocalFileOperation::create();
    const qint32 status = operation->scheduleWithEventLoop(plat::EventLoop::current());
    if (status != 0) {
        MIV_LOG_WARN(QStringLiteral("Failed to schedule operation: %1").arg(status));
        return false;
    }
    if (this->operation() == kCopy || this->operation() == kMove) {
        // A failed entry inside the source is settled as a failed item is:
        // Skip leaves out that entry alone and the rest of the source goes
        // on (it left out the whole source, unsaid). The operation's worker
        // waits for the answer.
        operation->setFailureHandler([weak = weak_from_this()](const plat::Error& error, const QString& leftOut) {
            // The record owns the operation through fileOp, so a strong capture would make a cycle
            // and keep both alive. With the record gone the answer is false, the same as any
            // decision other than Skip.
            const auto record = weak.lock();
            return record
                   && MivItemFailure::settleEntryAndWait(record, error, leftOut) == MivItemFailure::Decision::Skip;
        });
    }
    // Storing the step in fileOp is what lets a cancel of the record reach the running operation.
    setFileOp(std::make_shared<LocalOperationStep>(std::move(operation)));
    return true;
}

void MivFileOperationData::releaseFileOperation() { setFileOp(nullptr); }

// Takes effect only between prepareFileOperation and the start of the operation's work, the order
// processLocalOperation keeps. False means fileOp holds no local step, and the handler is dropped.
bool MivFileOperationData::setFileOperationConflictHandler(plat::LocalFileOperation::ConflictHandler handler)
{
    const auto step = std::dynamic_pointer_cast<LocalOperationStep>(fileOp());
    if (!step)
        return false;
    step->operation()->setConflictHandler(std::move(handler));
    return true;
}

// Starts the step and returns at once with the status of the start; the outcome comes later
// through callback. processingData travels with each report, so the receiver can mark it complete
// at the final stage and end the caller's wait.
qint32 MivFileOperationData::performFileOperationForSource(const QString& source, const QString& destPath,
                                                           const QString& destName, quint32 flags,
                                                           const std::shared_ptr<IMivFileOperationCallback>& callback,
                                                           double statusChangeInterval,
                                                           const std::shared_ptr<MivFileProcessingData>& processingData)
{
    // A missing step gives -50, the code processLocalOperation also uses when preparing fails, so
    // errorForStatus words both cases alike.
    const auto step = std::dynamic_pointer_cast<LocalOperationStep>(fileOp());
    if (!step)
        return -50;
    // The operation holds the callback until its final report, so the
    // receiver of a step outlives a dropped action.
    const auto report = [callback, processingData](const QString& path, quint32 stage, qint32 status,
                                                   const QVariantMap& dictionary) {
        // Without a callback the reports are dropped and nothing here completes processingData, so
        // a caller that waits on it must pass one.
        if (callback)
            callback->doOnFileOperation(path, stage, status, dictionary, processingData);
    };
    // The reference points into the step, which the local shared pointer keeps alive even if
    // fileOp is replaced during the call.
    const auto& operation = step->operation();
    qint32 status = 0;
    // The local variable hides the method of the same name, hence this->.
    switch (this->operation()) {
    case kCopy:
        MIV_LOG_DEBUG(
            QStringLiteral("----->>> Execute local copy: %1 to %2 with flags: %3").arg(source, destPath).arg(flags));
        status = operation->copyObject(source, destPath, destName, flags, report, statusChangeInterval);
        break;
    case kMove:
        MIV_LOG_DEBUG(
            QStringLiteral("----->>> Execute local move: %1 to %2 with flags: %3").arg(source, destPath).arg(flags));
        status = operation->moveObject(source, destPath, destName, flags, report, statusChangeInterval);
        break;
    case kMoveToTrash:
        MIV_LOG_DEBUG(QStringLiteral("----->>> Execute move to trash: %1 with flags: %2").arg(source).arg(flags));
        status = operation->moveObjectToTrash(source, flags, report, statusChangeInterval);
        MIV_LOG_DEBUG(QStringLiteral("move to trash status: %1").arg(status));
        break;
    default:
        MIV_LOG_ERROR(QStringLiteral("Failed to begin asynchronous operation: UNKNOWN operation type"));
        return 0;
    }
    return status;
}

// Settles a taken name ahead of a single step, from the option and from whether the step is run
// again after an error. Replace shows in the returned flags; Rename returns 0 and leaves its
// result in destName, so the call changes the record.
quint32 MivFileOperationData::resolveFlagsForOverwriteOption()
{
    quint32 flags = 0;
    MivConflictPolicy::Question question;
    question.option = option();
    question.retry = doAfterError();
    switch (MivConflictPolicy::decide(question)) {
    case MivConflictPolicy::Outcome::Rename: {
        // A null destName means that the item keeps its own name: for /a/b.txt the new name is
        // derived from b.txt.
        const QString name = destName().isNull() ? plat::PathString::lastPathComponent(sourceEntryPath()) : destName();
        setDestName(MivConflictPolicy::renamedName(name));
        break;
    }
    case MivConflictPolicy::Outcome::Replace:
        flags = plat::LocalFileOperation::kOverwrite;
        break;
    default:
        // A taken name fails the step with dupFNErr, for the controller.
        break;
    }
    // The mark counts for one decision. Left set, it would make the next call decide as for a
    // repeated step too.
    setDoAfterError(false);
    return flags;
}

// Sends a report one of two ways: status 0 goes to updateProgress, anything else to processError.
// The result is the delegate's answer to an error, and true for plain progress.
bool MivFileOperationData::progressOperation(const QString& path, quint32 stage, qint32 error,
                                             const std::optional<QVariantMap>& status)
{
    // Has to come before processError: for dupFNErr it also fills overwriteDestCtx, which the
    // delegate can then read while it handles the error.
    const QString message = convertStatusError(path, error);
    bool result = true;
    double bytes = 0;
    if (error == 0) {
        if (status)
            bytes = updateProgress(path, asyncDelegate(), stage, *status);
    } else {
        // The local operation tells which entry failed and why.
        const QVariant detail = status ? status->value(QLatin1String(plat::LocalFileOperation::kErrorKey)) : QVariant();
        // An absent or differently typed detail becomes an empty error, and processError falls
        // back to the message. The stage passed is this call's own copy, so a change to it shows
        // in the log line below and not at the caller.
        result = processError(path, asyncDelegate(), error, message, &stage,
                              detail.canConvert<plat::Error>() ? detail.value<plat::Error>() : plat::Error());
    }
    MIV_LOG_DEBUG(QStringLiteral("[%1] Operation progress - bytes: %2, path: %3, stage: %4")
                      .arg(uuid())
                      .arg(bytes)
                      .arg(MivOperationText::loggablePath(path))
                      .arg(stage));
    return result;
}

// Returns the report's own total, which progressOperation uses for its log line. Without a
// delegate or a path it returns early, and the running total is not touched either.
double MivFileOperationData::updateProgress(const QString& path,
                                            const std::shared_ptr<IMivAsyncActionDelegate>& delegate, quint32 stage,
                                            const QVariantMap& status)
{
    const double throughput = getDictValue(status, kFSOperationThroughputKey);
    const double totalBytes = getDictValue(status, kFSOperationTotalBytesKey);
    const double bytesComplete = getDictValue(status, kFSOperationBytesCompleteKey);
    if (!delegate || path.isEmpty())
        return totalBytes;
    // The measured size of the whole operation wins over the report's figure. With size() 10000
    // and a report of 4096 the delegate gets 10000; with size() 0 it gets 4096.
    const double bytesTotal = size() > 0 ? double(size()) : totalBytes;
    double bytesCompleted = 0;
    // A finished entry moves into the running total and reports 0 current bytes, so it is not
    // counted twice. With 100 done and an entry of 50, a running report may say 30; the final one
    // says 0 and the total becomes 150.
    if (stage == kStageComplete)
        addToTotal(qint64(totalBytes));
    else
        bytesCompleted = std::max(0.0, bytesComplete);
    // Negative values are cut to 0 first, since converting a negative double to an unsigned
    // integer is undefined.
    delegate->didReceiveCurrentPath(path, quint64(bytesCompleted), quint64(std::max(0.0, bytesTotal)),
                                    std::max(0.0, throughput), int(stage), shared_from_this());
    return totalBytes;
}

// Puts the failure to the delegate and returns its answer; with no delegate the answer is true. A
// true answer also sets the caller's stage to complete.
bool MivFileOperationData::processError(const QString& path, const std::shared_ptr<IMivAsyncActionDelegate>& delegate,
                                        qint32 error, const QString& errorMessage, quint32* stage,
                                        const plat::Error& detail)
{
    // Set before the delegate is called, because its answer may run the step again, and
    // resolveFlagsForOverwriteOption must then see a retry.
    setDoAfterError(true);
    bool result = true;
    if (delegate) {
        // A taken name and a cancel keep their own texts: the controller
        // answers them, the user is not told of a failure.
        const bool described = detail && error != plat::osstatus::dupFNErr && error != plat::osstatus::userCanceledErr;
        // The code stays the reported status while the text comes from the detail, which is kept
        // as the underlying error.
        const plat::Error reported =
            described ? MivErrorPresenter::makeFileOperationErrorWithCode(error, detail.localizedDescription())
                            .withUnderlyingError(detail)
                      : MivErrorPresenter::errorFromStatus(error, errorMessage);
        result = delegate->didReceiveOperationError(reported, errorMessage, shared_from_this(), path);
    }
    if (result && stage)
        *stage = kStageComplete;
    // Cleared after the delegate has returned, so it can still read the item there. Left in place,
    // it would be taken for the target of the next conflict, as convertStatusError fills it only
    // when empty.
    setOverwriteDestCtx(nullptr);
    return result;
}

// Gives the user's text for a status, or a null string for one it has no text for. It is more than
// a lookup: dupFNErr may set overwriteDestCtx.
QString MivFileOperationData::convertStatusError(const QString& path, qint32 error)
{
    switch (error) {
    case plat::osstatus::afpAccessDenied:
        return localized(kAccessDeniedText);
    case plat::osstatus::userCanceledErr:
        return localized(kCancelledText);
    case plat::osstatus::fnfErr:
        return missingText();
    case plat::osstatus::badMovErr:
        return localized(operation() == kMove
                             ? "The folder %@ cannot be moved into itself or into a folder inside it."
                             : "The folder %@ cannot be copied into itself or into a folder inside it.")
            .replace(QLatin1String("%@"),
                     QStringLiteral("\u201C%1\u201D").arg(plat::PathString::lastPathComponent(path)));
    case plat::osstatus::dupFNErr:
        // processOverride may have stored the conflicting item already, and that one is kept.
        if (!overwriteDestCtx()) {
            setOverwriteDestCtx(operation() == kDecompress ? MivFileDataManager::makeInstanceForString(path, true)
                                                           : prepareOverwriteContext());
        }
        return localized("File with name : %@ already exists in destination folder").replace(QLatin1String("%@"), path);
    default:
        return QString();
    }
}

// Words a failure to start, where convertStatusError words one reported while running. Status 0
// gives an empty error, which callers test as success. Untranslated, -50 reads "Failed to begin
// asynchronous operation: Failure code: -50." with nothing after it.
plat::Error MivFileOperationData::errorForStatus(qint32 status) const
{
    if (status == 0)
        return plat::Error();
    QString detail;
    if (status == plat::osstatus::afpAccessDenied)
        detail = localized(kAccessDeniedText);
    // A missing entry is said by name, without the code.
    const QString message = status == plat::osstatus::fnfErr
                                ? missingText()
                                : localized("Failed to begin asynchronous operation: Failure code: %d. %@")
                                      .replace(QLatin1String("%d"), QString::number(status))
                                      .replace(QLatin1String("%@"), detail);
    MIV_LOG_ERROR(QStringLiteral("File Operation error: %1").arg(message));
    return MivErrorPresenter::errorFromStatus(status, message);
}

// Checks the destination before naming the source, so when both are gone the folder is the one
// told.
QString MivFileOperationData::missingText() const
{
    // What is missing, by name: the destination folder may have gone since
    // the operation was asked for, and "source not found" sent the user
    // looking for the wrong thing.
    const QString folder = destPath();
    struct stat info;
    // A path on a server or in an archive cannot be looked up with a local stat, so the check is
    // limited to local destinations.
    if (!folder.isEmpty() && dest() && dest()->isLocalFile() && plat::Path::stat(folder, &info) != 0)
        return localized("The destination folder “%@” no longer exists.").replace(QLatin1String("%@"), folder);
    const QString source = sourceEntryPath();
    return source.isEmpty() ? localized(kNotFoundText)
                            : localized("“%@” no longer exists.").replace(QLatin1String("%@"), source);
}

// A missing dictionary, a missing key and a value that is no number each read as 0, so reports may
// leave out fields.
double MivFileOperationData::getDictValue(const std::optional<QVariantMap>& dict, const char* key)
{
    if (!dict)
        return 0;
    const auto found = dict->constFind(QLatin1String(key));
    return found == dict->constEnd() ? 0 : found->toDouble();
}
