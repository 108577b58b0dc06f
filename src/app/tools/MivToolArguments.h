#pragma once

#include "app/tools/MivShellPlaceClassifier.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What a user tool is started with. For a tool run directly, the expanded
// parameters, each one argument. For a tool run through the shell, the
// parameters as command text in which every placeholder became a reference
// to a value handed to the shell beside it, and those values: a name or
// path taken from a panel never becomes command text.
struct MivToolArguments
{
    // A place of the shell tool's text where bash evaluates what a
    // placeholder gives (MivShellPlaceClassifier).
    struct ShellPlace
    {
        MivShellPlaceClassifier::Verdict verdict = MivShellPlaceClassifier::Verdict::Checked;
        // The builtin or construct; empty for text the program cannot follow.
        QString what;
        // The placeholder as written, or empty when a variable carries one.
        QString placeholder;
        // The parameter that holds the place, and its position (0 is the
        // first parameter; -1 is the program's path).
        QString param;
        qsizetype paramIndex = -1;
    };

    QStringList params;
    QStringList shellArguments;
    // For the shell: every evaluating place, in the text's order.
    std::vector<ShellPlace> places;
    // The first place where bash would run or set what any value says: the
    // tool must not start, whatever is selected.
    std::optional<ShellPlace> refusedPlace;
    // The first place where a value is checked, and the first value handed
    // to the shell that fails the check there (MivShellNameRule): the tool
    // must not start with that value.
    std::optional<ShellPlace> checkedPlace;
    std::optional<QString> evaluatedValue;
};
