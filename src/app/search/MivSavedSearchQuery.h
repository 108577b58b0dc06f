#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace plat {
class Error;
}

// What a saved search's query may ask of one entry of the file search.
struct MivSavedSearchFacts
{
    QString name;
    // The entry's path: its tags are read from there, only when asked for.
    QString path;
    bool isFolder = false;
    quint64 size = 0;
    QDateTime modified;
    // Invalid where the file system keeps none: the modification date
    // stands in, as in the find-files dialog's age test.
    QDateTime created;
};

// The query of a saved-search file ("RawQuery"), read from the metadata
// query language into a tree that the file search tests each entry
// against. It knows names (kMDItemFSName, kMDItemDisplayName, with "*" and
// "?" wildcards and the c, d and w modifiers), tags (kMDItemUserTags),
// content types (by the name's extension), sizes, and modification and
// creation dates ($time.now, .today, .yesterday, .tomorrow, .this_week,
// .this_month, .this_year with an offset, and .iso(...)), compared with
// ==, =, !=, <, >, <=, >= and InRange(...), joined by &&, || and ! with
// parentheses, and true and false.
//
// The text comes from a file anyone may write: what the parser does not
// know is refused with an error that names it, never read as something
// else, and length and nesting are bounded. Immutable once parsed; one
// query may be tested from several threads at once.
class MivSavedSearchQuery
{
public:
    static constexpr qsizetype kMaxLength = 64 * 1024;
    static constexpr int kMaxDepth = 64;

    enum class Verdict { No, Yes, Unknown };

    // Times are worked out from now, in the local time zone. Null, with
    // an error of the program's domain, for a text it cannot read or that
    // asks for what cannot be searched here.
    static std::shared_ptr<const MivSavedSearchQuery> parse(const QString& text, const QDateTime& now,
                                                            plat::Error* error);

    bool matches(const MivSavedSearchFacts& facts) const;
    // What the name alone decides: No lets the search pass an entry by
    // without looking at its status.
    Verdict matchesName(const QString& name) const;
    // The tree written out again, for the log.
    QString description() const;

    struct Node;
    explicit MivSavedSearchQuery(std::unique_ptr<const Node> root);
    ~MivSavedSearchQuery();

    // The tags of an entry, read from its "user.xdg.tags" attribute.
    static QStringList tagsAt(const QString& path);
    // The words of a name as the w modifier compares them: runs of letters
    // and digits, split again where a lower-case letter meets an upper-case
    // one.
    static QStringList wordsOf(const QString& name);

private:
    std::unique_ptr<const Node> m_root;
};
