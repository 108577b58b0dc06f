#pragma once

#include "app/tools/MivToolArguments.h"
#include "app/tools/MivToolPanelSelection.h"

#include <QString>

#include <optional>

// Expands the placeholders of a tool's parameters from the source (active)
// and target (opposite) panels, each placeholder once, left to right: what
// a placeholder put in is never looked at again, so a file named like a
// placeholder stays that name.
class MivToolParamExpander
{
public:
    MivToolParamExpander() = delete;

    // For a tool run directly: the values as they are, those of one
    // placeholder joined by single blanks; the result is one argument.
    static QString expand(const QString& paramValue, const std::optional<MivToolPanelSelection>& source,
                          const std::optional<MivToolPanelSelection>& target);

    // For a tool run through the shell, whose command text is the program
    // (MivExec::loginShellProgram), a blank and the parameters joined by
    // single blanks (MivExec::loginShellCommand): no value goes into that
    // text; each placeholder becomes a reference to the values handed to
    // the shell beside it, written for the quotes the placeholder stands
    // in. Told, for a refusal: every place where bash evaluates what a
    // placeholder gives (MivShellPlaceClassifier), and, when a value is
    // checked there, the first value that fails the check (MivShellNameRule).
    static MivToolArguments expandForShell(const QString& program, const QStringList& paramValues,
                                           const std::optional<MivToolPanelSelection>& source,
                                           const std::optional<MivToolPanelSelection>& target);
};
