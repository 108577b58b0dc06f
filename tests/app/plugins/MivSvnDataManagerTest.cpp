/*
 * Checks how status records become badges and selections, how commands reach a client, and which
 * plug-in libraries get loaded. In the first half a scripted client hands prepared records to the
 * manager and logs the calls it receives, so the tests compare plain strings. The settings context
 * is shared by the process and is reset around those tests. The second half lays out plug-in
 * folders on disk and follows the real path: the environment names the folders, a walk gives
 * candidates, loading gives a registry, and a manager picks a client by description. The
 * environment must be set before the folders are asked for.
 */
#include "app/plugins/MivSvnDataManager.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/ScopedEnv.h"
#include "app/plugins/svn/ISvnClientFactory.h"
#include "app/plugins/svn/MivSvnClientHost.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/plugins/svn/MivSvnStatusRecord.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"
#include "support/CapturedLog.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace MivSvnStatusKind;

// A client that answers status from a script and records the commands.
class ScriptedClient : public ISvnClientProtocol
{
public:
    bool isManaged(const QString& path) override { return managed && !path.startsWith(QStringLiteral("/outside")); }
    ISvnStatusPtr statusForPath(const QString&, QString*) override { return nullptr; }
    QString status(const QString& path, bool recurse, bool update, QList<ISvnStatusPtr>& result) override
    {
        lastRecurse = recurse;
        statusCalls.append(path);
        // Appends to the caller's list, and hands over the records even when an error is returned,
        // so the manager has to drop them itself on failure.
        result.append(records);
        return statusError;
    }
    QString add(const QString& path, bool recurse) override { return record(QStringLiteral("add %1").arg(path)); }
    QString commit(const QStringList& paths, const QString& message, bool) override
    {
        return record(QStringLiteral("commit %1 %2").arg(paths.join(QLatin1Char(',')), message));
    }
    QString lock(const QStringList& paths, const QString& message) override
    {
        return record(QStringLiteral("lock %1 %2").arg(paths.join(QLatin1Char(',')), message));
    }
    QString unlock(const QStringList& paths) override
    {
        return record(QStringLiteral("unlock %1").arg(paths.join(QLatin1Char(','))));
    }
    QString revert(const QStringList& paths, bool) override
    {
        return record(QStringLiteral("revert %1").arg(paths.join(QLatin1Char(','))));
    }
    QString remove(const QStringList& paths, bool) override
    {
        return record(QStringLiteral("remove %1").arg(paths.join(QLatin1Char(','))));
    }
    QString cleanup(const QString& path) override { return record(QStringLiteral("cleanup %1").arg(path)); }
    QString info(const QString& path, bool, bool, QList<MivSvnInfo>&) override
    {
        return record(QStringLiteral("info %1").arg(path));
    }
    QString logsForPath(const QString& path, int limit, bool strict, bool merged, qint64 from, qint64 to) override
    {
        // The flags print as 0 or 1, so log /wc 10 1 1 40 5 reads as limit 10, strict, merged,
        // from 40, to 5.
        return record(
            QStringLiteral("log %1 %2 %3 %4 %5 %6").arg(path).arg(limit).arg(strict).arg(merged).arg(from).arg(to));
    }
    QString checkout(const QString& path, const QString& url, qint64 depth, bool externals, qint64 revision) override
    {
        return record(QStringLiteral("checkout %1 %2 %3 %4 %5").arg(path, url).arg(depth).arg(externals).arg(revision));
    }
    QString update(const QString& path, qint64 depth, bool externals, qint64 revision) override
    {
        return record(QStringLiteral("update %1 %2 %3 %4").arg(path).arg(depth).arg(externals).arg(revision));
    }
    bool setLastCommitProperty(bool) override { return false; }
    std::shared_ptr<ISvnClientDelegate> delegate() const override { return nullptr; }
    void setDelegate(const std::shared_ptr<ISvnClientDelegate>&) override {}
    void setAuthDelegate(const std::shared_ptr<ISvnAuthDelegate>&) override {}

    // Common end of the command methods: logs the call, then fails it when its text contains
    // failOn. A null string means success, and a failing call is in the log too.
    QString record(const QString& call)
    {
        calls.append(call);
        return failOn.isEmpty() || !call.contains(failOn) ? QString() : QStringLiteral("E1: %1 failed").arg(failOn);
    }

