/*
 * Starts a user tool from its definition and the two panels' selections, or tells the user why
 * nothing was started. Parameters are expanded first, refusal then reads the verdicts that came
 * with them, and the launch follows when it answers nothing. A tool in shell mode is also watched
 * for a few seconds, because its shell starts even when the command inside it cannot. The methods
 * are static and keep no state between calls, so what a later report needs is copied into its
 * callback.
 */
#include "app/tools/MivToolRunner.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivProcessWatch.h"
#include "FileData/MivProgramPath.h"
#include "FileData/MivTaskLaunchException.h"
#include "app/tools/MivToolParamExpander.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <chrono>

MivToolArguments MivToolRunner::expandedArguments(const MivToolDef& def,
                                                  const std::optional<MivToolPanelSelection>& source,
                                                  const std::optional<MivToolPanelSelection>& target)
{
    QStringList paramValues;
    for (const MivToolParamDef& param : def.params.value_or(QList<MivToolParamDef>()))
        paramValues << param.paramValue;
    // The shell form takes the program and all parameters at once, since a quote opened in one
    // runs on into the next and decides how a placeholder there is written.
    if (def.runAsOption == kShellMode)
        return MivToolParamExpander::expandForShell(MivExec::loginShellProgram(def.path), paramValues, source, target);
    // The other modes fill in the parameters alone. With no place and no evaluated value set,
    // refusal has nothing to object to.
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

// Text from outside (a file's name, what the shell wrote) as an alert may
// show it: characters that would hide or reorder the text around them
// become U+FFFD.
QString shown(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        // A pair is judged as one code point and kept or replaced whole, hence the extra step. A
        // half standing alone falls to the next branch and is replaced.
        if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, text.at(at + 1));
            result += plat::hidesShownText(point) ? QString(QChar::ReplacementCharacter) : text.mid(at, 2).toString();
            ++at;
        } else if (c.isSurrogate() || plat::hidesShownText(c.unicode())) {
            result += QChar::ReplacementCharacter;
        } else {
            result += c;
        }
    }
    // A line, not a page.
    constexpr qsizetype kLongest = 300;
    // Text of 301 units keeps 300 and gains an ellipsis. When the last unit kept would be the
    // first half of a pair, the cut comes one earlier, so the pair is not split.
    if (result.size() > kLongest)
        result = result.left(result.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest) + QChar(0x2026);
    return result;
}

plat::Error cannotExecute(const MivToolDef& def, const QString& reason)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        MivToolRunner::kCannotExecuteCode, tr("Cannot execute tool: \"%1\"").arg(def.name), reason);
}

} // namespace

QString MivToolRunner::placeText(const MivToolArguments::ShellPlace& place)
{
    const QString what = place.what.isEmpty() ? tr("text the program cannot follow") : place.what;
    const QString holder = place.placeholder.isEmpty() ? tr("a variable holding a name") : place.placeholder;
    // The index counts from 0 and is -1 for a place in the program, so index 0 is shown as
    // parameter 1.
    if (place.paramIndex < 0)
        return tr("%1 reaches %2 in the program's path").arg(holder, what);
    // The parameter's text goes in last, so a "%1" the user wrote in it is not taken for a marker.
    return tr("%1 reaches %2 in parameter %3 (\"%4\")").arg(holder, what).arg(place.paramIndex + 1).arg(place.param);
}

std::optional<QString> MivToolRunner::refusal(const MivToolArguments& arguments)
{
    // The text first: it tells the tool's author what to change, whatever
    // is selected.
    if (arguments.refusedPlace) {
        return tr("Any file's name could run as a command in this tool: %1, where bash runs or sets what a name "
                  "says. Change the tool as its Tools pane shows, so that it passes names as plain words. Nothing "
                  "was started.")
            .arg(placeText(*arguments.refusedPlace));
    }
    if (arguments.evaluatedValue && arguments.checkedPlace) {
        // One call puts both texts in, so a "%2" in the file's name stays as it is.
        return tr("The name of \"%1\" could run as a command in this tool: %2, where bash evaluates a name, and "
                  "this one holds \"$\", a backquote or \"=\". Rename the file, or change the tool as its Tools "
                  "pane shows. Nothing was started.")
            .arg(shown(*arguments.evaluatedValue), placeText(*arguments.checkedPlace));
    }
    return std::nullopt;
}

