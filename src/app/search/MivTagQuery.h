#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The program's own tag search: a walk of a folder (the home folder) for
// the items whose "user.xdg.tags" attribute matches a set of tag names.
// "*" alone finds every tagged item; an empty set every untagged one; names
// find the items that carry every one of them, compared without case. The
// walk skips hidden entries, never follows links and stops at kMaxItems
// entries or kMaxDepth levels; it blocks, so it runs on a worker.
class MivTagQuery
{
public:
    static constexpr int kMaxDepth = 64;
    static constexpr qsizetype kMaxItems = 1000000;

    // The paths found, sorted by their names (then by path).
    static QStringList search(const QString& folder, const QSet<QString>& names,
                              const std::function<bool()>& cancelled = {});
    // The order of every query's results: by name (numbers by value, case
    // ignored), then by path.
    static void sortByName(QStringList& paths);
    static bool wildcardInTagSet(const QSet<QString>& names) { return names.contains(QStringLiteral("*")); }
    // Whether an item with these tags answers the names.
    static bool matches(const QStringList& itemTags, const QSet<QString>& names);
    // The tags of an attribute's text: comma-separated, trimmed, none empty.
    static QStringList tagsOf(const QByteArray& attribute);
};
