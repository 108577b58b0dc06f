#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Follows a bash command text character by character, far enough to tell
// how the shell reads a word put in at the current point: bare, inside
// "…", inside '…' or inside $'…', and whether bash takes it as an
// arithmetic expression there. It knows backslashes, the three quotes,
// $(…), `…`, ${…}, comments, $((…)), $[…], ((…)), array subscripts,
// here-documents, and the commands whose words are arithmetic (let,
// declare -i and its kin, [[ … ]] with -eq and the like); case patterns it
// reads as ordinary command text. A plain value, cheap to copy; memory
// grows with the nesting of the text it was fed and the here-documents
// waiting for their lines.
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
    bool escapePending() const { return m_escape || (m_delimiter && m_delimiter->escape); }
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
    enum class Frame : std::uint8_t {
        Subshell,
        Backquote,
        Double,
        Single,
        AnsiC,
        Brace,
        Comment,
        Arithmetic,
        HereDocument
    };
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
        // A here-document whose delimiter was quoted: nothing in it expands.
        bool literal = false;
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
    void feedCommand(QChar c, OpenParen openParen, bool redirect, std::uint8_t lessRun);
    void feedArithmetic(Level& top, QChar c);
    // True when the character was taken as part of the ${…}'s name,
    // subscript or operator.
    bool feedBracePart(Level& top, QChar c);
    // True when the character begins an escape, a "$" expansion or a
    // backquote, as it does inside "…" and an unquoted here-document.
    bool feedExpansionStart(QChar c);
    void appendToWord(QChar c);
    void endWord();
    // A ";", "&", "|" or line break; inside [[ … ]] only the line break
    // and ";" end the command.
    void endCommand(QChar separator);
    // Every command being read: the top level's and those of $(…) and `…`.
    template <typename Visit>
    void forEachCommand(Visit&& visit);

    // A here-document's delimiter as the shell finds it in the body's
    // lines, and how the body reads.
    struct HereDocument
    {
        QString delimiter;
        bool quoted = false;
        bool stripTabs = false;
        // A delimiter holding a substitution or an inserted word: the text
        // the shell looks for is beyond what the scanner follows, so no
        // line ends the body.
        bool unmatchable = false;
        bool operator==(const HereDocument& other) const;
    };
    // The word after "<<" being read.
    struct DelimiterWord
    {
        HereDocument document;
        bool first = true;
        bool started = false;
        bool escape = false;
        char16_t quote = 0;
        bool operator==(const DelimiterWord& other) const = default;
    };
    // The body being read: the shell ends it at the first line that is the
    // delimiter as typed, before it expands anything in the body.
    struct Body
    {
        HereDocument document;
        // The frames below the body's own.
        std::size_t depth = 0;
        // How much of the delimiter the line matched so far, or that it
        // cannot be the delimiter any more.
        qsizetype matched = 0;
        bool differs = false;
        // A backslash that may join the line to the next.
        bool backslash = false;
        bool operator==(const Body& other) const = default;
    };

    // Takes the character as part of a delimiter word; false when the
    // character ended the word and is read as usual.
    bool feedDelimiter(QChar c);
    // Follows the body's line; true when the character ended the body.
    bool feedBodyLine(QChar c);
    void matchBodyLine(QChar c);
    void startBody();

    // Empty: the top level of the command text.
    std::vector<Level> m_stack;
    std::optional<DelimiterWord> m_delimiter;
    std::vector<HereDocument> m_pendingBodies;
    std::optional<Body> m_body;
    // "<" characters just read in a command: two start a here-document,
    // three a here-string.
    std::uint8_t m_lessRun = 0;
    Command m_command;
    bool m_escape = false;
    bool m_dollar = false;
    bool m_wordStart = true;
    // The last character was "<" or ">": a "&" after it is no separator.
    bool m_redirect = false;
    OpenParen m_openParen = OpenParen::None;
    bool m_arithmeticWord = false;
};
