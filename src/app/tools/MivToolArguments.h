#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a user tool is started with. For a tool run directly, the expanded
// parameters, each one argument. For a tool run through the shell, the
// parameters as command text in which every placeholder became a reference
// to a positional parameter of the shell ($1, $2, …), and the values of
// those parameters: a name or path taken from a panel never becomes command
// text.
struct MivToolArguments
{
    QStringList params;
    QStringList shellArguments;
    // For the shell: the first parameter that puts a placeholder where bash
    // evaluates arithmetic (or a variable's name), which would run commands
    // written in a file's name. Such a tool must not start.
    std::optional<QString> arithmeticParam;
};
