#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace plat {

class Error;

// A compiled regular expression in ICU syntax, with ICU's replacement
// templates ("$1", "$0", "\$"). One compiled expression may be used from
// several threads at once.
class RegularExpression
{
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1,      // "[c]": case folded on both sides
        DiacriticInsensitive = 2, // "[d]": diacritics stripped from the pattern and from every text
        MultiLine = 4,            // "^" and "$" match at the start and end of every line too
    };

    // An invalid pattern gives an invalid expression and, when asked, an
    // error in "MivFileErrorDomain" with code 2048 (invalid pattern) whose
    // description says in words what is wrong and at which offset.
    explicit RegularExpression(const QString& pattern, int options = NoOptions, Error* error = nullptr);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    // Wildcard patterns are not translated into expressions: they have
    // their own matcher (plat::Wildcard), whose time cannot blow up.
    // The text with every character that the syntax gives a meaning
    // escaped, so that as a pattern it matches itself literally.
    static QString escapedPattern(const QString& text);
    // The text with its diacritics removed ("é" → "e", "Å" → "A"): what the
    // "[d]" comparisons see of a text.
    static QString strippingDiacritics(const QString& text);

    bool isValid() const;
    QString pattern() const;

    // Bounds the work of every later match, in steps of ICU's match engine
    // (about a millisecond each): an expression that backtracks for ever
    // then fails instead of holding its thread. 0, the default, sets no
    // limit. Set it before the expression is shared between threads.
    void setTimeLimit(int steps);
    int timeLimit() const;

    // With DiacriticInsensitive the texts below are compared stripped of
    // their diacritics (groups of firstMatch come from the stripped text).

    // true when the expression matches the whole text.
    bool matches(const QString& text) const;
    // true when the expression matches somewhere in the text.
    bool contains(const QString& text) const;
    // true when a match lies within [from, to); the text outside still counts
    // as context for "\b", lookbehind and lookahead (a window cut out of a
    // longer text is searched this way, past its carried-over start and
    // short of its last character, whose right neighbour is not known yet).
    bool contains(const QString& text, qsizetype from, qsizetype to) const;
    // The groups of the first match (index 0 the whole match); empty when
    // there is none. A group that took part in no match is a null text.
    QStringList firstMatch(const QString& text) const;

    // Every match at or after `from` replaced by the template; the text
    // before `from` is kept as it is. The text itself when nothing matches
    // or the expression is invalid.
    QString replaceAll(const QString& text, const QString& replacementTemplate, qsizetype from = 0) const;
    // The same over the whole text, telling failure apart from "no match":
    // an invalid expression, a template that names a group the expression
    // lacks, or a match that ran out of time gives a null text and the
    // error (MivFileErrorDomain 2048). The text itself when nothing matches.
    QString replaceAllChecked(const QString& text, const QString& replacementTemplate, Error* error) const;

private:
    friend class RegularExpressionMatcher;
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace plat
