// The badge kinds of both back ends over working copies made by the real
// tools with one layout: the Subversion client plug-in (through the data
// manager) and libgit2 (through the Git data manager).
#include "VcsTestRepositories.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/settings/MivContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using namespace vcstest;
using namespace MivSvnStatusKind;

// Marks a table column whose back end has no such entry; the loop skips that check instead of
// comparing, as for staged.txt under Subversion.
constexpr int kNotApplicable = -1;

// Both working copies are built once and shared by the tests through s_dir, since building them
// takes many tool runs. The tests only read them: a test that changed a file there would change
// what later tests see.
class MivVcsStatusKindsTest : public ::testing::Test
{
protected:
    // The temporary folder holds the Subversion copy in svn and the Git copy in git. It is not a
    // working copy itself, and the tests use it as the path outside of both.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        makeSvnWorkingCopy(s_dir->path());
        makeGitWorkingCopy(s_dir->path() + QStringLiteral("/git"));
    }
    static void TearDownTestSuite()
    {
        // QTemporaryDir removes its folder when destroyed, so this delete also clears away the
        // working copies.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_FALSE(HasFatalFailure());
        // The setting goes on after the reset, so a test starts with recursion on even when the
        // one before it switched it off.
        MivContext::resetForTesting();
        MivContext::context()->setSvnStatusRecursive(true);
    }
    void TearDown() override { MivContext::resetForTesting(); }

    // The files both tools commit first. They must be written before the first commit, because the
    // later kinds are differences from this state.
    static void commonLayout(const QString& wc)
    {
        writeFile(wc + QStringLiteral("/clean.txt"), "clean\n");
        writeFile(wc + QStringLiteral("/modified.txt"), "before\n");
        writeFile(wc + QStringLiteral("/same/kept.txt"), "kept\n");
        writeFile(wc + QStringLiteral("/deep/a/b/changed.txt"), "before\n");
        writeFile(wc + QStringLiteral("/mixed/kept.txt"), "kept\n");
    }
    // Runs after the last commit and after the step that makes the conflict, so these changes stay
    // uncommitted. It only writes files; the callers then add added.txt and addedfolder with their
    // own tool.
    static void commonChanges(const QString& wc)
    {
        writeFile(wc + QStringLiteral("/modified.txt"), "after\n");
        // Sits three folders down so that deep has no changed direct member, only a changed one
        // further below. The recursion test depends on that distance.
        writeFile(wc + QStringLiteral("/deep/a/b/changed.txt"), "after\n");
        writeFile(wc + QStringLiteral("/untracked.txt"), "new\n");
        writeFile(wc + QStringLiteral("/ignored.o"), "object\n");
        writeFile(wc + QStringLiteral("/mixed/new.txt"), "new\n");
        writeFile(wc + QStringLiteral("/mixed/new.o"), "object\n");
        writeFile(wc + QStringLiteral("/newfolder/only.txt"), "new\n");
        writeFile(wc + QStringLiteral("/added.txt"), "added\n");
        writeFile(wc + QStringLiteral("/addedfolder/inside.txt"), "added\n");
        // Git tracks files and not folders, so this empty one gives the two back ends different
        // kinds in the table.
        QDir().mkpath(wc + QStringLiteral("/emptyfolder"));
    }

    // The order makes the conflict: this copy commits revision 1, a second checkout deletes the
    // folder in revision 2, and this copy edits the file before it updates. The common changes
    // come last.
    static void makeSvnWorkingCopy(const QString& root)
    {
        const QString url = makeSvnRepository(root);
        const QString wc = root + QStringLiteral("/svn");
        mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, wc});
        commonLayout(wc);
        writeFile(wc + QStringLiteral("/treeconflict/f.txt"), "x\n");
        mustRun(QStringLiteral("svn"),
                {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("clean.txt"),
                 QStringLiteral("modified.txt"), QStringLiteral("same"), QStringLiteral("deep"),
                 QStringLiteral("mixed"), QStringLiteral("treeconflict")},
                wc);
        // svn:global-ignores is inherited by the folders below, so setting it on the root covers
        // mixed/new.o as well as ignored.o. The property svn:ignore would reach the root's direct
        // members only.
        mustRun(QStringLiteral("svn"),
                {QStringLiteral("propset"), QStringLiteral("-q"), QStringLiteral("svn:global-ignores"),
                 QStringLiteral("*.o"), QStringLiteral(".")},
                wc);
        mustRun(QStringLiteral("svn"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")}, wc);
        // A folder deleted in the repository while edited here: a tree conflict on the folder.
        const QString other = root + QStringLiteral("/svn-other");
        mustRun(QStringLiteral("svn"), {QStringLiteral("checkout"), QStringLiteral("-q"), url, other});
        mustRun(QStringLiteral("svn"), {QStringLiteral("delete"), QStringLiteral("-q"), QStringLiteral("treeconflict")},
                other);
        mustRun(QStringLiteral("svn"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("two")}, other);
        // Without this local edit the update would simply remove the folder, and there would be no
        // conflict to report.
        writeFile(wc + QStringLiteral("/treeconflict/f.txt"), "edited\n");
        // Postponing leaves the conflict unresolved in the working copy without a question on the
        // terminal.
        runTool(
            QStringLiteral("svn"),
            {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("--accept"), QStringLiteral("postpone")},
            wc);
        commonChanges(wc);
        // Adding the folder takes inside.txt with it. The other new files are left out on purpose
        // and remain unversioned or ignored.
        mustRun(
            QStringLiteral("svn"),
            {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("added.txt"), QStringLiteral("addedfolder")},
            wc);
    }

    // The merge needs two branches that part after the first commit and is left unfinished, so no
    // commit may follow it. The common changes and the staging come on top of that open merge.
    static void makeGitWorkingCopy(const QString& wc)
    {
        makeGitRepository(wc);
        commonLayout(wc);
        // A pattern without a slash matches at any depth, so it also covers mixed/new.o.
        writeFile(wc + QStringLiteral("/.gitignore"), "*.o\n");
        writeFile(wc + QStringLiteral("/staged.txt"), "one\n");
        writeFile(wc + QStringLiteral("/conflict.txt"), "base\n");
        mustRun(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral(".")}, wc);
        mustRun(QStringLiteral("git"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")}, wc);
        // Both sides change one line: the merge leaves conflict.txt conflicted.
        mustRun(QStringLiteral("git"),
                {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")}, wc);
        writeFile(wc + QStringLiteral("/conflict.txt"), "side\n");
        mustRun(QStringLiteral("git"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("side")}, wc);
        // Relies on makeGitRepository having named the first branch main.
        mustRun(QStringLiteral("git"), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")}, wc);
        writeFile(wc + QStringLiteral("/conflict.txt"), "main\n");
        mustRun(QStringLiteral("git"),
                {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("main")}, wc);
        // A merge that stops on a conflict ends with an error status. That is the wanted outcome
        // here, so the call does not go through mustRun.
        runTool(QStringLiteral("git"), {QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("side")}, wc);
        commonChanges(wc);
        // Staged, then changed again: both flags at once.
        writeFile(wc + QStringLiteral("/staged.txt"), "two\n");
        // Names its files one by one: adding everything would mark conflict.txt as resolved and
        // stage the untracked files too.
        mustRun(QStringLiteral("git"),
                {QStringLiteral("add"), QStringLiteral("staged.txt"), QStringLiteral("added.txt"),
                 QStringLiteral("addedfolder")},
                wc);
        // The last commit now holds "one", the index "two" and the file "three", so staged.txt
        // differs at both steps.
        writeFile(wc + QStringLiteral("/staged.txt"), "three\n");
    }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* MivVcsStatusKindsTest::s_dir = nullptr;

TEST_F(MivVcsStatusKindsTest, BothBackEndsGiveTheKindsOfTheirEntries)
{
    // Paths are relative to either working copy, and the empty one stands for the working copy's
    // own folder. The columns differ where the tools see an entry differently.
    const struct
    {
        const char* path;
        int svn;
        int git;
    } cases[] = {
        {"", Modified, Modified},
        {"clean.txt", Normal, Normal},
        {"modified.txt", Modified, Modified},
        {"untracked.txt", Unversioned, Unversioned},
        {"ignored.o", Ignored, Ignored},
        {"added.txt", Added, Added},
        {"same", Normal, Normal},
        {"deep", Modified, Modified},
        {"deep/a/b", Modified, Modified},
        {"mixed", Normal, Normal},            // untracked and ignored members change nothing
        {"newfolder", Unversioned, Normal},   // Git sees an untracked folder as one untracked member
        {"addedfolder", Added, Modified},     // Git's walk counts added members as changes
        {"emptyfolder", Unversioned, Normal}, // libgit2 reports it as one ignored member
        {".git", kNotApplicable, NoStatus},   // a folder the walk reports nothing of
        {"missing-name", NoStatus, NoStatus},
        {"treeconflict", Conflicted, kNotApplicable},
        {"staged.txt", kNotApplicable, Modified},
        {"conflict.txt", kNotApplicable, Conflicted},
    };
    MivSvnDataManager svn(MivSvnClientRegistry::shared(), QStringLiteral("Subversion command-line client"));
    // Stops here when no client was found, instead of failing once for every Subversion row.
    ASSERT_TRUE(svn.svnClient());
    MivGitDataManager git;
    const QString root = s_dir->path();
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.path);
        // An empty name adds no slash: "" gives root/svn, while "deep/a/b" gives
        // root/svn/deep/a/b.
        const QString suffix = name.isEmpty() ? QString() : QLatin1Char('/') + name;
        if (c.svn != kNotApplicable) {
            EXPECT_EQ(svn.textStatus(root + QStringLiteral("/svn") + suffix), c.svn) << "svn " << c.path;
        }
        if (c.git != kNotApplicable) {
            // Made anew for each row, so the message printed on a failure belongs to that path.
            plat::Error error;
            EXPECT_EQ(git.fileStatusForPath(root + QStringLiteral("/git") + suffix, &error), c.git)
                << "git " << c.path << " " << error.localizedDescription().toStdString();
        }
    }
    // Outside any working copy both answer no status.
    EXPECT_EQ(svn.textStatus(root), NoStatus);
    EXPECT_EQ(git.fileStatusForPath(root, nullptr), NoStatus);
    EXPECT_FALSE(git.isPathManaged(root));
    // A folder deep inside counts as managed, not only the one that holds .git.
    EXPECT_TRUE(git.isPathManaged(root + QStringLiteral("/git/deep/a")));
}

// Without recursion a folder's status looks at its direct members only.
TEST_F(MivVcsStatusKindsTest, SubversionFoldersLookDeeperOnlyWhenRecursive)
{
    MivContext::context()->setSvnStatusRecursive(false);
    MivSvnDataManager svn(MivSvnClientRegistry::shared(), QStringLiteral("Subversion command-line client"));
    const QString wc = s_dir->path() + QStringLiteral("/svn");
    // The only direct member of deep is the folder a, so the change in deep/a/b/changed.txt stays
    // unseen. The next two folders have a changed file as a direct member and are Modified even
    // so.
    EXPECT_EQ(svn.textStatus(wc + QStringLiteral("/deep")), Normal);
    EXPECT_EQ(svn.textStatus(wc + QStringLiteral("/deep/a/b")), Modified);
    EXPECT_EQ(svn.textStatus(wc), Modified);
}

// One run over a folder answers each member as asking for the member alone
// would, in every folder of both layouts and either recursion setting.
TEST_F(MivVcsStatusKindsTest, OneRunOverAFolderAnswersEachMember)
{
    MivSvnDataManager svn(MivSvnClientRegistry::shared(), QStringLiteral("Subversion command-line client"));
    MivGitDataManager git;
    // The empty string is the working copy's own folder, where most kinds meet; mixed puts
    // tracked, untracked and ignored files side by side.
    const QStringList folders{QString(), QStringLiteral("/deep"), QStringLiteral("/deep/a"), QStringLiteral("/mixed")};
    for (const bool recursive : {true, false}) {
        // The same two managers go through both passes, so the setting changes under objects that
        // have already answered.
        MivContext::context()->setSvnStatusRecursive(recursive);
        for (const QString& backEnd : {QStringLiteral("svn"), QStringLiteral("git")}) {
            for (const QString& sub : folders) {
                const QString folder = s_dir->path() + QLatin1Char('/') + backEnd + sub;
                plat::Error error;
                const QHash<QString, int> kinds = backEnd == QLatin1String("svn")
                                                      ? svn.textStatusesInFolder(folder)
                                                      : git.fileStatusesInFolder(folder, &error);
                // The names come from the disk and not from the answer, so a member the run left
                // out is noticed. Hidden brings in .gitignore.
                const QStringList names =
                    QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
                for (const QString& name : names) {
                    if (name == QLatin1String(".svn") || name == QLatin1String(".git"))
                        continue;
                    const QString path = folder + QLatin1Char('/') + name;
                    const int alone =
                        backEnd == QLatin1String("svn") ? svn.textStatus(path) : git.fileStatusForPath(path, nullptr);
                    // Checked apart from the kind, so that a missing name can be told from a wrong
                    // kind; the -1 below is only the fallback for a missing name.
                    EXPECT_TRUE(kinds.contains(name)) << path.toStdString();
                    EXPECT_EQ(kinds.value(name, -1), alone) << path.toStdString() << " recursive " << recursive;
                }
            }
        }
    }
    // The folder contains both working copies but belongs to neither, and the copies inside it
    // must not give it any answers.
    EXPECT_TRUE(svn.textStatusesInFolder(s_dir->path()).isEmpty());
    EXPECT_TRUE(git.fileStatusesInFolder(s_dir->path(), nullptr).isEmpty());
}

} // namespace
