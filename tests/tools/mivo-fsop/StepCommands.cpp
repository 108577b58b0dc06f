/*
 * Runs a copy, move or trash of one source as an asynchronous action and waits for its end.
 * stepCommands maps the arguments to stepCommand, which fills an operation record, starts an
 * action on it and runs the event loop. StepDriver receives the action's callbacks and reports
 * back through three atomics: done ends the wait, repeat asks for another round with the same
 * record, and status holds the code for the result line.
 */
#include "StepCommands.h"

#include "LocalCommands.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/MivAsyncAction.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

namespace fsop {

namespace {

// The operation item and the controller in one, as far as one source needs:
// prints progress, and settles a name that exists by the option.
class StepDriver : public IMivOperationDelegate,
                   public IMivAsyncActionDelegate,
                   public std::enable_shared_from_this<StepDriver>
{
public:
    std::atomic<bool> done{false};
    std::atomic<bool> repeat{false};
    // Holds the code of the last error reported, and is not cleared between rounds. A taken name
    // that is settled by repeating does not set it.
    std::atomic<int> status{0};

    void processCurrentFile() override {}
    void executeCurrentFileAction() override {}
    void finishFileOperation() override {}
    std::shared_ptr<IMivAsyncActionDelegate> asyncDelegate() override { return shared_from_this(); }
    void updateInfo(const QVariant&, const std::shared_ptr<MivFileOperationData>&) override {}
    void startOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void didReceiveCurrentPath(const QString& path, quint64 bytesCompleted, quint64 bytesTotal, double, int stage,
                               const std::shared_ptr<MivFileOperationData>&) override
    {
        if (stage == 2)
            printLine(QStringLiteral("progress: %1/%2 bytes %3").arg(bytesCompleted).arg(bytesTotal).arg(path));
    }
    void didAsyncOperationStarted(const std::shared_ptr<MivFileOperationData>&) override {}
    void didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>&) override { finish(); }
    // A taken name under the overwrite or rename option ends this round and asks for another. Any
    // other error is printed and kept in status, but does not end the wait; that is left to
    // didAsyncOperationComplete.
    bool didReceiveOperationError(const plat::Error& error, const QString& message,
                                  const std::shared_ptr<MivFileOperationData>& operation, const QString& path) override
    {
        const qint64 option = operation->option();
        if (error.code() == plat::osstatus::dupFNErr
            && (option == MivFileOperationData::kOptionOverwrite || option == MivFileOperationData::kOptionRename)) {
            printLine(QStringLiteral("exists: %1 (repeated by the option)").arg(path));
            // Set before finish(): once done is true, the waiting loop may go on and read repeat
            // at once.
            repeat.store(true);
            finish();
            return false;
        }
        printLine(
            QStringLiteral("error: %1 (%2)").arg(message.isEmpty() ? error.localizedDescription() : message, path));
        status.store(int(error.code()));
        return true;
    }

private:
    void finish()
    {
        // done has to be true before the loop is woken. The other way round, the loop could wake,
        // find its condition still false and go back to waiting.
        done.store(true);
        plat::EventLoop* loop = m_loop.get();
        if (loop)
            loop->wake();
    }

public:
    // Taken when the driver is made, on the thread of stepCommand, which waits on that same loop.
    // A callback on another thread therefore wakes the waiting loop and not one of its own.
    std::shared_ptr<plat::EventLoop> m_loop = plat::EventLoop::current();
};

} // namespace

// Returns 0 when no error code was kept and the source was not left out, otherwise 1. A null
// destination leaves the record without one, as trash needs.
int stepCommand(int kind, const QString& from, const QString& to, qint64 option, bool merge)
{
    const auto driver = std::make_shared<StepDriver>();
    const auto record = MivFileOperationData::create(driver);
    record->setOperation(kind);
    record->setSource({localItem(plat::PathString::standardizingPath(from), true)});
    record->setCurrentSourceIndex(0);
    if (!to.isNull())
        record->setDest(localItem(plat::PathString::standardizingPath(to), true));
    record->setOption(option);
    record->setMergeFolders(merge);
    // The overwrite question is a sheet on a window; the tool has none, so
    // option 1 cancels at the first taken name.
    for (;;) {
        // Both flags are cleared before the action starts. A done left over from the last round
        // would end the new wait at once.
        driver->done.store(false);
        driver->repeat.store(false);
        // A repeated round gets a new action on the same record, which still carries the option.
        const auto action = MivAsyncAction::create(record);
        // An action that does not start is not waited for, as the wait has no time limit and would
        // depend on a callback.
        if (!action->execute()) {
            printLine(QStringLiteral("result: -1"));
            return 1;
        }
        plat::EventLoop::current()->runUntil([&] { return driver->done.load(); },
                                             plat::EventLoop::Clock::time_point::max());
        if (!driver->repeat.load())
            break;
    }
    printLine(QStringLiteral("result: %1").arg(driver->status.load()));
    // An entry left out after a failure was told as it came; the step is
    // not done, whatever its final status.
    return driver->status.load() == 0 && !record->sourceLeftOut(0) ? 0 : 1;
}

namespace {

bool is(const char* argument, const char* command) { return std::strcmp(argument, command) == 0; }

// The overwrite option of "copy|move SRC DEST --option N [--merge]", or
// nullopt when the arguments are not that form or N is no option.
std::optional<qint64> stepOption(int argc, char** argv)
{
    if ((argc != 6 && argc != 7) || !is(argv[4], "--option") || !(is(argv[1], "copy") || is(argv[1], "move"))
        || (argc == 7 && !is(argv[6], "--merge")))
        return std::nullopt;
    bool ok = false;
    // ok turns false for text that is not wholly a number, such as "2x", so that is refused along
    // with numbers outside the range below.
    const qint64 option = QByteArray(argv[5]).toLongLong(&ok);
    if (!ok || option < MivFileOperationData::kOptionAsk || option > MivFileOperationData::kOptionRename)
        return std::nullopt;
    return option;
}

} // namespace

int stepCommands(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    if ((argc == 6 || argc == 7) && is(argv[4], "--option")) {
        const std::optional<qint64> option = stepOption(argc, argv);
        if (!option)
            return -1;
        // stepOption has let through just "copy" and "move", so whatever is not "copy" is a move,
        // and argc 7 means that "--merge" was given.
        return stepCommand(is(argv[1], "copy") ? MivFileOperationData::kCopy : MivFileOperationData::kMove,
                           fromArgument(argv[2]), fromArgument(argv[3]), *option, argc == 7);
    }
    // A link copied into a folder is copied as the operation step copies one.
    if (argc == 4 && is(argv[1], "copy") && isLink(fromArgument(argv[2]))
        && isFolder(plat::PathString::standardizingPath(fromArgument(argv[3]))))
        return stepCommand(MivFileOperationData::kCopy, fromArgument(argv[2]), fromArgument(argv[3]),
                           MivFileOperationData::kOptionAsk, false);
    // A plain move is taken whatever its source is, while a plain copy is taken above just for a
    // link going into a folder; other plain copies fall through to -1.
    if (argc == 4 && is(argv[1], "move"))
        return stepCommand(MivFileOperationData::kMove, fromArgument(argv[2]), fromArgument(argv[3]),
                           MivFileOperationData::kOptionAsk, false);
    // The null QString tells stepCommand to set no destination.
    if (argc == 3 && is(argv[1], "trash"))
        return stepCommand(MivFileOperationData::kMoveToTrash, fromArgument(argv[2]), QString(),
                           MivFileOperationData::kOptionAsk, false);
    return -1;
}

} // namespace fsop
