/*
 * Checks how Git states become the status kinds shared with Subversion, and how untracked files
 * are found and staged. The first two tests compare plain mappings without a repository. The
 * others run on a fresh repository with one commit: records from selectFilesToAddInPath, or built
 * by hand, go to addFilesInSelection, and fileStatusForPath reads the result back, once backed up
 * by the git command itself.
 */
#include "VcsTestRepositories.h"

#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/svn/MivSvnStatusKind.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <git2.h>

#include <unistd.h>

namespace {

using namespace vcstest;
using namespace MivSvnStatusKind;

TEST(MivGitStatusTest, ChangeTypesAndTexts)
{
    // The index is the change type: 4 and 5 both give Replaced, 7 gives Unversioned and 10
    // Conflicted. Types just outside the table, -1 and 11, fall back to NoStatus.
    const int kinds[] = {Normal,  Added,       Deleted,    Modified, Replaced,  Replaced,
                         Ignored, Unversioned, Obstructed, NoStatus, Conflicted};
    for (int type = 0; type <= 10; ++type)
        EXPECT_EQ(MivGitStatus::statusKindFrom(type), kinds[type]) << type;
    EXPECT_EQ(MivGitStatus::statusKindFrom(-1), NoStatus);
    EXPECT_EQ(MivGitStatus::statusKindFrom(11), NoStatus);
    // Type 3 alone gives Modified; the second argument overrides that with Locked.
    EXPECT_EQ(MivGitStatus::statusKindFrom(3, true), Locked);
    EXPECT_EQ(MivGitStatus::statusString(Unversioned), QStringLiteral("?:Untracked"));
    EXPECT_EQ(MivGitStatus::statusString(Replaced), QStringLiteral("R:Renamed or Copied"));
    EXPECT_TRUE(MivGitStatus::statusString(Merged).isEmpty());
    EXPECT_TRUE(MivGitStatus::statusString(0).isEmpty());
    EXPECT_TRUE(MivGitStatus::statusString(16).isEmpty());

    // The first number sets the text status and the second the property status, so an untracked
    // file is -1 and 7. The root may end in a slash or not: "/repo/" here and "/repo" below both
    // join to a path with a single slash.
    const MivGitStatus untracked(-1, 7, QStringLiteral("/repo/"), QStringLiteral("dir/new file"));
    EXPECT_EQ(untracked.path(), QStringLiteral("/repo/dir/new file"));
    EXPECT_EQ(untracked.basename(), QStringLiteral("new file"));
    EXPECT_EQ(untracked.textStatus(), NoStatus);
    EXPECT_EQ(untracked.propStatus(), Unversioned);
    EXPECT_EQ(untracked.propStatusString(), QStringLiteral("?:Untracked"));
    EXPECT_TRUE(untracked.isManaged());
    // The property type is 7 as in the record above, yet 7 instead of -1 as the text type makes it
    // unmanaged.
    EXPECT_FALSE(MivGitStatus(7, 7, QStringLiteral("/repo"), QStringLiteral("x")).isManaged());
    // The description shows kinds, not the change types passed in, and puts the property first:
    // type 3 became Modified, printed as 8, and type 1 became Added, printed as 4.
    EXPECT_EQ(MivGitStatus(1, 3, QStringLiteral("/repo"), QStringLiteral("x")).description(),
              QStringLiteral("Status: [path: /repo/x, status: {8, 4 - A:Added}]"));
}

// One flag maps by its table; flags together by priority, so a file staged
// and changed again keeps a badge.
TEST(MivGitStatusTest, FileFlagsGiveOneKind)
{
    // The flags are bits, so the later rows combine them with OR. A conflict outranks a
    // modification, and a staged new file deleted from the working tree gives Modified although
    // neither flag does so alone. An unreadable flag yields to the other one: with INDEX_NEW the
    // result is still Added.
    const struct
    {
        unsigned flags;
        int kind;
    } cases[] = {
        {GIT_STATUS_CURRENT, Normal},
        {GIT_STATUS_INDEX_NEW, Added},
        {GIT_STATUS_INDEX_MODIFIED, Modified},
        {GIT_STATUS_WT_MODIFIED, Modified},
        {GIT_STATUS_INDEX_DELETED, Deleted},
        {GIT_STATUS_WT_DELETED, Deleted},
        {GIT_STATUS_INDEX_RENAMED, Replaced},
        {GIT_STATUS_WT_RENAMED, Replaced},
        {GIT_STATUS_INDEX_TYPECHANGE, Obstructed},
        {GIT_STATUS_WT_TYPECHANGE, Obstructed},
        {GIT_STATUS_WT_NEW, Unversioned},
        {GIT_STATUS_IGNORED, Ignored},
        {GIT_STATUS_CONFLICTED, Conflicted},
        {GIT_STATUS_WT_UNREADABLE, NoStatus},
        {GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_WT_MODIFIED, Modified},
        {GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_MODIFIED, Modified},
        {GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_DELETED, Modified},
        {GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_MODIFIED, Modified},
        {GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_CONFLICTED, Conflicted},
        {GIT_STATUS_INDEX_NEW | GIT_STATUS_WT_UNREADABLE, Added},
        {GIT_STATUS_WT_NEW | GIT_STATUS_IGNORED, Unversioned},
        {GIT_STATUS_IGNORED | GIT_STATUS_WT_UNREADABLE, Ignored},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MivGitDataManager::kindOfFileFlags(c.flags), c.kind) << c.flags;
}

class MivGitDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
        // half-built repository.
        ASSERT_TRUE(m_dir.isValid());
        m_repo = m_dir.path() + QStringLiteral("/repo");
        makeGitRepository(m_repo);
        writeFile(m_repo + QStringLiteral("/tracked.txt"), "t\n");
        // Committing tracked.txt leaves a clean tree, so whatever a test finds untracked or staged
        // is its own doing.
        mustRun(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral(".")}, m_repo);
        mustRun(QStringLiteral("git"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")}, m_repo);
    }

    // The optional must hold a list, since it is dereferenced without a check. The order of the
    // records is kept, so comparisons with it are also checks of the order.
    QStringList names(const std::optional<QList<std::shared_ptr<MivGitStatus>>>& records) const
    {
        QStringList result;
        for (const auto& record : *records)
            result.append(record->repositoryRelativePath());
        return result;
    }

    // Members are destroyed in reverse order, so the manager goes before the directory holding its
    // repository is removed.
    QTemporaryDir m_dir;
    QString m_repo;
    MivGitDataManager m_manager;
};