    bool managed = true;
    QList<ISvnStatusPtr> records;
    QString statusError;
    bool lastRecurse = false;
    QStringList statusCalls;
    QStringList calls;
    QString failOn;
};

// Builds one record. The managed flag follows from the text kind: unversioned, ignored and none
// count as outside version control.
ISvnStatusPtr status(int text, int prop = 1, bool tree = false, const QString& path = QStringLiteral("/wc/x"))
{
    MivSvnStatusRecord::Fields fields;
    fields.path = path;
    fields.textStatus = text;
    fields.propStatus = prop;
    fields.managed = text != Unversioned && text != Ignored && text != None;
    fields.treeConflict = tree;
    return std::make_shared<MivSvnStatusRecord>(fields);
}

// Gives each test a fresh scripted client and a manager on an empty registry, which supplies no
// client of its own. The context is reset before and after; otherwise a stored choice such as
// recursive status would leak into the next test.
class MivSvnDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        m_manager.setSvnClient(m_client);
    }
    void TearDown() override { MivContext::resetForTesting(); }

    // Declared before m_manager, which is constructed from it; members are built in this order.
    MivSvnClientRegistry m_empty{{}};
    MivSvnDataManager m_manager{m_empty, QString()};
    std::shared_ptr<ScriptedClient> m_client = std::make_shared<ScriptedClient>();
};

// The badge kind of a folder, from the records the client gives for it
// (the folder's own first).
TEST_F(MivSvnDataManagerTest, FolderRecordsReduceToOneBadgeKind)
{
    struct Case
    {
        const char* name;
        QList<ISvnStatusPtr> records;
        int expected;
    };
    // A lone record gives its own kind, and a folder that is itself added, deleted, unversioned or
    // modified keeps that kind. For a normal folder the members are taken in order, and the first
    // modified, added, deleted or conflicted one decides. So {Normal, Modified, Conflicted} gives
    // Modified, and {Normal, Added} gives Modified as well, because the folder itself was not
    // added. A tree conflict on the folder's own record goes before its members.
    const Case cases[] = {
        {"no record", {}, Normal},
        {"one record is its own kind", {status(Ignored)}, Ignored},
        {"one added record", {status(Added)}, Added},
        {"unchanged folder and members", {status(Normal), status(Normal), status(Normal)}, Normal},
        {"a modified member", {status(Normal), status(Normal), status(Modified)}, Modified},
        {"an added or deleted member counts as modified", {status(Normal), status(Added)}, Modified},
        {"", {status(Normal), status(Deleted)}, Modified},
        {"an added folder stays added", {status(Added), status(Added), status(Added)}, Added},
        {"a deleted folder stays deleted", {status(Deleted), status(Deleted)}, Deleted},
        {"the folder's tree conflict wins", {status(Normal, 1, true), status(Modified)}, Conflicted},
        {"a conflicted member", {status(Normal), status(Conflicted), status(Modified)}, Conflicted},
        {"the first deciding member wins", {status(Normal), status(Modified), status(Conflicted)}, Modified},
        {"an unversioned folder shows its own kind", {status(Unversioned), status(Unversioned)}, Unversioned},
        {"unversioned, ignored and missing members decide nothing",
         {status(Normal), status(Unversioned), status(Ignored), status(Missing), status(Replaced)},
         Normal},
        {"a modified folder itself", {status(Modified), status(Normal)}, Modified},
    };
    for (const Case& c : cases) {
        // The path stays /wc throughout, so the manager has to ask the client anew for each case;
        // a result kept by path would fail the second one.
        m_client->records = c.records;
        EXPECT_EQ(m_manager.textStatus(QStringLiteral("/wc")), c.expected) << c.name;
    }
    // With no records a managed path gives Normal, as the first case shows, so NoStatus comes from
    // the path here and from the error further down.
    m_client->records.clear();
    EXPECT_EQ(m_manager.textStatus(QStringLiteral("/outside/wc")), NoStatus);
    m_client->statusError = QStringLiteral("E155036: old working copy");
    EXPECT_EQ(m_manager.textStatus(QStringLiteral("/wc")), NoStatus);
}

