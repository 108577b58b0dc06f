#pragma once

#include "app/tools/MivShellNameRule.h"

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
    // For the shell: the first value handed to it from which bash could
    // run code where it takes the value for a name, an element, an
    // assignment or arithmetic (MivShellNameRule), and how. A builtin that
    // takes a variable's name (test -v, printf -v, read, unset, declare -a,
    // ${!…}) runs it whatever the text around the placeholder: such a tool
    // must not start either.
    std::optional<QString> evaluatedValue;
    MivShellNameRule::Evaluation evaluation = MivShellNameRule::Evaluation::None;
};