QString MivToolRunner::shellMessage(const QByteArray& errorTail, const QString& shellName)
{
    const QString text = QString::fromUtf8(errorTail);
    const QString prefix = shellName + QStringLiteral(": ");
    QString said;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        if (QStringView(text).mid(start).startsWith(prefix)) {
            // The name may hold line breaks of its own.
            end = text.indexOf(u'\n', start + prefix.size());
            if (end < 0)
                end = text.size();
            const QStringView message = QStringView(text).mid(start + prefix.size(), end - start - prefix.size());
            // A syntax error's second line quotes the text: "-c: line 1: `…'".
            static const QRegularExpression quote(QStringLiteral("^(?:-c: )?line [0-9]+: `.*'$"));
            // Without this test the quoted source line, which follows the error, would replace the
            // message that explains it.
            const bool quotesText = quote.match(message.toString()).hasMatch();
            if (!quotesText && !message.trimmed().isEmpty())
                said = message.trimmed().toString();
        } else {
            end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
        }
        // Steps over the line break. At the end of the text this gives size + 1, which ends the
        // loop.
        start = end + 1;
    }
    return shown(said);
}

std::shared_ptr<plat::Process> MivToolRunner::executeDefAction(const MivToolDef& def,
                                                               const std::optional<MivToolPanelSelection>& source,
                                                               const std::optional<MivToolPanelSelection>& target)
{
    try {
        const MivToolArguments arguments = expandedArguments(def, source, target);
        // Asked before the launch, because a started shell would already be evaluating the text.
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
            // find (127) or run (126), or text it could not read (2), only
            // by its exit status and its words on standard error.
            const QString shellName = MivProgramPath::file(def.path).value_or(def.path);
            // The name has to match what the shell puts before its messages, or shellMessage finds
            // none. The definition is captured by value, as the callback can run after the
            // caller's reference is gone.
            MivProcessWatch::whenExited(
                process, std::chrono::seconds(kShellWatchSeconds), [def, shellName](const plat::Process& shell) {
                    if (shell.terminationReason() != plat::Process::TerminationReason::Exit)
                        return;
                    const int status = shell.exitStatus();
                    if (status != kShellNotFound && status != kShellNotExecutable && status != kShellSyntaxError)
                        return;
                    const QString said = shellMessage(shell.errorTail(), shellName);
                    QString reason;
                    // The shell's own words come first. Statuses 127 and 126 have a fixed text to
                    // fall back on; 2 without a message is dropped, since ordinary programs end
                    // with it too.
                    if (!said.isEmpty())
                        reason = tr("The shell said: \"%1\"").arg(said);
                    else if (status == kShellNotFound)
                        reason = tr("The shell ended with status 127: it did not find a command of the tool.");
                    else if (status == kShellNotExecutable)
                        reason = tr("The shell ended with status 126: it could not run a command of the tool.");
                    else
                        return; // a program's own status 2
                    MivErrorPresenter::presentAsyncError(cannotExecute(def, reason), false);
                });
        }
        return process;
    } catch (const MivTaskLaunchException& e) {
        // This exception brings an error with a reason for the user, so it is told like the other
        // failures to start. The handler below has just what() to go on and logs it as well.
        MivErrorPresenter::presentError(cannotExecute(def, e.error().localizedDescription()));
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("Error %1: %2").arg(QLatin1String("executeDefAction"), QString::fromUtf8(exception.what())));
        MivErrorPresenter::presentException(
            exception, tr("An error occurred while executing tool: \"%1\" !").arg(def.name));
    }
    // Reached from the two handlers; each path through the try block returns by itself.
    return nullptr;
}
