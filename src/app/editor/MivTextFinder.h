#pragma once

#include <QString>

#include <memory>

namespace plat {
class RegularExpression;
}

// What find in text computes: one regular expression made from the text to
// find and the options, and the next match from the last one, forwards or
// backwards through a text. Holds no text of its own; any thread, one at a
// time.
class MivTextFinder
{
public:
    // Steps of the expression engine (about a millisecond each) one search
    // may take; a typed expression that backtracks for ever then finds
    // nothing instead of holding the window.
    static constexpr int kTimeLimit = 2000;

    struct Range
    {
        qsizetype location = -1;
        qsizetype length = 0;
        bool found() const { return location >= 0; }
        bool operator==(const Range& other) const = default;
    };

    struct Options
    {
        bool caseSensitive = false;
        bool wholeWords = false;
        bool regexp = false;
    };

    MivTextFinder();
    ~MivTextFinder();

    // Makes the expression. Text the document's encoding cannot hold is
    // looked for as a lossy save would write it; then, unless it is an
    // expression itself, every character matches itself, and whole words
    // put word boundaries around it. The last match is kept.
    void prepare(const QString& textToFind, const Options& options, quint64 encoding);
    // Null until prepare ran.
    QString textToBeFind() const { return m_textToBeFind; }
    bool isValid() const;
    // The expression made by prepare; null before.
    const plat::RegularExpression* expression() const { return m_expression.get(); }

    bool backward() const { return m_backward; }
    void setBackward(bool backwards) { m_backward = backwards; }
    Range range() const { return m_range; }
    void setRange(const Range& range) { m_range = range; }

    // The next match in the text after the last one (before it, backwards);
    // after none, the first (last) of the whole text. An empty match counts
    // as none. Nothing happens before prepare.
    Range searchForContent(const QString& text);

private:
    QString m_textToBeFind;
    std::unique_ptr<plat::RegularExpression> m_expression;
    bool m_backward = false;
    Range m_range;
};
