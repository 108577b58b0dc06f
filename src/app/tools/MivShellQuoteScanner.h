#pragma once

#include <QChar>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

// Follows a bash command text character by character, far enough to tell
// how the shell reads a word put in at the current point: bare, inside
// "…", inside '…' or inside $'…', and whether bash takes it as an
// arithmetic expression there. It knows backslashes, the three quotes,
// $(…), `…`, ${…}, comments, $((…)), $[…], ((…)), array subscripts, and
// the commands whose words are arithmetic (let, declare -i and its kin,
// [[ … ]] with -eq and the like); here-documents and case patterns it
// reads as ordinary command text. A plain value, cheap to copy; memory
// grows with the nesting of the text it was fed.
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

    // A word was put in where bash evaluates it as an arithmetic
    // expression, or as a variable's name, whose subscript bash expands
    // and so runs the commands written in it however the word is quoted
    // (a file named "a[$(cmd)]"). Also when the text only later shows the
    // place arithmetic, as a "-eq" after the word in [[ … ]]. Stays set.
    bool arithmeticWordInserted() const { return m_arithmeticWord; }

    // Two scanners that compare equal read any further text alike. What
    // was inserted (arithmeticWordInserted and what leads to it) is not
    // compared.
    bool operator==(const MivShellQuoteScanner& other) const;

private:
    enum class Frame : std::uint8_t { Subshell, Backquote, Double, Single, AnsiC, Brace, Comment, Arithmetic };
    // How far a ${…} has been read: its parameter's name, a subscript, the
    // ":" after the name, a substring's offset and length, or the rest.
    enum class BracePart : std::uint8_t { Start, Name, Subscript, Colon, Offset, Rest };
    // The simple command being read, as far as arithmetic goes. Start: no
    // command word yet (also after "if", "then", "!", an assignment …).
    enum class CommandKind : std::uint8_t { Start, Other, Let, Declare, IntegerDeclare, Test, ArithmeticTest };
    // A "(" that may begin "((": after "$", or at the start of a word.
    enum class OpenParen : std::uint8_t { None, Dollar, Word };

    // The command a command context is reading and its current word.
    struct Command
    {
        static constexpr std::size_t kWordKept = 8;

        CommandKind kind = CommandKind::Start;
        // The word's first characters, and its length (saturating).
        std::array<char16_t, kWordKept> text{};
        std::uint8_t length = 0;
        // No quotes, escapes or substitutions in it so far.
        bool plain = true;
        // So far a shell name (letters, digits, "_"; no digit first).
        bool identifier = false;
        // A name followed by "=": the word is an assignment.
        bool assignment = false;
        // A word was inserted inside this [[ … ]]: a later "-eq" makes it
        // arithmetic. Not compared.
        bool testHoldsWord = false;

        bool operator==(const Command& other) const;
    };

    struct Level
    {
        Frame frame = Frame::Subshell;
        // A ${…} inside "…" (single quotes do not quote there).
        bool inDouble = false;
        // Unclosed "(" inside a $(…) or an arithmetic frame; unclosed "["
        // inside a subscript.
        std::uint32_t parens = 0;
        // An arithmetic frame closed by "]" ($[…], a subscript) instead of "))".
        bool bracket = false;
        BracePart part = BracePart::Start;
        // For a $(…) or `…`: the commands inside it.
        Command command;
        bool operator==(const Level& other) const = default;
    };

    bool inCommand() const;
    bool inDouble() const;
    // A word put in here is read as arithmetic.
    bool inArithmetic() const;
    Command& command();
    void push(Frame frame);
    void pushArithmetic(std::uint32_t parens, bool bracket);
    void pop();
    void feedCommand(QChar c, OpenParen openParen, bool redirect);
    void feedArithmetic(Level& top, QChar c);
    // True when the character was taken as part of the ${…}'s name,
    // subscript or operator.
    bool feedBracePart(Level& top, QChar c);
    void appendToWord(QChar c);
    void endWord();
    // A ";", "&", "|" or line break; inside [[ … ]] only the line break
    // and ";" end the command.
    void endCommand(QChar separator);
    // Every command being read: the top level's and those of $(…) and `…`.
    template <typename Visit>
    void forEachCommand(Visit&& visit);

    // Empty: the top level of the command text.
    std::vector<Level> m_stack;
    Command m_command;
    bool m_escape = false;
    bool m_dollar = false;
    bool m_wordStart = true;
    // The last character was "<" or ">": a "&" after it is no separator.
    bool m_redirect = false;
    OpenParen m_openParen = OpenParen::None;
    bool m_arithmeticWord = false;
};
