/*
 * Exercises a folder item whose children are the answers to a saved-search file, against real
 * files with real tags, sizes and dates in a temporary tree. A test writes the tree and the search
 * file, makes the folder from the file's URL, calls refresh() to read the query and walk the
 * scopes, and then compares the listing. Success and failure both come back as a list of strings,
 * so one comparison covers either. The fixture shares ownership of the folders it makes and closes
 * them while the tree still exists. The last two tests call the scope resolver and the search
 * directly, without a folder.
 */
#include "app/search/MivSavedSearchData.h"

#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "app/search/MivSearchWindowController.h"
#include "app/search/MivTagQueryResolver.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using mivtest::waitUntil;

// Member order matters: m_folders is declared after m_dir, so the folders are let go before the
// directory is deleted.
class SavedSearchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivFileDataManager::registerHooks();
        // A fatal failure here keeps the test body from running, so path() never builds on a
        // directory that could not be made.
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so each folder is closed while the tree
        // it looks at is still on disk.
        for (const auto& folder : m_folders)
            folder->close();
    }

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    // Makes missing parent folders and replaces a file that is already there. Tags are one
    // comma-separated text, as in "Home,work"; null leaves the attribute unset, which is how an
    // untagged file is made. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    void write(const QString& relative, qsizetype size, const char* tags = nullptr)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        if (tags) {
            // strlen() leaves the terminating NUL out of the stored value. The temporary directory
            // must be on a file system that takes user attributes, or this fails.
            ASSERT_EQ(
                ::setxattr(plat::Path::toNative(path(relative)).constData(), "user.xdg.tags", tags, strlen(tags), 0),
                0);
        }
    }
    // Call it after write(), since writing sets the modification time anew. For 400 days the time
    // goes back 400 * 86400 = 34560000 seconds.
    void age(const QString& relative, qint64 days)
    {
        const qint64 when = QDateTime::currentSecsSinceEpoch() - days * 86400;
        // utimes() takes the access time first and the modification time second; both get the same
        // value.
        const timeval times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(plat::Path::toNative(path(relative)).constData(), times), 0);
    }

    // A saved-search file of the query (XML-escaped by the caller) and scopes.
    QUrl savedSearch(const QString& name, const QString& query, const QStringList& scopes)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                         "<key>CompatibleVersion</key><integer>1</integer>\n<key>RawQuery</key><string>";
        // The text goes in as it stands, so an && in a query has to arrive as &amp;&amp; or the
        // XML would be malformed. The scopes below are not escaped either.
        xml += query.toUtf8();
        xml += "</string>\n<key>RawQueryDict</key><dict><key>SearchScopes</key><array>";
        for (const QString& scope : scopes)
            xml += "<string>" + scope.toUtf8() + "</string>";
        xml += "</array></dict>\n</dict></plist>\n";
        QFile file(path(name));
        // Truncating lets a second call under the same name replace the query, which the test of
        // rereading relies on. The check is an EXPECT because an ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        return plat::Path::toFileQUrl(path(name));
    }

    // The fixture keeps a second reference, so a folder made inside a loop lives on until
    // TearDown() closes it.
    std::shared_ptr<MivSavedSearchData> folderFor(const QUrl& url, const QString& title = QString())
    {
        auto folder = MivFileData::makeItem<MivSavedSearchData>(url, title);
        m_folders.push_back(folder);
        return folder;
    }

    // The folder's children as a panel lists them: paths relative to the
    // tree, or the error that the listing fails with.
    QStringList listed(MivSavedSearchData& folder) const
    {
        QList<MivFileDataPtr> children;
        plat::Error error;
        // A failed listing becomes a single "error: " entry instead of an empty list, so a test
        // can tell "nothing found" from "could not search".
        if (!folder.listElementsToArray(
                children, MivListFilesParams(plat::SortCriterion{QStringLiteral("name"), false}, false), {}, &error))
            return {QStringLiteral("error: ") + error.localizedDescription()};
        QStringList found;
        for (const MivFileDataPtr& child : children)
            found.append(child->pathKey().mid(m_dir.path().size() + 1));
        return found;
    }

    QTemporaryDir m_dir;
    std::vector<std::shared_ptr<MivSavedSearchData>> m_folders;
};

