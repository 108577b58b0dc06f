// Status badges on local items' icons, from real Git repositories and
// Subversion working copies, and the per-folder status runs behind them.
#include "VcsTestRepositories.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivOverlayImage.h"
#include "app/plugins/MivGitPlugin.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/MivSvnPlugin.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/vcs/MivFolderStatusCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace vcstest;

MivFileDataPtr local(const QString& path) { return MivLocalFileData::createWithPath<MivLocalFileData>(path); }

// Makes a new descriptor on each call. A test keeps one and passes it again, because badged icons
// are compared by identity.
MivIconDescriptorPtr typeIcon() { return MivIconDescriptor::make(QStringLiteral("text-x-generic")); }

// The badge resource an icon carries, empty without one.
QString badgeOf(const MivIconDescriptorPtr& icon)
{
    // A missing icon or one without badges gives an empty string, so a check for a badge fails by
    // value and nothing null is dereferenced.
    return icon && !icon->badges().isEmpty() ? icon->badges().constLast() : QString();
}

TEST(MivVcsBadgesTest, GitBadgesFromOneWalkPerFolderUntilItRefreshes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString repo = dir.path() + QStringLiteral("/repo");
    makeGitRepository(repo);
    writeFile(repo + QStringLiteral("/clean.txt"), "a\n");
    writeFile(repo + QStringLiteral("/changed.txt"), "a\n");
    mustRun(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral(".")}, repo);
    mustRun(QStringLiteral("git"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}, repo);
    // Written after the commit, so changed.txt differs from its committed text and new.txt is
    // unknown to Git. outside.txt lies beside the repository, not in it.
    writeFile(repo + QStringLiteral("/changed.txt"), "b\n");
    writeFile(repo + QStringLiteral("/new.txt"), "n\n");
    writeFile(dir.path() + QStringLiteral("/outside.txt"), "o\n");

    MivGitPlugin plugin;
    const MivIconDescriptorPtr icon = typeIcon();
    const struct
    {
        const char* name;
        QString badge;
    } cases[] = {
        {"clean.txt", QStringLiteral("NormalIcon")},
        {"changed.txt", QStringLiteral("ModifiedIcon")},
        {"new.txt", QStringLiteral("UnversionedIcon")},
    };
    for (const auto& c : cases) {
        const MivIconDescriptorPtr badged =
            plugin.convertIcon(icon, local(repo + QLatin1Char('/') + QLatin1String(c.name)));
        ASSERT_TRUE(badged) << c.name;
        EXPECT_EQ(badgeOf(badged), c.badge) << c.name;
        // The badge is laid over the icon that was passed in, which can still be reached from the
        // badged one.
        EXPECT_EQ(MivOverlayImage::baseImage(badged), icon) << c.name;
    }
    // Three members were asked for, but the first question ran the status for the whole folder and
    // the other two were answered from it.
    EXPECT_EQ(plugin.statuses().folderRuns(), 1);
    // One badged icon per icon and kind, not per row.
    EXPECT_EQ(plugin.convertIcon(icon, local(repo + QStringLiteral("/changed.txt"))),
              plugin.convertIcon(icon, local(repo + QStringLiteral("/changed.txt"))));

    // Outside a repository, without an icon, or on a network share: nothing.
    EXPECT_FALSE(plugin.convertIcon(icon, local(dir.path() + QStringLiteral("/outside.txt"))));
    EXPECT_FALSE(plugin.convertIcon(nullptr, local(repo + QStringLiteral("/changed.txt"))));
    // Same path as the changed.txt that got a badge above, so only the remote flag can make the
    // difference. The cast holds because local() creates a MivLocalFileData.
    const MivFileDataPtr share = local(repo + QStringLiteral("/changed.txt"));
    std::static_pointer_cast<MivLocalFileData>(share)->setRemote(true);
    EXPECT_FALSE(plugin.convertIcon(icon, share));

    // The answer stands until the folder is listed again.
    writeFile(repo + QStringLiteral("/clean.txt"), "changed\n");
    // Git would already call this file modified; the badge still comes from the kept answer.
    EXPECT_EQ(badgeOf(plugin.convertIcon(icon, local(repo + QStringLiteral("/clean.txt")))),
              QStringLiteral("NormalIcon"));
    // Counted afresh, because the questions since the first count may have started runs of their
    // own.
    const int runs = plugin.statuses().folderRuns();
    // The trailing slash must not matter: the kept answer belongs to the folder of the files asked
    // for, whose path has none.
    plugin.folderWillRefresh(repo + QLatin1Char('/'));
    EXPECT_EQ(badgeOf(plugin.convertIcon(icon, local(repo + QStringLiteral("/clean.txt")))),
              QStringLiteral("ModifiedIcon"));
    EXPECT_EQ(plugin.statuses().folderRuns(), runs + 1);

    // A change event of a member drops its folder's answer as well.
    writeFile(repo + QStringLiteral("/new.txt"), "again\n");
    // Staging turns new.txt from unversioned to added. That shows only through a new run, as the
    // kept answer still says unversioned.
    mustRun(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("new.txt")}, repo);
    plugin.statuses().pathChanged(repo + QStringLiteral("/new.txt"));
    EXPECT_EQ(badgeOf(plugin.convertIcon(icon, local(repo + QStringLiteral("/new.txt")))), QStringLiteral("AddedIcon"));
}

