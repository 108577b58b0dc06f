/*
 * Runs external tools and shell commands and returns what they print, as bytes or as decoded text.
 * The running functions all end in one helper that starts the process and reads its output to the
 * end; the text variants then decode the bytes strictly. A command's output can also go to a
 * presenter, a callback shared by the whole process and guarded by a mutex, which has to be set
 * beforehand for anything to be shown.
 */
#include "FileData/Extensions/CommandOutput.h"

#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/TextEncoding.h"

#include "platform/Log.h"
#include "platform/Process.h"

#include <QStringDecoder>

namespace CommandOutput {

namespace {

plat::Mutex g_presenterMutex;
CommandOutputPresenter g_presenter MIV_GUARDED_BY(g_presenterMutex);

// Runs the tool with one combined output pipe and a closed input pipe, reads
// to the end of the output and, when asked, waits for the exit.
QByteArray run(const QString& path, const QStringList& arguments, bool wait, int* status)
{
    // When the tool is not executable or does not start, *status is left untouched, so callers
    // should give it a value first.
    if (!plat::Process::isExecutableFile(path))
        return QByteArray();
    plat::Process process(path, arguments);
    process.setInputMode(plat::Process::InputMode::ClosedPipe);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    plat::Error error;
    if (!process.start(&error)) {
        MIV_LOG_ERROR(QStringLiteral("Could not run %1: %2").arg(path, error.description()));
        return QByteArray();
    }
    // Reading comes before waiting: a tool that fills the pipe blocks until someone reads, and
    // waiting first could then hang both sides. The read also blocks when wait is false, which
    // only skips collecting the exit.
    QByteArray output = process.readAllOutput();
    if (wait) {
        process.waitForExit();
        if (status)
            *status = process.exitStatus();
    }
    return output;
}

QString decode(const QByteArray& data, TextEncoding encoding)
{
    // Strict, so output cut off inside a character counts as undecodable.
    plat::Error error;
    QString text = plat::TextEncoding::decode(data, encoding, &error);
    if (error)
        return QString();
    // Null is kept for undecodable data, so text that decodes to nothing becomes empty but not
    // null.
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

} // namespace

QByteArray executeTaskAtPath(const QString& path, const QStringList& arguments, bool wait)
{
    return run(path, arguments, wait, nullptr);
}

QString executeTaskAtPath(const QString& path, const QStringList& arguments, bool wait, TextEncoding encoding)
{
    const QByteArray data = executeTaskAtPath(path, arguments, wait);
    // No output and undecodable output both give null here, whereas outputStringForTaskAtPath
    // turns both into an empty, non-null string.
    if (data.isEmpty())
        return QString();
    return decode(data, encoding);
}

QByteArray outputDataForTaskAtPath(const QString& path, const QStringList& arguments, int* status)
{
    return run(path, arguments, true, status);
}

QString outputStringForTaskAtPath(const QString& path, const QStringList& arguments, TextEncoding encoding, int* status)
{
    const QByteArray data = outputDataForTaskAtPath(path, arguments, status);
    const QString text = data.isEmpty() ? QString() : decode(data, encoding);
    return text.isNull() ? QLatin1String("") : text;
}

QString outputStringForTaskAtPath(const QString& path, const QStringList& arguments, TextEncoding encoding)
{
    return outputStringForTaskAtPath(path, arguments, encoding, nullptr);
}

// The shell interprets the text, so callers must quote file names and other values they put into
// it. The exit status is not collected.
QString runCommand(const QString& command)
{
    MIV_LOG_DEBUG(QStringLiteral("run command: -> %1 <-").arg(command));
    return executeTaskAtPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, false, plat::TextEncoding::kUTF8);
}

void runCommandAndHandleOutput(const QString& command)
{
    const QString output = runCommand(command);
    if (output.isEmpty())
        return;
    // The presenter is copied under the lock and called after its release, so it may run long or
    // set another presenter without deadlocking.
    CommandOutputPresenter presenter;
    {
        plat::MutexLock guard(g_presenterMutex);
        presenter = g_presenter;
    }
    if (presenter)
        presenter(output);
}

// An empty presenter turns the showing off. A call that has already copied the old one may still
// run it after this returns.
void setCommandOutputPresenter(CommandOutputPresenter presenter)
{
    plat::MutexLock guard(g_presenterMutex);
    g_presenter = std::move(presenter);
}

} // namespace CommandOutput