// A name, tag, date and size query over a tree: the folder holds what
// answers all four, in name order; a file that goes leaves the folder at
// once, and one that comes shows at the next refresh.
TEST_F(SavedSearchFolder, ItsQueryFindsTheTreesFilesAndFollowsThem)
{
    // Each file that must stay out fails in one way only: report-old by its date, report-small by
    // its 10 bytes, report-untagged by its tags, notes by its name and report-h by its hidden
    // folder. Report-b differs in case in both name and tag, and gets in through the c modifiers.
    write(QStringLiteral("tree/docs/report-2026.txt"), 2000, "Work");
    write(QStringLiteral("tree/docs/report-old.txt"), 2000, "Work");
    age(QStringLiteral("tree/docs/report-old.txt"), 400);
    write(QStringLiteral("tree/docs/report-small.txt"), 10, "Work");
    write(QStringLiteral("tree/docs/report-untagged.txt"), 2000);
    write(QStringLiteral("tree/docs/notes.txt"), 2000, "Work");
    write(QStringLiteral("tree/more/Report-b.txt"), 3000, "Home,work");
    write(QStringLiteral("tree/.hidden/report-h.txt"), 2000, "Work");
    const QUrl url = savedSearch(
        QStringLiteral("work.savedSearch"),
        QStringLiteral("(kMDItemFSName == \"report*\"c) &amp;&amp; kMDItemUserTags == \"work\"c &amp;&amp; "
                       "kMDItemFSContentChangeDate &gt;= $time.today(-30) &amp;&amp; kMDItemFSSize &gt; 1000"),
        {path(QStringLiteral("tree"))});
    const auto folder = folderFor(url, QStringLiteral("Work reports"));
    EXPECT_EQ(folder->name(), QStringLiteral("Search for 'Work reports'"));
    EXPECT_TRUE(folder->isFolder());

    folder->refresh();
    // The order goes by file name without regard to case: "2026" sorts before "b", whereas a plain
    // comparison of code points would put the capital R first.
    EXPECT_EQ(listed(*folder), (QStringList{"tree/docs/report-2026.txt", "tree/more/Report-b.txt"}));
    EXPECT_TRUE(folder->watchesParentPath(path(QStringLiteral("tree/more"))));

    // Pruned by the watch, without a refresh.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("tree/more/Report-b.txt"))));
    // The removal is reported asynchronously, so the listing is polled. Calling refresh() here
    // would hide a watch that does not work.
    ASSERT_TRUE(waitUntil([&] { return listed(*folder) == QStringList{"tree/docs/report-2026.txt"}; }))
        << listed(*folder).join(u',').toStdString();
    // Report-b.txt was the only result in tree/more, so the watch on that folder ends with it.
    EXPECT_FALSE(folder->watchesParentPath(path(QStringLiteral("tree/more"))));

    // A new file that answers is found by the next refresh.
    write(QStringLiteral("tree/new/report-new.txt"), 5000, "WORK");
    // The walk starts again from the scope, so it finds a match even in tree/new, a folder that
    // did not exist at the first search.
    folder->refresh();
    EXPECT_EQ(listed(*folder), (QStringList{"tree/docs/report-2026.txt", "tree/new/report-new.txt"}));
}

