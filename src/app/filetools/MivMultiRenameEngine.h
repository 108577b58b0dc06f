#pragma once

#include "app/filetools/MivMultiRenameData.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <ctime>
#include <memory>
#include <optional>

namespace plat {
class RegularExpression;
}

// The multi-rename patterns: from a name pattern, an extension pattern, a
// counter, a case change and a search and replace, the new name of every
// row. It only computes names, has no window and touches no file, so the
// dialog, its tests and the command-line probe drive it alike; setters only
// store, updateNameAndExt() recomputes every row.
//
// Tokens are read from the patterns in one pass: a file whose own name
// holds "[C]" or "[d]" keeps those characters, since what a token puts in
// is never read as a token again.
class MivMultiRenameEngine
{
public:
    // Steps of the expression engine (about a millisecond each) one row's
    // search may take before it counts as failed.
    static constexpr int kRegexTimeLimit = 200;
    // No folder holds a longer name; a pattern that grows past it gives no
    // name instead of a text without bound.
    static constexpr qsizetype kMaxNameLength = 4096;
    // Counter digits beyond this could make no name a folder holds.
    static constexpr quint64 kMaxCounterWidth = 255;

    MivMultiRenameEngine();
    ~MivMultiRenameEngine();
    MivMultiRenameEngine(const MivMultiRenameEngine&) = delete;
    MivMultiRenameEngine& operator=(const MivMultiRenameEngine&) = delete;

    // --- Settings (null texts are absent) ---
    QString namePattern() const { return m_namePattern; }
    void setNamePattern(const QString& pattern) { m_namePattern = pattern; }
    QString extPattern() const { return m_extPattern; }
    void setExtPattern(const QString& pattern) { m_extPattern = pattern; }
    QString counterStart() const { return m_counterStart; }
    void setCounterStart(const QString& text);
    QString counterInterval() const { return m_counterInterval; }
    void setCounterInterval(const QString& text);
    qint64 cntStart() const { return m_cntStart; }
    qint64 cntInt() const { return m_cntInt; }
    quint64 counterWidth() const { return m_counterWidth; }
    void setCounterWidth(quint64 width) { m_counterWidth = width; }
    // 0 unchanged, 1 lower case, 2 upper case, 3 first character upper and
    // the rest lower, 4 every word (split at white space) capitalised.
    qint64 changeCase() const { return m_changeCase; }
    void setChangeCase(qint64 code) { m_changeCase = code; }
    QString replacedPattern() const { return m_replacedPattern; }
    void setReplacedPattern(const QString& text);
    QString replacingPattern() const { return m_replacingPattern; }
    void setReplacingPattern(const QString& text) { m_replacingPattern = text; }
    bool replaceRegExp() const { return m_replaceRegExp; }
    void setReplaceRegExp(bool on);

    // --- Rows ---
    const QList<MivMultiRenameData>& records() const { return m_records; }
    // One row per item, in the given order.
    void loadTableData(const QList<MivFileDataPtr>& items);
    // The names the entries of a folder (by path) held when it was listed:
    // a new name one of them holds is refused. Without a listing only the
    // rows' own names count.
    void setOccupiedNames(const QString& folder, const QSet<QString>& names);
    void clearOccupiedNames() { m_occupied.clear(); }

    // Recomputes every row, then judges which changed rows a run may rename.
    void updateNameAndExt();
    // Computes one row with the counter value; answers the next row's value.
    qint64 updateNameAndExtForData(MivMultiRenameData& row, qint64 counter);
    // Why the search expression gave no names; empty when it did.
    QString patternError() const { return m_patternError; }

    // --- The steps, for the tests ---
    // The platform's reading of an integer: blanks, a sign, the leading
    // digits; 0 without digits; saturated at the 64-bit limits.
    static qint64 integerValue(const QString& text);
    static QString resolveNameFromSource(const QString& fileName, const QString& ext);
    QString prepareNameCounter(qint64 counter) const;
    // Characters of a value by a range text ("3", "2:4", ":5"), counted from 1.
    static QString stringFromValue(const QString& value, const QString& rangePattern);
    // The folder one (1) or two (2) above the last component; null when the
    // path has none. The root is the component "/".
    static QString resolvePathComponentAtIndex(int index, const QString& path);
    QString applyCharsReplacementsIn(const QString& name) const;
    // The pattern with its tokens expanded for the row; null when it grew
    // past kMaxNameLength.
    QString applyPattern(const QString& pattern, const MivMultiRenameData& row, const QString& ext, const QString& name,
                         const QString& counterText) const;

private:
    struct DateFields;
    std::optional<QString> tokenValue(const QString& token, const MivMultiRenameData& row, const QString& ext,
                                      const QString& name, const QString& counterText,
                                      std::optional<DateFields>& date) const;
    static QString dateTokenValue(const QString& token, const std::optional<DateFields>& date, bool* hasValue);
    void applyReplacePatternForData(MivMultiRenameData& row);
    void judgeRows();
    void compileExpression();

    QString m_namePattern;
    QString m_extPattern;
    QString m_counterStart;
    QString m_counterInterval;
    qint64 m_cntStart = -1;
    qint64 m_cntInt = -1;
    quint64 m_counterWidth = 1;
    qint64 m_changeCase = 0;
    QString m_replacedPattern;
    QString m_replacingPattern;
    bool m_replaceRegExp = false;

    QList<MivMultiRenameData> m_records;
    QHash<QString, QSet<QString>> m_occupied;
    std::unique_ptr<plat::RegularExpression> m_expression;
    bool m_expressionStale = true;
    QString m_compileError;
    QString m_patternError;
};