TEST_F(MivGitDataManagerTest, AddStagesTheUntrackedFilesItLists)
{
    writeFile(m_repo + QStringLiteral("/dir/one.txt"), "1\n");
    writeFile(m_repo + QStringLiteral("/dir/sub/two [x]*.txt"), "2\n");
    // "dirx" begins with "dir", so a plain prefix comparison would wrongly list this file too. The
    // brackets and star in the name above must likewise be taken literally.
    writeFile(m_repo + QStringLiteral("/dirx/other.txt"), "3\n");
    plat::Error error;
    const auto candidates = m_manager.selectFilesToAddInPath(m_repo + QStringLiteral("/dir"), &error);
    ASSERT_TRUE(candidates) << error.localizedDescription().toStdString();
    EXPECT_EQ(names(candidates), (QStringList{"dir/one.txt", "dir/sub/two [x]*.txt"}));
    for (const auto& record : *candidates) {
        EXPECT_EQ(record->propStatusString(), QStringLiteral("?:Untracked"));
        EXPECT_TRUE(record->path().startsWith(m_repo + QStringLiteral("/dir/")));
    }
    ASSERT_TRUE(m_manager.addFilesInSelection(*candidates, &error)) << error.localizedDescription().toStdString();
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/dir/one.txt"), &error), Added);
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/dir/sub/two [x]*.txt"), &error), Added);
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/dirx/other.txt"), &error), Unversioned);
    // Asks git for the staged names, so the index is checked without relying on the manager's own
    // status. tracked.txt is missing from the output because it equals its committed version.
    const ToolRun staged =
        runTool(QStringLiteral("git"),
                {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}, m_repo);
    EXPECT_EQ(staged.output, QByteArray("dir/one.txt\ndir/sub/two [x]*.txt\n"));

    // A folder's name is no pattern: "g[ab]" is not "ga".
    writeFile(m_repo + QStringLiteral("/g[ab]/mine.txt"), "m\n");
    // Read as a pattern, "g[ab]" would match "ga" and bring in this neighbour.
    writeFile(m_repo + QStringLiteral("/ga/neighbour.txt"), "n\n");
    EXPECT_EQ(names(m_manager.selectFilesToAddInPath(m_repo + QStringLiteral("/g[ab]"), &error)),
              QStringList{QStringLiteral("g[ab]/mine.txt")});
    // The folder itself reports Normal even though the one file in it is untracked.
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/g[ab]"), &error), MivSvnStatusKind::Normal);

    // Nothing to add outside a repository.
    EXPECT_FALSE(m_manager.selectFilesToAddInPath(m_dir.path(), &error));
}

TEST_F(MivGitDataManagerTest, AFailingAddStopsThere)
{
    writeFile(m_repo + QStringLiteral("/first.txt"), "1\n");
    writeFile(m_repo + QStringLiteral("/last.txt"), "3\n");
    // The order matters: the entry that fails sits between two good ones, which shows what happens
    // before and after the failure.
    const QList<std::shared_ptr<MivGitStatus>> selection{
        std::make_shared<MivGitStatus>(-1, 7, m_repo, QStringLiteral("first.txt")),
        // The repository's own files are never index entries.
        std::make_shared<MivGitStatus>(-1, 7, m_repo, QStringLiteral(".git/config")),
        std::make_shared<MivGitStatus>(-1, 7, m_repo, QStringLiteral("last.txt")),
    };
    plat::Error error;
    EXPECT_FALSE(m_manager.addFilesInSelection(selection, &error));
    EXPECT_FALSE(error.isNull());
    // Nothing is rolled back: the file added before the failure stays staged, while the one after
    // it is not reached.
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/first.txt"), nullptr), Added);
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/last.txt"), nullptr), Unversioned);
    // A record whose file is gone is passed over.
    EXPECT_TRUE(m_manager.addFilesInSelection(
        {std::make_shared<MivGitStatus>(-1, 7, m_repo, QStringLiteral("gone.txt"))}, &error));
}

// libgit2's ownership check stays on: a repository of another user is not
// opened, so it has no status and nothing to add.
TEST_F(MivGitDataManagerTest, ARepositoryOfAnotherUserIsRefused)
{
    // Giving files to another user normally takes root, so other users skip this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the repository to another user";
    // The change is recursive so that the .git folder changes owner as well. Root can still read
    // everything, which means the refusal below comes from the ownership check and not from file
    // permissions.
    mustRun(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), m_repo});
    plat::Error error;
    EXPECT_FALSE(m_manager.isPathManaged(m_repo + QStringLiteral("/tracked.txt")));
    // The file is committed and unchanged, so an opened repository would report Normal here.
    EXPECT_EQ(m_manager.fileStatusForPath(m_repo + QStringLiteral("/tracked.txt"), &error), NoStatus);
    EXPECT_FALSE(m_manager.selectFilesToAddInPath(m_repo, &error));
}

} // namespace