TEST(MivVcsBadgesTest, SubversionBadgesOfAWorkingCopy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString url = makeSvnRepository(dir.path());
    const QString wc = dir.path() + QStringLiteral("/wc");
    mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, wc});
    writeFile(wc + QStringLiteral("/kept.txt"), "a\n");
    writeFile(wc + QStringLiteral("/edited.txt"), "a\n");
    QDir().mkpath(wc + QStringLiteral("/sub"));
    writeFile(wc + QStringLiteral("/sub/inner.txt"), "a\n");
    // Adding sub takes inner.txt along, so after the commit nothing in that folder is left
    // unversioned.
    mustRun(QStringLiteral("svn"),
            {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("kept.txt"), QStringLiteral("edited.txt"),
             QStringLiteral("sub")},
            wc);
    mustRun(QStringLiteral("svn"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}, wc);
    writeFile(wc + QStringLiteral("/edited.txt"), "b\n");
    writeFile(wc + QStringLiteral("/loose.txt"), "c\n");

    auto manager = std::make_shared<MivSvnDataManager>(MivSvnClientRegistry::shared(),
                                                       QStringLiteral("Subversion command-line client"));
    // Fatal, because without a client each badge below would be empty and the failures would hide
    // the cause.
    ASSERT_TRUE(manager->svnClient()) << "the shipped plug-in was not found in the build tree";
    MivSvnPlugin plugin(manager);
    const MivIconDescriptorPtr icon = typeIcon();
    // sub is a folder and gets its badge from the same run as the files around it.
    const struct
    {
        const char* name;
        QString badge;
    } cases[] = {
        {"kept.txt", QStringLiteral("NormalIcon")},
        {"edited.txt", QStringLiteral("ModifiedIcon")},
        {"loose.txt", QStringLiteral("UnversionedIcon")},
        {"sub", QStringLiteral("NormalIcon")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(badgeOf(plugin.convertIcon(icon, local(wc + QLatin1Char('/') + QLatin1String(c.name)))), c.badge)
            << c.name;
    EXPECT_EQ(plugin.statuses().folderRuns(), 1);
    // Lies beside the working copy, so it belongs to none.
    EXPECT_FALSE(plugin.convertIcon(icon, local(dir.path() + QStringLiteral("/repo"))));

    // Without a client there is nothing to badge.
    MivSvnPlugin none(
        std::make_shared<MivSvnDataManager>(MivSvnClientRegistry::shared(), QStringLiteral("no such client")));
    // edited.txt had a badge a moment ago; only the missing client differs.
    EXPECT_FALSE(none.convertIcon(icon, local(wc + QStringLiteral("/edited.txt"))));
}

// Workers asking for members of one folder at once share one run; a run
// that throws still answers everyone waiting and is not kept.
TEST(MivVcsBadgesTest, FolderRunsAreSharedAndAThrowingRunIsNotKept)
{
    // Atomic because the callbacks that use them may run on the worker threads below.
    std::atomic<int> runs{0};
    std::atomic<int> singles{0};
    std::atomic<bool> fail{true};
    // The three callbacks are the status run of a folder, the query for a single path, and the
    // test whether a member may be a working copy of its own. Only /w counts as managed, with kind
    // 8 for a and 2 for b; the single query knows paths ending in /c or /nested.
    auto cache = MivFolderStatusCache::create(
        [&](const QString& folder) {
            ++runs;
            if (fail.load())
                throw std::runtime_error("status failed");
            MivFolderStatusCache::Answer answer;
            answer.managed = folder == QLatin1String("/w");
            if (answer.managed)
                answer.kinds = {{QStringLiteral("a"), 8}, {QStringLiteral("b"), 2}};
            return answer;
        },
        [&](const QString& path) {
            ++singles;
            return path.endsWith(QLatin1String("/c")) || path.endsWith(QLatin1String("/nested")) ? 4 : 0;
        },
        [](const QString& path) { return path.endsWith(QLatin1String("/nested")); });

    // The exception does not reach the caller, who gets 0. The failed run still counts in
    // folderRuns.
    EXPECT_EQ(cache->kindForPath(QStringLiteral("/w/a")), 0);
    EXPECT_EQ(cache->folderRuns(), 1);
    fail = false;

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Eight threads alternate between a and b, so they need different answers from the same
    // folder. i is captured by value, since the loop goes on changing it while the threads run.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            const bool first = i % 2 == 0;
            // Workers only count wrong answers; the check is made on the main thread after the
            // join.
            if (cache->kindForPath(first ? QStringLiteral("/w/a") : QStringLiteral("/w/b")) != (first ? 8 : 2))
                ++wrong;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // One run that threw and one that served all eight threads. Had the failed answer been kept,
    // the count would still be 1 and the kinds 0.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(singles.load(), 0);
    // A member the run leaves out goes to the single query.
    EXPECT_EQ(cache->kindForPath(QStringLiteral("/w/c")), 4);
    EXPECT_EQ(singles.load(), 1);
    // Outside any working copy only a member that may be one of its own is
    // asked for.
    EXPECT_EQ(cache->kindForPath(QStringLiteral("/u/c")), 0);
    // /u is not managed, so /u/c was answered 0 without a query; /u/nested passes the third
    // callback and is asked for singly.
    EXPECT_EQ(cache->kindForPath(QStringLiteral("/u/nested")), 4);
    EXPECT_EQ(singles.load(), 2);
    // One run of /u served both questions, so the answer that a folder is not managed is kept too.
    EXPECT_EQ(runs.load(), 3);
    // A change of the folder itself, seen from its parent, drops it too.
    cache->pathChanged(QStringLiteral("/w/"));
    // The kind is the same as before; only the fourth run shows that the kept answer of /w was
    // dropped, trailing slash or not.
    EXPECT_EQ(cache->kindForPath(QStringLiteral("/w/a")), 8);
    EXPECT_EQ(runs.load(), 4);
}

} // namespace
