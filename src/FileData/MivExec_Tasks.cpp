#include "FileData/MivExec.h"
#include "FileData/MivProgramPath.h"
#include "platform/Path.h"

#include "FileData/MivTaskLaunchException.h"
#include "platform/Applications.h"
#include "platform/Log.h"
#include "platform/PosixError.h"
#include "platform/Process.h"

#include <cerrno>

#include <sys/stat.h>

namespace {

enum LaunchMode { Automatic = 0, Direct = 1, LoginShell = 2, Application = 3 };

struct FileKind
{
    bool exists = false;
    bool regular = false;
};

FileKind fileKind(const QString& path)
{
    struct stat info;
    if (plat::Path::stat(path, &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode)};
}

// The argument list as a log shows it: (a, b, c).
QString describe(const QStringList& arguments)
{
    return u'(' + arguments.join(QLatin1String(", ")) + u')';
}

void logStart(const plat::Process& process)
{
    MIV_LOG_INFO(QStringLiteral("Execute task: %1 : %2").arg(process.program(), describe(process.arguments())));
}

std::vector<std::shared_ptr<plat::Process>> prepareDesktopEntry(const QString& path, const QStringList& params,
                                                                plat::Error* missing)
{
    plat::Error error;
    auto processes = plat::Applications::prepareProcesses(path, params, &error);
    if (processes.empty()) {
        // The program the entry names is not installed: a missing program.
        if (error.is(plat::kPosixErrorDomain, ENOENT)) {
            if (missing)
                *missing = error;
            return {};
        }
        throw MivTaskLaunchException(error);
    }
    return processes;
}

} // namespace

QString MivExec::loginShellProgram(const QString& path)
{
    // A file the path names is the program, whatever its name holds: the
    // shell's $0, never read as shell text. Anything else is the tool
    // author's command text ("~/bin/x", "$HOME/bin/x", "make -C ~/src").
    return MivProgramPath::file(path) ? QStringLiteral("\"$0\"") : path;
}

QString MivExec::loginShellCommand(const QString& path, const QStringList& params)
{
    // The values the placeholders refer to are kept, before any of the
    // tool's text, in a read-only array of the program's own, and the
    // positional parameters are cleared: a function, "shift", "set --" or
    // a subshell of the tool's text neither moves nor loses them. Should
    // the array be taken (a profile's read-only variable of that name), the
    // references would read something else: nothing runs then.
    //
    // Then plain joining, as users write these tools: a parameter with
    // blanks becomes several words of the command line. Names and paths
    // taken from the panels never enter that text (MivToolParamExpander).
    return QStringLiteral("readonly -a %1=(\"$@\") || exit 126; set --; %2 ")
               .arg(QLatin1String(kShellValuesArray), loginShellProgram(path))
           + params.join(u' ');
}

std::vector<std::shared_ptr<plat::Process>> MivExec::prepareTaskWithLaunchPath(const QString& path,
                                                                               const QStringList* params, int as,
                                                                               plat::Error* missing,
                                                                               const QStringList* shellArguments)
{
    const auto noProgram = [missing](const QString& at) {
        if (missing)
            *missing = plat::posixError(ENOENT, at);
        return std::vector<std::shared_ptr<plat::Process>>();
    };
    if (path.isEmpty())
        return noProgram(path);
    const QStringList parameters = params ? *params : QStringList();
    // The file the path names, also when it is written as a quoted word.
    const QString program = MivProgramPath::file(path).value_or(path);

    int mode = as;
    if (mode == Automatic) {
        const FileKind kind = fileKind(program);
        mode = kind.regular && plat::Applications::isDesktopEntryPath(program) ? Application : Direct;
    }

    std::vector<std::shared_ptr<plat::Process>> processes;
    if (mode == LoginShell) {
        const QString shell = QStringLiteral("/bin/bash");
        if (!fileKind(shell).exists)
            return noProgram(shell);
        // The program is the shell's $0: the file the path names
        // (loginShellProgram), else the name the shell's messages give.
        QStringList arguments{QStringLiteral("-l"), QStringLiteral("-c"), loginShellCommand(path, parameters), program};
        if (shellArguments)
            arguments << *shellArguments;
        auto process = std::make_shared<plat::Process>(shell, arguments);
        // What the shell says of the tool's text goes on to where it went
        // before, and its last words are kept for telling a failure.
        process->setOutputMode(plat::Process::OutputMode::ErrorTail);
        processes.push_back(std::move(process));
    } else if (mode == Application && plat::Applications::isDesktopEntryPath(program) && fileKind(program).regular) {
        processes = prepareDesktopEntry(program, parameters, missing);
    } else {
        if (!fileKind(program).exists)
            return noProgram(program);
        processes.push_back(std::make_shared<plat::Process>(program, parameters));
    }

    // Checked for every process before any starts: an entry that runs once
    // per file never leaves the first files done and the rest not.
    for (const auto& process : processes) {
        plat::Error tooLong;
        if (!plat::Process::fitsArgumentLimits(process->program(), process->arguments(), &tooLong))
            throw MivTaskLaunchException(tooLong);
    }
    return processes;
}

std::shared_ptr<plat::Process> MivExec::executeTaskWithLaunchPath(const QString& path, const QStringList* params,
                                                                  int as, plat::Error* missing,
                                                                  const QStringList* shellArguments)
{
    const std::vector<std::shared_ptr<plat::Process>> processes =
        prepareTaskWithLaunchPath(path, params, as, missing, shellArguments);
    // An entry that takes one file at a time runs once per parameter; the
    // first run stands for the launch.
    std::shared_ptr<plat::Process> first;
    for (const auto& process : processes) {
        logStart(*process);
        plat::Error error;
        if (!process->start(&error))
            throw MivTaskLaunchException(error);
        if (!first)
            first = process;
    }
    return first;
}
