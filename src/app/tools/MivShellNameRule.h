#pragma once

#include <QStringView>

// Whether bash could run or assign anything from a value where it
// evaluates it: as a variable's name, an element's subscript, an
// assignment's value that a declaration reads again, or arithmetic. There
// bash runs only what a "$" or a backquote starts (a command substitution,
// an expansion that joins other values into code) or a process
// substitution "<(…)" ">(…)", and changes a variable only by an
// assignment: "=" other than in "==", "!=", "<=" and ">=", or "++" and
// "--". A value with none of these is read, never run. Where bash takes a
// value as a plain word, no value is checked at all (MivShellPlaceClassifier).
class MivShellNameRule
{
public:
    MivShellNameRule() = delete;

    static bool mayRunOrAssign(QStringView value);
};
