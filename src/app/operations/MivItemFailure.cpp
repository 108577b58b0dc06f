#include "app/operations/MivItemFailure.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationGroup.h"
#include "app/operations/MivOperationText.h"
#include "app/shell/MivApplication.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/Wait.h"

#include <QPointer>
#include <QPushButton>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <optional>

using MivOperationText::format;
using MivOperationText::localized;

namespace {

// Errors after which nothing more can be written or reached.
bool isOperationWide(const plat::Error& error)
{
    if (error.domain() == QLatin1String(plat::kPosixErrorDomain)) {
        switch (error.code()) {
        case EROFS:
        case ENOSPC:
        case EDQUOT:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNREFUSED:
        case ECONNABORTED:
        case EPIPE:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
            return true;
        default:
            return false;
        }
    }
    if (error.domain() == QLatin1String(plat::kFileErrorDomain))
        return error.code() == plat::fileerr::FileWriteOutOfSpaceError;
    if (error.domain() == QLatin1String(plat::kOSStatusErrorDomain)
        || error.domain() == QLatin1String(MivFileOperationErrorDomain))
        return error.code() == plat::osstatus::dskFulErr;
    if (error.domain() == QLatin1String(plat::kUrlErrorDomain)) {
        using namespace plat::UrlErrorCode;
        return error.code() == kTimedOut || error.code() == kCannotFindHost || error.code() == kCannotConnectToHost
            || error.code() == kNetworkConnectionLost;
    }
    return false;
}

// A local destination folder on a read-only file system, or one this user
// may not make entries in: every item would fail there.
bool destinationRefusesWriting(const MivFileDataPtr& destination)
{
    if (!destination || !destination->isLocalFile() || !destination->folder())
        return false;
    const QByteArray folder = plat::Path::toNative(destination->realPath());
    if (folder.isEmpty())
        return false;
    struct statvfs volume {};
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return true;
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

QWidget* questionWindow(const std::shared_ptr<MivFileOperationData>& operation)
{
    QWidget* owner = nullptr;
    if (const auto view = operation->viewContext())
        owner = view->overwriteAlertWindow();
    return owner ? owner : MivApplication::mainWindow();
}

} // namespace

bool MivItemFailure::stopsTheOperation(const plat::Error& error, const MivFileDataPtr& destination)
{
    for (std::optional<plat::Error> e = error; e; e = e->underlyingError()) {
        if (isOperationWide(*e))
            return true;
    }
    return destinationRefusesWriting(destination);
}

plat::Error MivItemFailure::stoppedError(const plat::Error& error, const QStringList& notDone)
{
    QString text = error.localizedDescription();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    text += QLatin1Char(' ') + localized("The operation stopped: every following item would fail as well.");
    if (!notDone.isEmpty()) {
        // A long selection is named in part: the alert stays readable.
        constexpr qsizetype kNamed = 8;
        QStringList quoted;
        for (const QString& name : notDone.first(std::min(kNamed, notDone.size())))
            quoted << QStringLiteral("“%1”").arg(name);
        QString names = quoted.join(QStringLiteral(", "));
        if (notDone.size() > kNamed)
            names = format(localized("%@ and %@ more"), {names, QString::number(notDone.size() - kNamed)});
        text += QLatin1Char(' ') + format(localized("Not done: %@."), {names});
    }
    return MivErrorPresenter::makeFileOperationErrorWithCode(error.code() ? error.code() : plat::osstatus::ioErr,
                                                             text.trimmed())
        .withUnderlyingError(error);
}

void MivItemFailure::settle(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error,
                            std::function<void(Decision)> done)
{
    settle(operation, Failed{error, QString()}, std::move(done));
}

void MivItemFailure::settle(const std::shared_ptr<MivFileOperationData>& operation, const Failed& failed,
                            std::function<void(Decision)> done)
{
    const auto group = operation ? operation->group() : nullptr;
    if (!group) {
        decide(operation, failed, std::move(done));
        return;
    }
    // The parts of one command settle their failures one after another:
    // each then sees what the one before decided (stopped, Skip All).
    group->settleInTurn([operation, failed, done = std::move(done)](std::function<void()> ended) mutable {
        decide(operation, failed, [done = std::move(done), ended = std::move(ended)](Decision decision) {
            done(decision);
            ended();
        });
    });
}

void MivItemFailure::decide(const std::shared_ptr<MivFileOperationData>& operation, const Failed& failed,
                            std::function<void(Decision)> done)
{
    const plat::Error& error = failed.error;
    if (!operation) {
        MivErrorPresenter::presentError(error);
        done(Decision::Skip);
        return;
    }
    // What a skip leaves out: the source is not done whole (its panel keeps
    // its mark), and unless its failure was told as it came, the end of the
    // operation names it with the rest that was left out.
    const auto skip = [operation, entry = failed.entry](bool told) {
        operation->setCurrentSourceLeftOut();
        if (told)
            return;
        const MivFileDataPtr source = operation->currentSource();
        const QString name = !entry.isNull() ? entry : source ? source->name() : QString();
        operation->skippedEntries().add(MivSkippedEntries::Reason::Failed, name);
    };
    const auto group = operation->group();
    if (group && group->stopped()) {
        // Its command stopped on an earlier failure, which was told.
        MIV_LOG_INFO(QStringLiteral("[%1] Stopped with its command: %2").arg(operation->uuid(), error.description()));
        done(Decision::Stop);
        return;
    }
    const QList<MivFileDataPtr> undone = itemsNotDone(operation);
    const bool skipsAll = operation->skipsFailedItems() || (group && group->skipsFailedItems());
    // The last item (or the only one): nothing follows to skip or stop.
    // An entry inside it has the rest of the item after it.
    if (undone.size() <= 1 && failed.entry.isNull()) {
        if (!skipsAll)
            MivErrorPresenter::presentError(error);
        skip(!skipsAll);
        done(Decision::Skip);
        return;
    }
    if (stopsTheOperation(error, operation->dest())) {
        if (group)
            group->stop(operation.get());
        QStringList names;
        for (const MivFileDataPtr& item : undone) {
            if (item)
                names << item->name();
        }
        MivErrorPresenter::presentError(stoppedError(error, names));
        done(Decision::Stop);
        return;
    }
    if (skipsAll) {
        MIV_LOG_INFO(QStringLiteral("[%1] Skipped after a failure, as asked: %2")
                         .arg(operation->uuid(), error.description()));
        skip(false);
        done(Decision::Skip);
        return;
    }
    QWidget* owner = questionWindow(operation);
    if (!owner) {
        // Nobody to ask: told, and the operation goes on.
        MivErrorPresenter::presentError(error);
        skip(true);
        done(Decision::Skip);
        return;
    }
    auto* alert = MivAlertUtils::makeAlertWithMessage(
        error.localizedDescription(), localized("Skip this item and go on, skip every item that fails, or stop?"),
        localized("Skip"), localized("Skip All"), localized("Stop"), QString());
    alert->setObjectName(QStringLiteral("itemFailureAlert"));
    // Escape stops, as Cancel does in the question about taken names.
    alert->setEscapeButton(2);
    alert->beginSheetModalForWindow(owner, [operation, skip, done = std::move(done),
                                            shown = QPointer<MivAlert>(alert)](int answer) {
        if (shown)
            shown->deleteLater();
        const auto group = operation->group();
        if (answer == MivAlert::kSecondButtonReturn) {
            operation->setSkipsFailedItems(true);
            if (group)
                group->setSkipsFailedItems(true);
        }
        const bool skips = answer == MivAlert::kFirstButtonReturn || answer == MivAlert::kSecondButtonReturn;
        if (skips)
            skip(false);
        else if (group)
            group->stop(operation.get());
        done(skips ? Decision::Skip : Decision::Stop);
    });
}

QList<MivFileDataPtr> MivItemFailure::itemsNotDone(const std::shared_ptr<MivFileOperationData>& operation)
{
    QList<MivFileDataPtr> undone;
    const auto sourcesFromCurrent = [&undone](const MivFileOperationData& record) {
        const QList<MivFileDataPtr> sources = record.source();
        for (qsizetype i = std::max<qint64>(record.currentSourceIndex(), 0); i < sources.size(); ++i)
            undone << sources.at(i);
    };
    sourcesFromCurrent(*operation);
    if (const auto group = operation->group()) {
        for (const auto& part : group->unfinishedBesides(operation.get()))
            sourcesFromCurrent(*part);
    }
    return undone;
}

MivItemFailure::Decision MivItemFailure::settleAndWait(const std::shared_ptr<MivFileOperationData>& operation,
                                                       const plat::Error& error)
{
    return settleAndWait(operation, Failed{error, QString()});
}

MivItemFailure::Decision MivItemFailure::settleEntryAndWait(const std::shared_ptr<MivFileOperationData>& operation,
                                                            const plat::Error& error, const QString& leftOut)
{
    // An entry is never a null name: null stands for the current item.
    return settleAndWait(operation, Failed{error, leftOut.isNull() ? QStringLiteral("") : leftOut});
}

MivItemFailure::Decision MivItemFailure::settleAndWait(const std::shared_ptr<MivFileOperationData>& operation,
                                                       const Failed& failed)
{
    const plat::Error& error = failed.error;
    struct Waiter
    {
        plat::Mutex mutex;
        std::condition_variable answered;
        std::optional<Decision> decision MIV_GUARDED_BY(mutex);

        void give(Decision given)
        {
            plat::MutexLock lock(mutex);
            if (!decision)
                decision = given;
            answered.notify_all();
        }
    };
    // Gives Stop when the question goes without an answer: its alert closed
    // with its window, or the hand-off to the GUI thread dropped unrun.
    struct Release
    {
        explicit Release(std::shared_ptr<Waiter> given) : waiter(std::move(given)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        ~Release() { waiter->give(Decision::Stop); }
        const std::shared_ptr<Waiter> waiter;
    };
    if (MivExec::isMainThread()) {
        // The GUI thread never waits for a question: told, and on.
        MivErrorPresenter::presentError(error);
        if (operation)
            operation->setCurrentSourceLeftOut();
        return Decision::Skip;
    }
    const auto waiter = std::make_shared<Waiter>();
    {
        auto release = std::make_shared<Release>(waiter);
        MivExec::runAsyncOnMainThread([operation, failed, release = std::move(release)]() mutable {
            const bool entry = !failed.entry.isNull();
            settle(operation, failed, [release, operation, entry](Decision decision) {
                // A stop at an entry stops the operation here, on the GUI
                // thread, before the step's cancelled end is reported.
                if (entry && decision == Decision::Stop && operation)
                    operation->cancel();
                release->waiter->give(decision);
            });
            release.reset();
        });
    }
    plat::MutexLock lock(waiter->mutex);
    plat::waitUntil(lock.uniqueLock(), waiter->answered,
                    [&]() MIV_REQUIRES(waiter->mutex) { return waiter->decision.has_value(); });
    return *waiter->decision;
}
