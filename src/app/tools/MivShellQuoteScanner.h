#pragma once

#include <QChar>
#include <QStringView>

#include <cstdint>
#include <vector>

// Follows a bash command text character by character, far enough to tell
// how the shell reads a word put in at the current point: bare, inside
// "…", inside '…' or inside $'…'. It knows backslashes, the three quotes,
// $(…) (and so $((…))), `…`, ${…} and comments; here-documents and case
// patterns it reads as ordinary command text. A plain value, cheap to copy;
// memory grows with the nesting of the text it was fed.
class MivShellQuoteScanner
{
public:
    enum class Quoting : std::uint8_t { Bare, Double, Single, AnsiC };

    void feed(QStringView text);
    void feed(QChar c);

    // How the shell reads a word put in here.
    Quoting quoting() const;
    // The last character was a backslash that takes the next one literally,
    // or a "$" that makes the next one part of a substitution.
    bool escapePending() const { return m_escape; }
    bool dollarPending() const { return m_dollar; }
    // A word of the caller's own goes in here (a reference to a value): it
    // reads as ordinary word text, and takes the place of whatever a "$" or
    // a backslash just before it would have applied to.
    void wordInserted();

    // Two scanners that compare equal read any further text alike.
    bool operator==(const MivShellQuoteScanner& other) const = default;

private:
    enum class Frame : std::uint8_t { Subshell, Backquote, Double, Single, AnsiC, Brace, Comment };
    struct Level
    {
        Frame frame;
        // A ${…} inside "…" (single quotes do not quote there).
        bool inDouble = false;
        // Unclosed "(" inside a $(…).
        std::uint32_t parens = 0;
        bool operator==(const Level& other) const = default;
    };

    bool inCommand() const;
    bool inDouble() const;
    void push(Frame frame);
    void pop();
    void feedCommand(QChar c);

    // Empty: the top level of the command text.
    std::vector<Level> m_stack;
    bool m_escape = false;
    bool m_dollar = false;
    bool m_wordStart = true;
};