// The file is read again on each refresh: a query changed to one that
// cannot be searched here empties the folder and its listing says why; a
// file that went keeps the last query.
TEST_F(SavedSearchFolder, TheFileIsReadAgainOnEachRefresh)
{
    write(QStringLiteral("tree/a.txt"), 1);
    write(QStringLiteral("tree/b.md"), 1);
    const QString scope = path(QStringLiteral("tree"));
    const QUrl url =
        savedSearch(QStringLiteral("s.savedSearch"), QStringLiteral("kMDItemFSName == \"*.txt\""), {scope});
    // The same folder object is kept through every rewrite below; only the file behind its URL
    // changes.
    const auto folder = folderFor(url);
    EXPECT_EQ(folder->name(), QStringLiteral("Search result"));
    folder->refresh();
    EXPECT_EQ(listed(*folder), QStringList{"tree/a.txt"});

    savedSearch(QStringLiteral("s.savedSearch"), QStringLiteral("kMDItemFSName == \"*.md\""), {scope});
    folder->refresh();
    EXPECT_EQ(listed(*folder), QStringList{"tree/b.md"});

    savedSearch(QStringLiteral("s.savedSearch"), QStringLiteral("kMDItemAuthors == \"me\""), {scope});
    folder->refresh();
    EXPECT_EQ(listed(*folder), QStringList{"error: This saved search uses the attribute kMDItemAuthors which cannot "
                                           "be searched here."});
    // Checked apart from listed(), which returns just the error and would not show children left
    // from the *.md query.
    EXPECT_TRUE(folder->safeElements().isEmpty()) << "nothing of the older query stays";

    savedSearch(QStringLiteral("s.savedSearch"), QStringLiteral("kMDItemFSName == \"*.md\""), {scope});
    folder->refresh();
    EXPECT_EQ(listed(*folder), QStringList{"tree/b.md"}) << "the error goes with the query";
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("s.savedSearch"))));
    // A query has been read before, so the missing file is no error here. A folder whose file was
    // missing from the start does report one, as the next test shows.
    folder->refresh();
    EXPECT_EQ(listed(*folder), QStringList{"tree/b.md"}) << "a file that went keeps its last query";
}