TEST_F(MivSvnDataManagerTest, StatusRecursesOnlyWhenTheSettingSaysSo)
{
    m_manager.textStatus(QStringLiteral("/wc"));
    EXPECT_FALSE(m_client->lastRecurse);
    MivContext::context()->setSvnStatusRecursive(true);
    m_manager.textStatus(QStringLiteral("/wc"));
    EXPECT_TRUE(m_client->lastRecurse);
    // Selections always look at the whole tree.
    MivContext::context()->setSvnStatusRecursive(false);
    plat::Error error;
    // The setting is off again at this point, so the recursion comes from the selection itself.
    m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error);
    EXPECT_TRUE(m_client->lastRecurse);
}

TEST_F(MivSvnDataManagerTest, EachCommandSelectsItsKinds)
{
    // One record per text kind 0 to 15, each with its kind as file name, so a result reads as the
    // list of kinds chosen. Kinds 8 and 10 get property kind 1 in place of 3, which makes them the
    // ones that a test on unchanged properties leaves out.
    for (int kind = 0; kind <= 15; ++kind)
        m_client->records.append(
            status(kind, kind == 8 || kind == 10 ? 1 : 3, false, QStringLiteral("/wc/%1").arg(kind)));
    m_client->records.append(status(Normal, Modified, false, QStringLiteral("/wc/props")));
    // Dereferences without a check, so it may only be given a selection that has a value. mid(4)
    // cuts off /wc/, turning /wc/10 into 10.
    const auto kinds = [](const std::optional<QList<ISvnStatusPtr>>& records) {
        QStringList result;
        for (const auto& record : *records)
            result.append(record->path().mid(4));
        return result;
    };
    plat::Error error;
    EXPECT_EQ(kinds(m_manager.selectFilesToAddInPath(QStringLiteral("/wc"), &error)), (QStringList{"0", "1", "2"}));
    // Property kind 3 (normal) selects every record whose properties are unchanged.
    EXPECT_EQ(kinds(m_manager.selectFilesToLockPath(QStringLiteral("/wc"), &error)),
              (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "9", "11", "12", "13", "14", "15", "props"}));
    // Kinds 4, 6, 7, 8 and 10 come in by their text; props has normal text and comes in by its
    // changed properties.
    EXPECT_EQ(kinds(m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error)),
              (QStringList{"4", "6", "7", "8", "10", "props"}));
    EXPECT_EQ(kinds(m_manager.selectFilesToRevertPath(QStringLiteral("/wc"), &error)),
              (QStringList{"4", "5", "6", "7", "8", "10", "props"}));
    // No value means the command does not apply to the path. A failed status, checked next, gives
    // an empty list with the error filled in, so callers must tell the two apart.
    EXPECT_FALSE(m_manager.selectFilesToAddInPath(QStringLiteral("/outside"), &error));

    m_client->statusError = QStringLiteral("E2: broken");
    // The client still hands over its 17 records along with the error; none of them may reach the
    // selection.
    const auto failed = m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isEmpty());
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("E2: broken"));
    EXPECT_EQ(error.domain(), QStringLiteral("com.quorvex.SvnErrorDomain"));
}

