#pragma once

#include "app/tools/MivToolArguments.h"
#include "app/tools/MivToolDef.h"
#include "app/tools/MivToolPanelSelection.h"

#include <memory>
#include <optional>

namespace plat {
class Process;
}

// Starts a user tool with its parameters expanded from the two panels. The
// tool runs on its own; nobody waits for it or reads its output, but a tool
// whose program cannot start is told to the user with the reason. GUI thread.
class MivToolRunner
{
public:
    // The launch mode that runs the command text through "/bin/bash -l -c".
    static constexpr qint32 kShellMode = 2;
    static constexpr qint64 kCannotExecuteCode = -100;
    // The shell's exit statuses for a command it did not find or could not
    // run, and for text it could not read (also a builtin's misuse).
    static constexpr int kShellNotFound = 127;
    static constexpr int kShellNotExecutable = 126;
    static constexpr int kShellSyntaxError = 2;
    // How long a shell tool is watched for those statuses.
    static constexpr int kShellWatchSeconds = 10;

    MivToolRunner() = delete;

    // The arguments as they are passed: one expansion per parameter (empty
    // ones included) and, for a shell tool, the values its command text
    // refers to.
    static MivToolArguments expandedArguments(const MivToolDef& def, const std::optional<MivToolPanelSelection>& source,
                                      const std::optional<MivToolPanelSelection>& target);
    // Why a tool with these arguments must not start (its text hands names
    // to bash where bash runs or sets what any name says, or a value that
    // could run or assign something reaches a place where bash evaluates
    // it), in words for the user, or nothing.
    static std::optional<QString> refusal(const MivToolArguments& arguments);
    // A place of the text as the user reads it: which placeholder reaches
    // which builtin or construct in which parameter.
    static QString placeText(const MivToolArguments::ShellPlace& place);
    // What the shell said last of the tool's text, from what it wrote to
    // standard error: its last line that begins with the shell's name ($0,
    // the program) and is no quote of the text, without that name, which
    // is not the command that failed; made safe to show. Empty when the
    // shell said nothing of its own.
    static QString shellMessage(const QByteArray& errorTail, const QString& shellName);
    // Starts the tool and answers its process; null when nothing was
    // started: no path, no program at the path, a refusal, or a program
    // that could not be started, each reported as "Cannot execute tool"
    // with the reason. A tool that has already finished by the time this
    // returns was started, and is not a failure; a shell tool whose shell
    // did not find or could not run a command (127, 126) or could not read
    // the text (2, with a message of its own) is reported when the shell
    // ends so, with what the shell said.
    static std::shared_ptr<plat::Process> executeDefAction(const MivToolDef& def,
                                                           const std::optional<MivToolPanelSelection>& source,
                                                           const std::optional<MivToolPanelSelection>& target);
};