// What a folder cannot search is told in its listing, never shown as an
// empty folder.
TEST_F(SavedSearchFolder, WhatCannotBeSearchedIsAnError)
{
    write(QStringLiteral("tree/a.txt"), 1);
    QFile junk(path(QStringLiteral("junk.savedSearch")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a property list");
    junk.close();
    // A FIFO would hold a reader for ever.
    ASSERT_EQ(::mkfifo(plat::Path::toNative(path(QStringLiteral("pipe.savedSearch"))).constData(), 0600), 0);
    const QString scope = path(QStringLiteral("tree"));
    const QString gone = path(QStringLiteral("nowhere"));
    // The search files are written while this table is initialised, so they all exist before the
    // loop starts. The scope cases use the query "true", which parses and accepts any entry, so
    // the error can only come from the scope.
    const struct
    {
        const char* name;
        QUrl url;
        QString error;
    } cases[] = {
        {"a missing file", plat::Path::toFileQUrl(path(QStringLiteral("missing.savedSearch"))),
         QStringLiteral("cannot be read")},
        {"no property list", plat::Path::toFileQUrl(path(QStringLiteral("junk.savedSearch"))),
         QStringLiteral("The saved search is not a property list with a query.")},
        {"a query that cannot be read",
         savedSearch(QStringLiteral("broken.savedSearch"), QStringLiteral("kMDItemFSName == "), {scope}),
         QStringLiteral("cannot be read: a value expected")},
        {"a scope of another kind",
         savedSearch(QStringLiteral("scope.savedSearch"), QStringLiteral("true"),
                     {QStringLiteral("kMDQueryScopeWeird")}),
         QStringLiteral("uses the search scope kMDQueryScopeWeird which cannot be searched here")},
        {"only folders that are not here",
         savedSearch(QStringLiteral("away.savedSearch"), QStringLiteral("true"), {gone}),
         QStringLiteral("The folder this saved search looks in does not exist: ") + gone + u'.'},
        {"several folders, none of them here",
         savedSearch(QStringLiteral("away2.savedSearch"), QStringLiteral("true"), {gone, gone + QStringLiteral("-too")}),
         QStringLiteral("None of the folders this saved search looks in exists: ") + gone + QStringLiteral(", ") + gone
             + QStringLiteral("-too.")},
        {"only the network",
         savedSearch(QStringLiteral("net.savedSearch"), QStringLiteral("true"),
                     {QStringLiteral("kMDQueryScopeNetwork")}),
         QStringLiteral("looks in network places only")},
        {"a FIFO", plat::Path::toFileQUrl(path(QStringLiteral("pipe.savedSearch"))), QStringLiteral("cannot be read")},
    };
    for (const auto& c : cases) {
        const auto folder = folderFor(c.url);
        folder->refresh();
        const QStringList shown = listed(*folder);
        // Stops before front() is called on an empty list, which is what a folder that hid its
        // error would give.
        ASSERT_EQ(shown.size(), 1) << c.name;
        EXPECT_TRUE(shown.front().startsWith(QStringLiteral("error: ")) && shown.front().contains(c.error))
            << c.name << ": " << shown.front().toStdString();
        ASSERT_TRUE(folder->queryError()) << c.name;
        // Unreadable files, malformed queries and unusable scopes all share this one code; only
        // the message tells them apart.
        EXPECT_EQ(folder->queryError()->code(), MivSearchCriteria::kInvalidPatternError) << c.name;
    }
}

// Seven scopes go in and four folders come out, in the order given. The computer, the network and
// the missing path add no folder of their own and raise no error beside usable scopes. A plain
// path, a file URL and a "~/" path are all accepted, and a folder inside the home is listed
// although the home is there too.
TEST_F(SavedSearchFolder, ScopesBecomeFolders)
{
    QDir().mkpath(path(QStringLiteral("one")));
    QDir().mkpath(path(QStringLiteral("two")));
    const QString home = QDir::cleanPath(plat::PathString::homeDirectory());
    const QString below = home + QStringLiteral("/saved-search-scope");
    ASSERT_TRUE(QDir().mkpath(below));
    // The "~/" scope needs a folder that exists in the real home, so the guard removes it however
    // the test ends.
    const auto removeBelow = qScopeGuard([&] { QDir(below).removeRecursively(); });
    plat::Error error;
    EXPECT_EQ(MivTagQueryResolver::foldersForScopes({}, &error), QStringList{home}) << "no scope: the home";
    EXPECT_EQ(MivTagQueryResolver::foldersForScopes(
                  {QStringLiteral("kMDQueryScopeHome"), QStringLiteral("kMDQueryScopeComputer"),
                   QStringLiteral("kMDQueryScopeNetwork"), path(QStringLiteral("one")),
                   plat::Path::toFileUrl(path(QStringLiteral("two"))), QStringLiteral("~/saved-search-scope"),
                   path(QStringLiteral("missing"))},
                  &error),
              (QStringList{home, path(QStringLiteral("one")), path(QStringLiteral("two")), below}));
    // The failure is a result that tests false, which a caller can tell from a list of folders.
    EXPECT_FALSE(MivTagQueryResolver::foldersForScopes({QVariant(5)}, &error)) << "a scope that is no text";
}

// The walk ends when told to, or at its time limit, and says which.
TEST_F(SavedSearchFolder, ASearchEndsWhenCancelledOrLate)
{
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("tree/f%1").arg(i), 1);
    MivSearchCriteria criteria;
    criteria.startPath = path(QStringLiteral("tree"));
    criteria.pattern = QString();

    MivSearchWindowController::Limits cancelled;
    // Answers true from the first call, so the walk has to ask before it collects anything for the
    // results to be empty.
    cancelled.cancelled = [] { return true; };
    MivSearchWindowController::Outcome outcome = MivSearchWindowController::searchNow(criteria, cancelled);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_TRUE(outcome.results.isEmpty());

    // The first look at the bounds lets the limit pass: no walk reaches an entry.
    MivSearchWindowController::Limits late;
    late.timeLimit = std::chrono::milliseconds(1);
    // Sleeping 5 ms against a limit of 1 ms makes the limit pass on a machine of any speed.
    // Returning false leaves the time limit as the only thing that can end the walk.
    late.cancelled = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    };
    outcome = MivSearchWindowController::searchNow(criteria, late);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.results.isEmpty());

    // The same criteria without bounds find all 20 files, which shows that the empty results above
    // came from the bounds and not from the tree.
    outcome = MivSearchWindowController::searchNow(criteria, {});
    EXPECT_EQ(outcome.results.size(), 20);
    EXPECT_FALSE(outcome.timedOut || outcome.cancelled);
}

} // namespace
