/*
 * Looks up a tool, starts it, gathers its output and turns the way it ended into a success flag.
 */
#include "FileData/Local/MivSystemCommand.h"

#include "platform/Process.h"

#include <QCoreApplication>

MivSystemCommand MivSystemCommand::run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    MivSystemCommand result;
    const QString path = plat::Process::findExecutable(program);
    if (path.isEmpty()) {
        result.output = QCoreApplication::translate("MivSystemCommand", "The program \u201C%1\u201D is not installed.").arg(program);
        return result;
    }
    plat::Process process(path, arguments);
    process.setOutputMode(plat::Process::OutputMode::Combined);
    if (!input.isEmpty())
        process.setInputData(input);
    if (!process.start(&result.error)) {
        result.output = result.error.localizedDescription();
        return result;
    }
    // Read before the wait: a tool that fills its output pipe blocks until someone reads, and
    // would not exit.
    result.output = QString::fromUtf8(process.readAllOutput()).trimmed();
    process.waitForExit();
    // Only a normal exit with status 0 succeeds.
    result.succeeded = process.terminationReason() == plat::Process::TerminationReason::Exit && process.exitStatus() == 0;
    return result;
}
