/*
 * Finds files and folders whose user.xdg.tags attribute fits a set of tag names. The walk keeps
 * its own stack of folders, splits each entry's attribute into tags, tests them against the names
 * and finally sorts the matching paths. Item count, depth and the cancel callback bound it, and
 * stopping early still returns what was found.
 */
#include "app/search/MivTagQuery.h"

#include "platform/ExtendedAttributes.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCollator>
#include <QLocale>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

QStringList MivTagQuery::tagsOf(const QByteArray& attribute)
{
    QStringList tags;
    // Parts that are blank after trimming are dropped too: "Red, ,Work" gives Red and Work.
    for (const QString& tag : QString::fromUtf8(attribute).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty())
            tags.append(trimmed);
    }
    return tags;
}

bool MivTagQuery::matches(const QStringList& itemTags, const QSet<QString>& names)
{
    if (wildcardInTagSet(names))
        return !itemTags.isEmpty();
    // An empty set asks for untagged items; without this test the loop below would accept
    // everything.
    if (names.isEmpty())
        return itemTags.isEmpty();
    // Each name must be present, ignoring case: tags Red and Work fit {red, work} but not {red,
    // home}.
    for (const QString& name : names) {
        const bool carried = std::any_of(itemTags.cbegin(), itemTags.cend(), [&](const QString& tag) {
            return tag.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!carried)
            return false;
    }
    return true;
}

QStringList MivTagQuery::search(const QString& folder, const QSet<QString>& names,
                                const std::function<bool()>& cancelled)
{
    struct Pending
    {
        QString path;
        int depth;
    };
    QStringList found;
    std::vector<Pending> folders{{folder, 0}};
    qsizetype seen = 0;
    while (!folders.empty() && seen < kMaxItems) {
        if (cancelled && cancelled())
            break;
        const Pending current = std::move(folders.back());
        folders.pop_back();
        DIR* dir = ::opendir(plat::Path::toNative(current.path).constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray raw(entry->d_name);
            // Besides hidden entries this skips "." and "..", which would send the walk back into
            // itself or its parent.
            if (raw.startsWith('.'))
                continue;
            // The break leaves only the readdir loop, so closedir still runs; the outer condition
            // then ends the walk.
            if (++seen > kMaxItems) {
                MIV_LOG_WARN(QStringLiteral("The tag search stopped after %1 items").arg(kMaxItems));
                break;
            }
            const QString path = plat::PathString::appendingPathComponent(current.path, plat::Path::fromNative(raw));
            struct stat info
            {};
            // lstat does not follow links, so a link to a folder is not descended into and cannot
            // form a loop.
            if (plat::Path::lstat(path, &info) != 0)
                continue;
            const QStringList tags =
                tagsOf(plat::ExtendedAttributes::value(path, "user.xdg.tags", plat::ExtendedAttributes::Links::Entry));
            if (matches(tags, names))
                found.append(path);
            // If kMaxDepth were 3, folders at depths 0, 1 and 2 would be opened.
            if (S_ISDIR(info.st_mode) && current.depth + 1 < kMaxDepth)
                folders.push_back({path, current.depth + 1});
        }
        ::closedir(dir);
    }
    sortByName(found);
    return found;
}

void MivTagQuery::sortByName(QStringList& paths)
{
    QCollator collator{QLocale(QStringLiteral("en_US"))};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts file2 before file10; names that compare equal are ordered by full path,
    // which keeps the result repeatable.
    std::sort(paths.begin(), paths.end(), [&](const QString& a, const QString& b) {
        const int byName =
            collator.compare(plat::PathString::lastPathComponent(a), plat::PathString::lastPathComponent(b));
        return byName != 0 ? byName < 0 : a < b;
    });
}