TEST_F(MivSvnDataManagerTest, CommandsPassTheirArgumentsAndStopAtTheFirstFailure)
{
    const QStringList paths{QStringLiteral("/wc/a"), QStringLiteral("/wc/b"), QStringLiteral("/wc/c")};
    // Makes the second of three adds fail: /wc/a goes through, /wc/b fails and /wc/c is not sent.
    // No call follows to undo the first.
    m_client->failOn = QStringLiteral("add /wc/b");
    const plat::Error error = m_manager.addFilesInPath(paths);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("E1: add /wc/b failed"));
    EXPECT_EQ(error.code(), -100);
    EXPECT_EQ(m_client->calls, (QStringList{"add /wc/a", "add /wc/b"}));

    m_client->failOn.clear();
    m_client->calls.clear();
    EXPECT_FALSE(m_manager.commitFilesInPath(paths, QStringLiteral("msg")));
    EXPECT_FALSE(m_manager.lockFilesInPath(paths.first(1), QStringLiteral("why")));
    EXPECT_FALSE(m_manager.unlockFilesInPath(paths.first(1)));
    EXPECT_FALSE(m_manager.revertFilesInPath(paths.first(2)));
    EXPECT_FALSE(m_manager.removeFilesInPath(paths.first(1)));
    // cleanup takes one path, so two paths make two calls, while revert passes both in one.
    EXPECT_FALSE(m_manager.cleanUpPaths(paths.first(2)));
    EXPECT_FALSE(m_manager.update(QStringLiteral("/wc"), true, 2, 7));
    // Update needs a managed path and checkout an unmanaged one. The calls that do not fit are
    // dropped without an error, so the result alone does not tell them from a success: neither the
    // update of /outside/wc nor the checkout into /wc is in the list below.
    EXPECT_FALSE(m_manager.update(QStringLiteral("/outside/wc"), true, 2, 7));
    EXPECT_FALSE(m_manager.checkout(QStringLiteral("/wc"), QStringLiteral("file:///r"), false, 3, -1));
    EXPECT_FALSE(m_manager.checkout(QStringLiteral("/outside/new"), QStringLiteral("file:///r"), true, 3, 4));
    // The manager takes the externals flag before the depth and the client after it: true, 2, 7
    // given to update() arrives as 2 1 7, and true, 3, 4 given to checkout() as 3 1 4.
    EXPECT_EQ(m_client->calls, (QStringList{"commit /wc/a,/wc/b,/wc/c msg", "lock /wc/a why", "unlock /wc/a",
                                            "revert /wc/a,/wc/b", "remove /wc/a", "cleanup /wc/a", "cleanup /wc/b",
                                            "update /wc 2 1 7", "checkout /outside/new file:///r 3 1 4"}));
}

TEST_F(MivSvnDataManagerTest, LogTakesItsRangeFromTheStoredChoices)
{
    const auto context = MivContext::context();
    // The arguments after the path are the first revision and the limit. Nothing is stored yet, so
    // -1 stays -1, the end is 0 and a limit of 0 becomes 100.
    m_manager.loadLogForPath(QStringLiteral("/wc"), -1, 0);
    context->setDictObject(1, QStringLiteral("SVN_LOGS_STOP_ON_COPY"));
    context->setDictObject(1, QStringLiteral("SVN_LOGS_INC_MERGED"));
    context->setDictObject(40, QStringLiteral("SVN_LOGS_FROM_REV"));
    context->setDictObject(5, QStringLiteral("SVN_LOGS_TO_REV"));
    // A negative start gives way to the stored 40, and the limit of 10 is kept: 10 1 1 40 5.
    m_manager.loadLogForPath(QStringLiteral("/wc"), -3, 10);
    // A start of 12 beats the stored 40, the end still comes from the stored 5, and a limit of -1
    // becomes 100.
    m_manager.loadLogForPath(QStringLiteral("/wc"), 12, -1);
    EXPECT_EQ(m_client->calls, (QStringList{"log /wc 100 0 0 -1 0", "log /wc 10 1 1 40 5", "log /wc 100 1 1 12 5"}));
}

TEST_F(MivSvnDataManagerTest, WithoutAClientNothingIsManagedAndNothingRuns)
{
    MivSvnDataManager none(m_empty, QStringLiteral("Subversion command-line client"));
    EXPECT_FALSE(none.svnClient());
    EXPECT_FALSE(none.isPathManaged(QStringLiteral("/wc")));
    EXPECT_EQ(none.textStatus(QStringLiteral("/wc")), NoStatus);
    plat::Error error;
    EXPECT_FALSE(none.selectFilesToCommitPath(QStringLiteral("/wc"), &error));
    // No error comes back although nothing was added; a caller that must know has to look at
    // svnClient() first.
    EXPECT_FALSE(none.addFilesInPath({QStringLiteral("/wc/a")}));
    EXPECT_FALSE(none.loadLogForPath(QStringLiteral("/wc"), -1, 0));
}

