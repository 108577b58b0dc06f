#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/search/MivCheckOptions.h"
#include "app/search/MivSearchExclusionItem.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace plat {
class Error;
class RegularExpression;
class Wildcard;
} // namespace plat

class MivContentMatcher;
class MivLiteralScanner;
class MivSavedSearchQuery;

// Everything one search tests, as plain values: the find-files dialog fills
// the inputs on the GUI thread and calls compile(); the search workers only
// read the result, so no widget is touched off the GUI thread and the
// criteria cannot change under a walk. Copies share the compiled patterns,
// which are immutable.
class MivSearchCriteria
{
public:
    // The tags of the dialog's pop-ups.
    enum SizeUnit { Bytes = 0, Kilobytes = 1, Megabytes = 2, Gigabytes = 3 };
    enum SizeOperation { SizeEqual = 0, SizeGreater = 1, SizeLess = 2 };
    enum AgeUnit { Minutes = 0, Hours = 1, Days = 2 }; // any other tag: seconds

    // Expressions typed by the user run under this many steps (about a
    // millisecond each) per window or name; one that backtracks for ever
    // then answers "no match" instead of holding the search.
    static constexpr int kRegexTimeLimit = 200;
    static constexpr qsizetype kBlockSize = 32 * 1024;

    // ---- Inputs (the dialog's controls) ----
    // A local folder's path, or the address of any other folder (a remote
    // one is connected for the search and closed after it).
    QString startPath;
    // A folder item to search instead of startPath (the panel's remote
    // folder or archive): walked through its listings; it stays open.
    MivFileDataPtr startItem;
    // 0: no limit; 1: the start folder's own entries only.
    quint64 depth = 0;
    MivCheckOptions options;
    std::vector<MivSearchExclusionItem> exclusions;

    QString pattern = QStringLiteral("*.*");
    bool patternIsRegex = false;
    bool nameCaseSensitive = false;

    QDateTime fromDate;
    QDateTime toDate;
    qint64 oldert = 0;
    int ageUnit = Days;
    qint64 sizert = 0;
    int sizeUnit = Bytes;
    int sizeOperation = SizeEqual;

    bool textToFindCheck = false;
    QString textToFind;
    bool textIsRegex = false;
    bool wholeWordsOnly = false;
    bool textCaseSensitive = false;
    bool notContains = false;
    quint64 encoding = 5; // ISO Latin 1

    // A saved search's query that every entry must answer as well; none
    // for the dialog's searches. Its verdict on a name alone is taken with
    // the name pattern, so most entries are passed by without their status.
    std::shared_ptr<const MivSavedSearchQuery> query;
    // Entries whose names start with "." are neither tested nor entered.
    bool skipsHiddenEntries = false;

    // Error code of an expression that does not compile (the program's domain).
    static constexpr qint64 kInvalidPatternError = -50;

    // Builds the name and content patterns and the duplicate mode from the
    // inputs. An expression that does not compile drops its criterion: a
    // name expression lets every name pass, a content one switches the
    // content test off. Such criteria would find what the user did not ask
    // for, so compile answers false then, with an error that names the
    // expression: the dialog refuses to search on them.
    bool compile(plat::Error* error = nullptr);

    // ---- What compile() derived ----
    bool findDuplicates() const { return m_findDuplicates; }
    bool hasContentCriterion() const { return m_contentExpression != nullptr; }
    const std::shared_ptr<const plat::RegularExpression>& contentExpression() const { return m_contentExpression; }
    // Characters of the text to find as typed; eight times that is carried
    // from one content window into the next.
    qsizetype textToSearchLength() const { return m_textToSearchLength; }

    // true when the entry's last path component passes the name criterion
    // (and may pass the query's).
    bool matchesName(const QString& name) const;
    // true when an entry that passed the name and the options answers the
    // query too (always without a query).
    bool matchesQuery(const QString& name, const QString& path, bool isFolder, quint64 size, const QDateTime& modified,
                      const QDateTime& created) const;
    // true when an active exclusion rule skips the entry.
    bool isExcluded(const QString& path) const { return MivSearchExclusionItem::checkExcluded(exclusions, path); }
    // The date, age and (files only) size criteria that are switched on,
    // at the moment now. Missing dates pass.
    bool checkOptions(const QDateTime& modified, const QDateTime& created, bool isFolder, quint64 size,
                      const QDateTime& now) const;
    // Whether a folder found at level (the start folder's entries are level
    // 1) is entered.
    bool entersFolderAt(quint64 level) const { return depth - 1 >= level; }
    // A matcher for one file's contents; null without a content criterion.
    std::unique_ptr<MivContentMatcher> makeContentMatcher() const;
    // A scanner that decides on a file's raw bytes before the matcher
    // decodes them; null when bytes cannot decide for this criterion (an
    // expression, a text beyond ASCII, an encoding that moves ASCII).
    std::unique_ptr<MivLiteralScanner> makeLiteralScanner() const;
    // Whether the scanner's Found is a match as it stands; whole words
    // still need the decoded text around it.
    bool literalFoundIsMatch() const { return !wholeWordsOnly; }

    // The name pattern as it is matched: a wildcard pattern gets "*" on both
    // sides unless it holds one; an empty pattern matches every name.
    static QString wildcardForPattern(const QString& pattern);
    // The content expression for the text as typed.
    static QString contentPattern(const QString& text, bool isRegex, bool wholeWordsOnly, quint64 encoding);
    // 2^(10·unit) × number, as the size criterion compares it.
    static quint64 sizeLimit(qint64 number, int unit);
    // Seconds of one age unit.
    static qint64 ageUnitSeconds(int unit);

private:
    std::shared_ptr<const plat::Wildcard> m_nameWildcard;
    std::shared_ptr<const plat::RegularExpression> m_nameExpression;
    std::shared_ptr<const plat::RegularExpression> m_contentExpression;
    qsizetype m_textToSearchLength = 0;
    // The literal as the scanner looks for it; empty when it cannot.
    QByteArray m_scanLiteral;
    bool m_findDuplicates = false;
};
