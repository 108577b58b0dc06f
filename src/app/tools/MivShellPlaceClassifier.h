#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Reads a shell tool's command text and tells, for every place where a
// placeholder's value lands, whether bash only hands it on as a word or
// evaluates it. Default-deny: a place is plain only where the reader knows
// it positively as a plain word (an argument or redirection target of a
// simple command with a literal command word that takes no names, code or
// arithmetic; a word of "for … in", "case", a here-string or an unquoted
// here-document; the value of a plain assignment to a variable the text
// gives no attribute). Everything else evaluates: subscripts, arithmetic,
// ${!…}, @P, declaration operands, the builtins that take names, code or
// arithmetic, a command word taken from a value, and text the reader cannot
// follow.
//
// A variable, a loop variable, a function's argument or a positional
// parameter that may hold a placeholder's value carries it, and counts as
// the placeholder where it is expanded; so does an expansion whose source
// the reader cannot tell (read, mapfile, $_, ${!…}).
//
// The text is given with each placeholder as one character U+FFFC whose
// mark is the placeholder's index (0…5); any other character has mark -1.
// A place where bash would run or set what a value says whatever it holds
// (eval, printf -v with the name from a value, arithmetic) refuses the
// text; one where a value is safe unless it holds "$", a backquote, a
// process substitution or an assignment is checked (MivShellNameRule).
class MivShellPlaceClassifier
{
public:
    static constexpr char16_t kPlaceholderCharacter = u'\uFFFC';

    enum class Verdict : std::uint8_t {
        // Each value of every placeholder is checked.
        Checked,
        // The text must not run at all.
        Refused,
    };

    struct Place
    {
        Verdict verdict = Verdict::Checked;
        // The builtin or construct, as the text writes it ("test -v", "a
        // subscript", "arithmetic").
        QString what;
        // The placeholder found there, or -1 when a variable carries one.
        int placeholder = -1;
        // Where in the text the place is.
        qsizetype offset = 0;
    };

    struct Result
    {
        // Every evaluating place that holds a placeholder or a carrier, in
        // the text's order.
        std::vector<Place> places;
        bool anyChecked() const;
        const Place* firstRefused() const;
        const Place* firstChecked() const;
    };

    MivShellPlaceClassifier() = delete;

    // pathPlaceholders: the indexes whose values are paths (a program named
    // by one runs that file, never a builtin).
    static Result classify(const QString& text, const QList<qint8>& marks, std::uint32_t pathPlaceholders);
};