TEST(MivSvnStatusImageTest, KindsHaveTheirBadges)
{
    // The position in the list is the status kind. Kinds 0, 7, 9, 14 and 16 share ResIcon.png with
    // -1, checked below, so a number without a badge of its own still gets an image name.
    const QStringList expected{"ResIcon.png",         "UnversionedIcon.png", "UnversionedIcon.png", "NormalIcon.png",
                               "AddedIcon.png",       "UnversionedIcon.png", "DeletedIcon.png",     "ResIcon.png",
                               "ModifiedIcon.png",    "ResIcon.png",         "ConflictIcon.png",    "IgnoredIcon.png",
                               "UnversionedIcon.png", "ReadOnlyIcon.png",    "ResIcon.png",         "LockedIcon.png",
                               "ResIcon.png"};
    for (int kind = 0; kind < expected.size(); ++kind)
        EXPECT_EQ(MivSvnDataManager::statusImageName(kind), expected[kind]) << kind;
    EXPECT_EQ(MivSvnDataManager::statusImageName(-1), QStringLiteral("ResIcon.png"));
    EXPECT_EQ(MivSvnDataManager::statusImage(Modified)->resourceName(), QStringLiteral("ModifiedIcon"));
    // Every badge ships with the program.
    QSet<QString> names(expected.begin(), expected.end());
    for (const QString& name : names)
        EXPECT_TRUE(QFile::exists(mivtest::testSourcePath(QStringLiteral("../resources/images/") + name)))
            << name.toStdString();
}

