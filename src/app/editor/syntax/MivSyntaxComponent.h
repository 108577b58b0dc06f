#pragma once

#include "app/editor/syntax/IMivSyntaxDefinition.h"
#include "app/editor/syntax/MivCharacterSet.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

class IMivSyntaxProcessor;
class MivSyntaxPass;
struct MivSyntaxComponentCaches;

// One component of a syntax definition (a comment, a string, a keyword
// list, patterns), made from its dictionary in the definition file. Files
// come from anyone: values of the wrong type count as absent, and a
// component that could only scan without moving (no name, or a missing or
// empty delimiter it needs) colours nothing and says why (problem()).
// Immutable once made, except for the patterns that turned out to run out
// of time, which later passes skip. Passes on several threads may share it.
class MivSyntaxComponent : public IMivSyntaxDefinition
{
public:
    enum class Type { None, BlockComment, OneLineComment, String, Tag, Keywords, Regex };

    // `dark` chooses the dark-appearance colours.
    MivSyntaxComponent(const QVariantMap& data, bool dark);
    ~MivSyntaxComponent() override;

    Type type() const { return m_type; }
    // The shared processor of the type, or null (an unknown type, or a
    // component that cannot be used).
    IMivSyntaxProcessor* processor() const;
    QString name() const { return m_name; }
    // Invalid when the component has no colour: its ranges are only marked.
    QColor color() const { return m_color; }
    QStringList keywords() const { return m_keywords; }
    bool oneLine() const { return m_oneLine; }
    QStringList patterns() const { return m_patterns; }

    QString start() const override { return m_start; }
    QString end() const override { return m_end; }
    QString escape() const override { return m_escape; }
    const MivCharacterSet* charset() const override { return m_charset.get(); }
    QStringList ignoredPhrases() const override { return m_ignoredPhrases; }
    QStringList ignored() const override { return m_ignored; }

    // Why the component colours nothing; empty when it is usable.
    QString problem() const { return m_problem; }

    // Colours its ranges into the pass (the coloured copy of a text).
    void processText(MivSyntaxPass& pass) const;
    // True when the mark's component is one this component does not start in.
    bool shouldIgnoreMark(int mark, const MivSyntaxPass& pass) const;

    // Colour arrays: red, green, blue and optional alpha from 0 to 1;
    // fewer than three numbers give black. Parts that are no number, or not
    // finite, make no colour; the others are held to 0…1.
    static QColor colorFromArray(const QVariant& value);

    // Keeps the pass from running a pattern again once it ran out of time.
    void patternTimedOut(qsizetype index) const;
    bool patternUsable(qsizetype index) const;

private:
    void processPatterns(MivSyntaxPass& pass) const;
    void processIdent(const QString& token, MivSyntaxPass& pass) const;
    void processKeywordsByWord(MivSyntaxPass& pass) const;
    bool keywordsByWord(const MivSyntaxPass& pass) const;

    Type m_type = Type::None;
    QString m_name;
    QColor m_color;
    QStringList m_keywords;
    bool m_oneLine = false;
    QStringList m_patterns;
    QString m_start;
    QString m_end;
    QString m_escape;
    QStringList m_ignoredPhrases;
    std::unique_ptr<MivCharacterSet> m_charset;
    QStringList m_ignored;
    QString m_problem;
    bool m_usable = true;
    // Every keyword is a word of the charset (and the charset holds no
    // white space): the keywords are looked up word by word.
    bool m_keywordsAreWords = false;
    std::unique_ptr<MivSyntaxComponentCaches> m_caches;
    // One flag per pattern: set once it ran out of time.
    std::unique_ptr<std::atomic<bool>[]> m_patternTimedOut;
};
