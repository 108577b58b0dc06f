#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a user tool is started with. For a tool run directly, the expanded
// parameters, each one argument. For a tool run through the shell, the
// parameters as command text in which every placeholder became a reference
// to a value handed to the shell beside it, and those values: a name or
// path taken from a panel never becomes command text.
struct MivToolArguments
{
    QStringList params;
    QStringList shellArguments;
    // For the shell: the first parameter that puts a placeholder where bash
    // evaluates arithmetic (or a variable's name), which would run commands
    // written in a file's name. Such a tool must not start.
    std::optional<QString> arithmeticParam;
    // For the shell: the first value handed to it that holds a subscript
    // bash would evaluate as code (MivShellQuoteScanner::
    // subscriptEvaluatesCode). A builtin that takes a variable's name
    // (test -v, printf -v, read, unset, ${!…}) runs it, whatever the text
    // around the placeholder: such a tool must not start either.
    std::optional<QString> evaluatedValue;
};
