#include "app/tools/MivToolRunner.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivProcessWatch.h"
#include "FileData/MivTaskLaunchException.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QCoreApplication>

#include <chrono>

MivToolArguments MivToolRunner::expandedArguments(const MivToolDef& def,
                                                  const std::optional<MivToolPanelSelection>& source,
                                                  const std::optional<MivToolPanelSelection>& target)
{
    QStringList paramValues;
    for (const MivToolParamDef& param : def.params.value_or(QList<MivToolParamDef>()))
        paramValues << param.paramValue;
    if (def.runAsOption == kShellMode)
        return MivToolParamExpander::expandForShell(MivExec::loginShellProgram(def.path), paramValues, source, target);
    MivToolArguments arguments;
    for (const QString& paramValue : paramValues)
        arguments.params << MivToolParamExpander::expand(paramValue, source, target);
    return arguments;
}

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MivAppDelegate", text);
}

plat::Error cannotExecute(const MivToolDef& def, const QString& reason)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        MivToolRunner::kCannotExecuteCode, tr("Cannot execute tool: \"%1\"").arg(def.name), reason);
}

} // namespace

std::optional<QString> MivToolRunner::refusal(const MivToolArguments& arguments)
{
    // The text first: it tells the tool's author what to change, whatever
    // is selected.
    if (arguments.arithmeticParam) {
        return tr("The parameter \"%1\" puts a name or path from a panel where bash evaluates arithmetic ($((…)), "
                  "((…)), let, declare -i, [[ … -eq … ]], an array index or a substring's offset): bash would "
                  "run commands written in a file's name there. Nothing was started.")
            .arg(*arguments.arithmeticParam);
    }
    if (arguments.evaluatedValue) {
        return tr("The name or path \"%1\" holds brackets with \"$\", \"`\", a quote, a backslash, \"=\", \"++\" "
                  "or \"--\" in them: bash would run what is written there wherever it takes the name for a "
                  "variable's (test -v, printf -v, read, unset, ${!…}) or evaluates it as arithmetic. Nothing was "
                  "started.")
            .arg(*arguments.evaluatedValue);
    }
    return std::nullopt;
}

std::shared_ptr<plat::Process> MivToolRunner::executeDefAction(const MivToolDef& def,
                                                               const std::optional<MivToolPanelSelection>& source,
                                                               const std::optional<MivToolPanelSelection>& target)
{
    try {
        const MivToolArguments arguments = expandedArguments(def, source, target);
        if (const std::optional<QString> refused = refusal(arguments)) {
            MivErrorPresenter::presentError(cannotExecute(def, *refused));
            return nullptr;
        }
        plat::Error missing;
        std::shared_ptr<plat::Process> process = MivExec::executeTaskWithLaunchPath(
            def.path, &arguments.params, def.runAsOption, &missing, &arguments.shellArguments);
        if (!process) {
            MivErrorPresenter::presentError(cannotExecute(
                def, def.path.isEmpty() ? tr("The tool names no program.") : missing.localizedDescription()));
            return nullptr;
        }
        if (def.runAsOption == kShellMode) {
            // The shell starts in any case; it tells a command it could not
            // find (127) or run (126) only by its exit status.
            MivProcessWatch::whenExited(process, std::chrono::seconds(kShellWatchSeconds),
                                        [def](const plat::Process& shell) {
                                            if (shell.terminationReason() != plat::Process::TerminationReason::Exit)
                                                return;
                                            const int status = shell.exitStatus();
                                            if (status != kShellNotFound && status != kShellNotExecutable)
                                                return;
                                            MivErrorPresenter::presentAsyncError(
                                                cannotExecute(def, status == kShellNotFound
                                                                       ? tr("The shell did not find the command \"%1\".").arg(def.path)
                                                                       : tr("The shell could not run the command \"%1\".").arg(def.path)),
                                                false);
                                        });
        }
        return process;
    } catch (const MivTaskLaunchException& e) {
        MivErrorPresenter::presentError(cannotExecute(def, e.error().localizedDescription()));
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("Error %1: %2").arg(QLatin1String("executeDefAction"), QString::fromUtf8(exception.what())));
        MivErrorPresenter::presentException(
            exception, tr("An error occurred while executing tool: \"%1\" !").arg(def.name));
    }
    return nullptr;
}
