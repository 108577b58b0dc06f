#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace plat {

// A text as a pattern's blocks see it (Wildcard.cpp).
struct WildcardSubject;

// A wildcard pattern matched against whole texts: "*" stands for any run of
// characters (none included), "?" for one character, every other character
// (backslash and brackets too) for itself. A character is a code point: a
// surrogate pair counts once, a lone surrogate on its own.
//
// Colouring rules, the quick filter and select-by-pattern match every name
// of a folder on the way to the screen, so matching must never depend on
// backtracking: a match costs at most (text length × pattern length) steps,
// where a backtracking expression engine took exponential time for
// "*a*a*a*a*a*b" against a long run of "a".
//
// Immutable; one pattern may be used from several threads at once.
class Wildcard
{
public:
    enum Option {
        NoOptions = 0,
        // Both sides compared by their full Unicode case folding ("ß"
        // matches "SS", "K" matches the Kelvin sign). A literal run between
        // wildcards matches characters whose foldings together spell the
        // run's folding exactly, never part of one character's folding.
        CaseInsensitive = 1,
        // Diacritics stripped from the pattern and from every text first
        // (RegularExpression::strippingDiacritics).
        DiacriticInsensitive = 2,
    };

    explicit Wildcard(const QString& pattern, int options = NoOptions);

    // A text made ready once (folded, stripped) for matching against many
    // patterns of the same options, as a name against every colouring rule.
    class Text
    {
    public:
        Text(const QString& text, int options);
        ~Text();
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;

        const QString& text() const { return m_text; }
        int options() const { return m_options; }

    private:
        friend class Wildcard;
        QString m_text;
        int m_options;
        std::unique_ptr<WildcardSubject> m_subject;
    };

    const QString& pattern() const { return m_pattern; }
    int options() const { return m_options; }

    // true when the pattern matches the whole text.
    bool matches(const QString& text) const;
    // The same for a prepared text; one prepared with other options is
    // prepared again for this pattern.
    bool matches(const Text& text) const;

private:
    // One item of a run without "*": a literal run of code points (folded
    // when case-insensitive), or, when empty, a "?".
    struct Item
    {
        std::vector<char32_t> literal;
        bool isOne() const { return literal.empty(); }
    };
    using Block = std::vector<Item>;
    using Subject = WildcardSubject;

    static qsizetype matchBlockAt(const Block& block, const Subject& subject, qsizetype at);
    bool matchesSubject(const Subject& subject) const;

    QString m_pattern;
    int m_options = NoOptions;
    // The pattern split at its "*"s: blocks.size() - 1 stars stand between
    // them, so one block means no star at all.
    std::vector<Block> m_blocks;
};

} // namespace plat
