/*
 * Copies local files and folders and prints progress and result lines. localCopyCommand sends a
 * folder to wholeEntryCommand, which waits on the event loop for the file operation's reports, and
 * a single file to the stream copier, which reports through ProgressPrinter. Both end a copy they
 * have begun with a "result:" line. The path checks and printLine are shared with the tool's other
 * commands.
 */
#include "LocalCommands.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "app/operations/MivFileOperationStatusKeys.h"
#include "platform/Error.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace fsop {

bool exists(const QString& path)
{
    struct stat status;
    // stat follows links, so a link whose target is gone does not exist for this check.
    return ::stat(plat::Path::toNative(path).constData(), &status) == 0;
}

std::shared_ptr<MivLocalFileData> localItem(const QString& path, bool withRefresh)
{
    return MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(path), withRefresh);
}

bool isFolder(const QString& path)
{
    struct stat status;
    // A link to a folder counts as a folder, because stat looks at the target.
    return ::stat(plat::Path::toNative(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

void printLine(const QString& line)
{
    std::fputs(plat::Path::toNative(line).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool isLink(const QString& path)
{
    struct stat status;
    // lstat looks at the link itself; stat would describe its target and never report a link.
    return ::lstat(plat::Path::toNative(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

void ProgressPrinter::callback(quint64, qint64)
{
    // The copier is held weakly, so a report that comes after it has gone prints nothing.
    const auto running = copier.lock();
    if (!running)
        return;
    const QVariantMap status = running->statusDictionaryForLength(0, QString());
    const quint64 done = status.value(QString::fromLatin1(kFSOperationBytesCompleteKey)).toULongLong();
    const quint64 total = status.value(QString::fromLatin1(kFSOperationTotalBytesKey)).toULongLong();
    // 512 of 2048 bytes is step 25. With an unknown total the step is whole MiB: 3,500,000 bytes
    // shifted right by 20 is 3.
    const qint64 step = total > 0 ? qint64(done * 100 / total) : qint64(done >> 20);
    // Many reports fall within one step and print once. The first one always prints, since -1
    // equals no step.
    if (step == m_lastStep)
        return;
    m_lastStep = step;
    if (total > 0)
        printLine(QStringLiteral("progress: %1% %2/%3 bytes").arg(step).arg(done).arg(total));
    else
        printLine(QStringLiteral("progress: %1 bytes").arg(done));
}

namespace {

// A folder copied whole through the local file operation, its reports
// awaited on this thread's event loop.
int wholeEntryCommand(const QString& from, const QString& to)
{
    const QString source = plat::PathString::standardizingPath(from);
    const QString folder = to.isNull() ? QString() : plat::PathString::standardizingPath(to);
    auto op = plat::LocalFileOperation::create();
    // Scheduled before the copy starts, so that the reports reach the loop this function runs
    // below.
    op->scheduleWithEventLoop(plat::EventLoop::current());
    // Stays a failure until the Complete report brings the real status.
    qint32 result = 1;
    qint64 lastStep = -1;
    // Captures the locals by reference, which holds because the function waits for the operation
    // to finish before it returns.
    const auto callback = [&](const QString& path, quint32 stage, qint32 status, const QVariantMap& d) {
        const quint64 done = d.value(QLatin1String(plat::LocalFileOperation::kBytesCompleteKey)).toULongLong();
        const quint64 total = d.value(QLatin1String(plat::LocalFileOperation::kTotalBytesKey)).toULongLong();
        if (stage == plat::LocalFileOperation::Complete) {
            result = status;
            if (status != 0)
                printLine(QStringLiteral("error: %1 (%2)").arg(op->lastError().localizedDescription(), path));
            return;
        }
        // While the total is unknown the step is -1, the same as the initial lastStep, so nothing
        // is printed until a total arrives. If the total is lost again later, the path is printed
        // instead.
        const qint64 step = total > 0 ? qint64(done * 100 / total) : -1;
        if (step == lastStep)
            return;
        lastStep = step;
        printLine(total > 0 ? QStringLiteral("progress: %1% %2/%3 bytes").arg(step).arg(done).arg(total)
                            : QStringLiteral("progress: %1").arg(path));
    };
    const double interval = 0.25;
    const qint32 started = op->copyObject(source, folder, QString(), 0, callback, interval);
    // The copy did not start, so there is nothing to wait for; the start status serves as the
    // result.
    if (started != 0) {
        printLine(QStringLiteral("error: %1 (%2)").arg(plat::statusComment(started)).arg(started));
        printLine(QStringLiteral("result: %1").arg(started));
        return 1;
    }
    // No deadline: the loop runs until the operation reports itself finished, however long the
    // copy takes.
    plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::time_point::max());
    printLine(QStringLiteral("result: %1").arg(result));
    return result == 0 ? 0 : 1;
}

} // namespace

int localCopyCommand(const QString& from, const QString& to)
{
    const QString source = plat::PathString::standardizingPath(from);
    QString dest = plat::PathString::standardizingPath(to);
    if (!exists(source)) {
        printLine(QStringLiteral("error: %1 does not exist").arg(source));
        printLine(QStringLiteral("result: -1"));
        return 1;
    }
    if (isFolder(source)) {
        // Counts as wrong usage, so it exits 2 and prints no result line.
        if (!isFolder(dest)) {
            printLine(QStringLiteral("error: %1 is a folder; it is copied into a folder").arg(source));
            return 2;
        }
        return wholeEntryCommand(source, dest);
    }
    // A file copied to a folder keeps its name: "/a/x.txt" to "/b" is written as "/b/x.txt".
    if (isFolder(dest))
        dest = plat::PathString::appendingPathComponent(dest, plat::PathString::lastPathComponent(source));

    const auto printer = std::make_shared<ProgressPrinter>();
    const auto copier = MivCopyFileStreamProcessor::create(printer);
    // The two refer to each other: the copier is made with the printer, so the link back can only
    // be set afterwards, and must be before copy() for progress to show.
    printer->copier = copier;
    plat::Error error;
    // The source is described first, while the destination may not exist yet and is made without a
    // refresh.
    const qint64 result = copier->copy(
        localItem(source, true), localItem(dest, false), MivCopyContext::create(), MivCopyContext::create(),
        MivCopyFileStreamProcessor::kCopyAttributesFlag | MivCopyFileStreamProcessor::kCopyPermissionsFlag, &error);
    // Only a negative result is a failure. The error may be empty even then, so the paths are
    // named instead.
    if (result < 0) {
        if (error)
            printLine(QStringLiteral("error: %1").arg(error.localizedDescription()));
        else
            printLine(QStringLiteral("error: %1 could not be copied to %2").arg(source, dest));
    }
    printLine(QStringLiteral("result: %1").arg(result));
    return result < 0 ? 1 : 0;
}

} // namespace fsop
