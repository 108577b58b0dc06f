#pragma once

#include <QStringView>

#include <cstdint>

// Whether bash could run code written in a value handed to a shell tool (a
// name or path of the panels) where it reads the value, or a word of it, as
// a variable's name, an array element, an assignment or arithmetic: in
// test -v, printf -v, read, unset, ${!…}, declare and its kin (with or
// without -a, -A, -i, -n), local, namerefs, an integer variable's value,
// and wherever another name refers to it from a subscript.
//
// Bash takes a word for a name or an element only when it begins with a
// name, and it evaluates code there in two places only:
// - a subscript, the "[…]" right after a name, which it expands (so "$" and
//   "`" run what follows them) before it evaluates it as arithmetic; its
//   quotes and backslashes decide where it ends, so one of them lets the
//   subscript run on to the end of the value;
// - a compound assignment "NAME=(…)", "NAME+=(…)" or "NAME[…]=(…)", whose
//   words declare and its kin expand ("$", "`", "<(…)", ">(…)").
// Everything else bash only reads: other brackets ("[Draft] Plan.odt", "a
// [b]"), names and numbers in a subscript (an assignment there stores a
// number), quotes, blanks and "$" outside both.
//
// A value may stand right after a name in the tool's word ("x${…}"), and
// the tool's text may split it at blanks or cut its extension off before
// bash reads it, so a "[" or "=(" at the value's start counts as one after
// a name, a word after a blank is read as a word of its own, and what
// follows a subscript does not matter.
class MivShellNameRule
{
public:
    enum class Evaluation : std::uint8_t {
        None,
        // A subscript holding a substitution.
        Subscript,
        // NAME=(…) holding a substitution.
        CompoundAssignment,
    };

    MivShellNameRule() = delete;

    static Evaluation evaluation(QStringView value);
};
