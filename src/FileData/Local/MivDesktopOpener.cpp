/*
 * Starts xdg-open as a separate process for one file and turns a failed start or a bad exit into a
 * log line and an alert. open() returns as soon as the process has started; the callback given to
 * MivProcessWatch later words the reason from the exit status and may add the hint. The program
 * path and the hint are shared by the whole process under one lock, and are copied out before they
 * are used.
 */
#include "FileData/Local/MivDesktopOpener.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivProcessWatch.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Process.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace {

plat::Mutex g_programLock;
QString g_program MIV_GUARDED_BY(g_programLock);
// Shared, so a worker can finish calling the old hint while setUnopenedHint() puts a new one in
// place.
std::shared_ptr<const MivDesktopOpener::UnopenedHint> g_unopenedHint MIV_GUARDED_BY(g_programLock);

// The hint for a file no application is set for, asked off the lock.
QString unopenedHint(const QString& path)
{
    std::shared_ptr<const MivDesktopOpener::UnopenedHint> hint;
    {
        plat::MutexLock guard(g_programLock);
        // The copied pointer keeps the function alive after the lock is released, and a slow hint
        // then does not hold up program() or the setters.
        hint = g_unopenedHint;
    }
    return hint && *hint ? (*hint)(path) : QString();
}

// A free function has no class context of its own, so the translation context is named here.
QString tr(const char* text)
{
    return QCoreApplication::translate("MivDesktopOpener", text);
}

plat::Error openingError(const QString& path, qint32 status, const QString& reason)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        status, tr("The file \u201C%1\u201D could not be opened").arg(plat::PathString::lastPathComponent(path)), reason);
}

// xdg-open's exit statuses, as its manual lists them.
QString reasonForExit(const plat::Process& process)
{
    // Must come before the switch: after a signal, exitStatus() holds the signal number, and
    // signal 2 would otherwise read as "The file does not exist."
    if (process.terminationReason() == plat::Process::TerminationReason::UncaughtSignal)
        return tr("xdg-open was ended by signal %1.").arg(process.exitStatus());
    switch (process.exitStatus()) {
    case 1:
        return tr("xdg-open did not understand the request.");
    case 2:
        return tr("The file does not exist.");
    case 3:
        return tr("No application is set to open files of this type.");
    case 4:
        return tr("The application for files of this type could not open it.");
    default:
        return tr("xdg-open ended with status %1.").arg(process.exitStatus());
    }
}

} // namespace

void MivDesktopOpener::setProgram(const QString& program)
{
    plat::MutexLock guard(g_programLock);
    g_program = program;
}

void MivDesktopOpener::setUnopenedHint(UnopenedHint hint)
{
    // An empty function is stored as a null pointer, which unopenedHint() answers with an empty
    // string.
    auto shared = hint ? std::make_shared<const UnopenedHint>(std::move(hint)) : nullptr;
    plat::MutexLock guard(g_programLock);
    g_unopenedHint = std::move(shared);
}

QString MivDesktopOpener::program()
{
    plat::MutexLock guard(g_programLock);
    return g_program.isEmpty() ? QStringLiteral("/usr/bin/xdg-open") : g_program;
}

bool MivDesktopOpener::open(const QString& path)
{
    // The path is one list element of its own, so spaces in it need no quoting here.
    auto process = std::make_shared<plat::Process>(program(), QStringList{path});
    process->setOutputMode(plat::Process::OutputMode::Discard);
    plat::Error failure;
    if (!process->start(&failure)) {
        MIV_LOG_ERROR(QStringLiteral("Error opening file '%1' using app '%2': %3")
                          .arg(path, QStringLiteral("xdg-open"), failure.localizedDescription()));
        MivErrorPresenter::presentAsyncError(
            openingError(path, plat::osstatus::kLSApplicationNotFoundErr, failure.localizedDescription()), false);
        return false;
    }
    // The watch takes over the process object, and the callback holds its own copy of path because
    // open() has usually returned by the time it runs.
    MivProcessWatch::whenExited(std::move(process), std::chrono::seconds(kWatchSeconds),
                                [path](const plat::Process& ended) {
                                    if (ended.terminationReason() == plat::Process::TerminationReason::Exit
                                        && ended.exitStatus() == 0)
                                        return;
                                    QString reason = reasonForExit(ended);
                                    // Only a real exit with 3 means that no application is set; a
                                    // process ended by signal 3 carries the same number but gets
                                    // no hint.
                                    if (ended.terminationReason() == plat::Process::TerminationReason::Exit
                                        && ended.exitStatus() == 3) {
                                        const QString hint = unopenedHint(path);
                                        if (!hint.isEmpty())
                                            reason += QLatin1Char(' ') + hint;
                                    }
                                    MIV_LOG_ERROR(QStringLiteral("Error opening file '%1' using app '%2': %3")
                                                      .arg(path, QStringLiteral("xdg-open"), reason));
                                    const qint32 status = ended.exitStatus() == 3
                                                              ? plat::osstatus::kLSApplicationNotFoundErr
                                                              : plat::osstatus::kLSUnknownErr;
                                    MivErrorPresenter::presentAsyncError(openingError(path, status, reason), false);
                                });
    // True says only that xdg-open started. A later failure reaches the user through the alert,
    // not the caller.
    return true;
}