// Client plug-ins are found under the plug-in folders at any depth; a file
// that is no plug-in is passed over; of two with one description, both are
// listed and the one found last serves.
TEST(MivSvnClientRegistryTest, PlugInsAreFoundInTheirFoldersAndTheLastOfOneDescriptionServes)
{
    // A real plug-in is needed to copy from; its path is read before the data folders are
    // redirected below.
    const QString shipped = MivSvnClientRegistry::shared().entries().isEmpty()
                                ? QString()
                                : MivSvnClientRegistry::shared().entries().last().path;
    ASSERT_FALSE(shipped.isEmpty()) << "the shipped plug-in was not found in the build tree";

    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home-data");
    const QString shared = dir.path() + QStringLiteral("/shared-data");
    const mivtest::ScopedEnv dataHome("XDG_DATA_HOME", home.toUtf8());
    // The relative entry has to be skipped, as the XDG base directory rules ask; folders[1] being
    // the shared folder shows it.
    const mivtest::ScopedEnv dataDirs("XDG_DATA_DIRS", ("relative/ignored:" + shared).toUtf8());
    const QStringList folders = MivSvnClientRegistry::pluginFolders();
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders[0], home + QStringLiteral("/mivo/PlugIns"));
    EXPECT_EQ(folders[1], shared + QStringLiteral("/MIVO/PlugIns"));

    const QString first = home + QStringLiteral("/mivo/PlugIns/a-client.so");
    const QString nested = home + QStringLiteral("/mivo/PlugIns/sub/deeper/b-client.so");
    const QString inShared = shared + QStringLiteral("/MIVO/PlugIns/c-client.so");
    for (const QString& copy : {first, nested, inShared}) {
        QDir().mkpath(QFileInfo(copy).path());
        ASSERT_TRUE(QFile::copy(shipped, copy));
    }
    // Not plug-ins: a library without the factory, a text, a folder named .so.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1"), home + QStringLiteral("/mivo/PlugIns/libz.so")));
    QFile text(home + QStringLiteral("/mivo/PlugIns/text.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    QDir().mkpath(home + QStringLiteral("/mivo/PlugIns/folder.so"));

    const QStringList candidates = MivSvnClientRegistry::allBundles(folders.first(2));
    // The walk does not look inside the files, so libz.so and text.so are still candidates, while
    // folder.so is left out. Within a folder the order is alphabetical with subfolders sorted in:
    // a-client, libz, sub, text. The folders keep the order they were given.
    EXPECT_EQ(candidates, (QStringList{first, home + QStringLiteral("/mivo/PlugIns/libz.so"), nested,
                                       home + QStringLiteral("/mivo/PlugIns/text.so"), inShared}));
    const MivSvnClientRegistry registry = MivSvnClientRegistry::loadAllBundles(candidates, MivSvnClientHost::shared());
    // Loading turns the five candidates into three entries; the library without the factory and
    // the text fall out here.
    ASSERT_EQ(registry.entries().size(), 3);
    EXPECT_EQ(registry.entries()[1].path, nested);
    const QString description = registry.availablePlugins().first();
    EXPECT_EQ(registry.availablePlugins(), QStringList(3, description));

    MivSvnDataManager manager(registry, description);
    // Of three equal descriptions the last entry wins, so here the plug-in in the shared folder
    // goes before the two in the user's own.
    EXPECT_EQ(manager.currentBundle(), inShared);
    ASSERT_TRUE(manager.svnClient());
    MivSvnDataManager unknown(registry, QStringLiteral("another client"));
    EXPECT_FALSE(unknown.svnClient());
    EXPECT_TRUE(MivSvnClientRegistry::allBundles({dir.path() + QStringLiteral("/missing")}).isEmpty());
}

// Code runs as whoever starts the program, so a plug-in is loaded only from
// where no other user could have put it or changed it: a copy of a plug-in
// that tells when it is loaded is put in each place, some given to another
// user, and only the copies in places of the user's or root's own are
// loaded. Each one passed over is logged once, with why. Root gives the
// files away.
TEST(MivSvnClientRegistryTest, PlugInsAnotherUserCouldHavePlacedAreNotLoaded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t kNobody = 65534;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sets owner and mode on the last folder of the path alone, so the layouts below go level by
    // level where the parents matter. The explicit chmod is needed because the umask limits the
    // mode at creation. A failed ASSERT leaves the lambda, not the test.
    const auto folder = [](const QString& path, mode_t mode, uid_t owner = 0, gid_t group = 0) {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), owner, group), 0);
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode), 0);
    };
    const auto plugIn = [](const QString& path, mode_t mode, uid_t owner = 0, gid_t group = 0) {
        ASSERT_TRUE(QFile::copy(mivtest::markerPlugin(), path)) << path.toStdString();
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), owner, group), 0);
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode), 0);
    };
    // The marker plug-in leaves a file beside itself, named after it with .loaded added; its
    // presence tells that the library was loaded.
    const auto loaded = [](const QString& path) { return QFileInfo::exists(path + QStringLiteral(".loaded")); };

    // A shared temporary folder, as /tmp, holding a build folder of the
    // user's; another user made "lib" beside it, where the program looks for
    // installed plug-ins.
    const QString shared = dir.path() + QStringLiteral("/shared");
    // The sticky bit lets any user add entries but not rename or remove those of others, which is
    // why a folder of root's inside it can still count as root's own.
    folder(shared, 01777);
    const QString build = shared + QStringLiteral("/build/lib/mivo/plugins");
    for (const QString& path : {shared + QStringLiteral("/build"), shared + QStringLiteral("/build/lib"),
                                shared + QStringLiteral("/build/lib/mivo"), build})
        folder(path, 0755);
    const QString beside = shared + QStringLiteral("/lib/mivo/plugins");
    for (const QString& path : {shared + QStringLiteral("/lib"), shared + QStringLiteral("/lib/mivo"), beside})
        folder(path, 0755, kNobody, kNobody);
    plugIn(build + QStringLiteral("/own.so"), 0755);
    plugIn(beside + QStringLiteral("/planted.so"), 0755, kNobody, kNobody);

    // Data folders in shared places: another user's "mivo", and a "PlugIns"
    // another user made in a "mivo" every user may write.
    const QString dataHome = shared + QStringLiteral("/data");
    folder(dataHome, 01777);
    folder(dataHome + QStringLiteral("/mivo"), 0755, kNobody, kNobody);
    folder(dataHome + QStringLiteral("/mivo/PlugIns"), 0755, kNobody, kNobody);
    plugIn(dataHome + QStringLiteral("/mivo/PlugIns/theirs.so"), 0755, kNobody, kNobody);
    const QString open = shared + QStringLiteral("/open");
    folder(open, 0755);
    // No sticky bit here, so any user could swap PlugIns for a folder of their own. made.so
    // belongs to root and is still refused, because of the folders above it.
    folder(open + QStringLiteral("/MIVO"), 0777);
    folder(open + QStringLiteral("/MIVO/PlugIns"), 0755, kNobody, kNobody);
    plugIn(open + QStringLiteral("/MIVO/PlugIns/made.so"), 0755);

    // An installed layout of root's: its own plug-ins load, one given to
    // another user, one every user may write and one of another user's
    // group do not; one its group (root's, holding no one else) may write
    // does.
    const QString system = dir.path() + QStringLiteral("/usr/share");
    const QString installed = system + QStringLiteral("/MIVO/PlugIns");
    folder(installed, 0755);
    plugIn(installed + QStringLiteral("/a-root.so"), 0644);
    plugIn(installed + QStringLiteral("/b-given.so"), 0644, kNobody, kNobody);
    plugIn(installed + QStringLiteral("/c-open.so"), 0666);
    // The mode is the same as on e-root-group.so; what differs is the group that may write, 65534
    // against 0.
    plugIn(installed + QStringLiteral("/d-group.so"), 0664, 0, kNobody);
    plugIn(installed + QStringLiteral("/e-root-group.so"), 0664);
    // Another user's link, in the shared folder, to the user's own plug-in.
    folder(shared + QStringLiteral("/links"), 01777);
    const QString link = shared + QStringLiteral("/links/linked.so");
    ASSERT_TRUE(QFile::link(build + QStringLiteral("/own.so"), link));
    // lchown() changes the link itself. chown() would follow it and give own.so away, and the
    // build's plug-in would then be refused.
    ASSERT_EQ(::lchown(plat::Path::toNative(link).constData(), kNobody, kNobody), 0);

    const mivtest::ScopedEnv data("XDG_DATA_HOME", dataHome.toUtf8());
    const mivtest::ScopedEnv dirs("XDG_DATA_DIRS", (open + u':' + system).toUtf8());
    // The first three folders come from the two variables, in this order: dataHome, open, system.
    QStringList folders = MivSvnClientRegistry::pluginFolders().first(3);
    // Where a program built in the shared folder looks.
    folders << beside << build;
    // Set up before the walk, because folders are turned down there, before any library is tried.
    const mivtest::CapturedLog log;
    QStringList candidates = MivSvnClientRegistry::allBundles(folders);
    // The links folder is not among those walked, so the link is handed straight to the loading
    // step, which has to turn it down by itself.
    candidates << link;
    MivSvnClientRegistry::loadAllBundles(candidates, MivSvnClientHost::shared());

    EXPECT_TRUE(loaded(build + QStringLiteral("/own.so"))) << "the build's own plug-in";
    EXPECT_TRUE(loaded(installed + QStringLiteral("/a-root.so")));
    EXPECT_TRUE(loaded(installed + QStringLiteral("/e-root-group.so")));
    for (const QString& path :
         {beside + QStringLiteral("/planted.so"), dataHome + QStringLiteral("/mivo/PlugIns/theirs.so"),
          open + QStringLiteral("/MIVO/PlugIns/made.so"), installed + QStringLiteral("/b-given.so"),
          installed + QStringLiteral("/c-open.so"), installed + QStringLiteral("/d-group.so")}) {
        EXPECT_FALSE(loaded(path)) << path.toStdString();
    }
    EXPECT_FALSE(candidates.contains(beside + QStringLiteral("/planted.so"))) << "another user's folder is not walked";

    // One line for each place passed over, naming it and why.
    const QStringList lines = log.textsAtLeast(plat::LogLevel::Warning);
    // Counts the lines that name a place, give the reason and say not loaded. A folder's path is
    // also part of the paths of its files, so a count of 1 means one line for the folder and none
    // repeating the reason for a file in it.
    const auto told = [&lines](const QString& what, const QString& why) {
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) {
            return line.contains(what) && line.contains(why) && line.contains(QStringLiteral("not loaded"));
        });
    };
    EXPECT_EQ(told(dataHome + QStringLiteral("/mivo/PlugIns"), QStringLiteral("another user (user ID 65534)")), 1)
        << lines.join(u'\n').toStdString();
    // PlugIns itself has mode 0755, so the reason can only refer to the open MIVO above it: the
    // outer folder's mode is told and not the owner of PlugIns.
    EXPECT_EQ(told(open + QStringLiteral("/MIVO/PlugIns"), QStringLiteral("every user")), 1);
    EXPECT_EQ(told(beside, QStringLiteral("another user (user ID 65534)")), 1);
    EXPECT_EQ(told(installed + QStringLiteral("/b-given.so"), QStringLiteral("another user (user ID 65534)")), 1);
    EXPECT_EQ(told(installed + QStringLiteral("/c-open.so"), QStringLiteral("every user")), 1);
    EXPECT_EQ(told(installed + QStringLiteral("/d-group.so"), QStringLiteral("group ID 65534")), 1);
    EXPECT_EQ(told(link, QStringLiteral("not followed")), 1);
}

} // namespace
