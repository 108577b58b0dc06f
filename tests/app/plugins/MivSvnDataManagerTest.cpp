#include "app/plugins/MivSvnDataManager.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/ScopedEnv.h"
#include "app/plugins/svn/ISvnClientFactory.h"
#include "app/plugins/svn/MivSvnClientHost.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/plugins/svn/MivSvnStatusRecord.h"
#include "app/settings/MivContext.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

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

class MivSvnDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        m_manager.setSvnClient(m_client);
    }
    void TearDown() override { MivContext::resetForTesting(); }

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
        m_client->records = c.records;
        EXPECT_EQ(m_manager.textStatus(QStringLiteral("/wc")), c.expected) << c.name;
    }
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
    m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error);
    EXPECT_TRUE(m_client->lastRecurse);
}

TEST_F(MivSvnDataManagerTest, EachCommandSelectsItsKinds)
{
    for (int kind = 0; kind <= 15; ++kind)
        m_client->records.append(
            status(kind, kind == 8 || kind == 10 ? 1 : 3, false, QStringLiteral("/wc/%1").arg(kind)));
    m_client->records.append(status(Normal, Modified, false, QStringLiteral("/wc/props")));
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
    EXPECT_EQ(kinds(m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error)),
              (QStringList{"4", "6", "7", "8", "10", "props"}));
    EXPECT_EQ(kinds(m_manager.selectFilesToRevertPath(QStringLiteral("/wc"), &error)),
              (QStringList{"4", "5", "6", "7", "8", "10", "props"}));
    EXPECT_FALSE(m_manager.selectFilesToAddInPath(QStringLiteral("/outside"), &error));

    m_client->statusError = QStringLiteral("E2: broken");
    const auto failed = m_manager.selectFilesToCommitPath(QStringLiteral("/wc"), &error);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isEmpty());
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("E2: broken"));
    EXPECT_EQ(error.domain(), QStringLiteral("com.quorvex.SvnErrorDomain"));
}

TEST_F(MivSvnDataManagerTest, CommandsPassTheirArgumentsAndStopAtTheFirstFailure)
{
    const QStringList paths{QStringLiteral("/wc/a"), QStringLiteral("/wc/b"), QStringLiteral("/wc/c")};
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
    EXPECT_FALSE(m_manager.cleanUpPaths(paths.first(2)));
    EXPECT_FALSE(m_manager.update(QStringLiteral("/wc"), true, 2, 7));
    EXPECT_FALSE(m_manager.update(QStringLiteral("/outside/wc"), true, 2, 7));
    EXPECT_FALSE(m_manager.checkout(QStringLiteral("/wc"), QStringLiteral("file:///r"), false, 3, -1));
    EXPECT_FALSE(m_manager.checkout(QStringLiteral("/outside/new"), QStringLiteral("file:///r"), true, 3, 4));
    EXPECT_EQ(m_client->calls, (QStringList{"commit /wc/a,/wc/b,/wc/c msg", "lock /wc/a why", "unlock /wc/a",
                                            "revert /wc/a,/wc/b", "remove /wc/a", "cleanup /wc/a", "cleanup /wc/b",
                                            "update /wc 2 1 7", "checkout /outside/new file:///r 3 1 4"}));
}

TEST_F(MivSvnDataManagerTest, LogTakesItsRangeFromTheStoredChoices)
{
    const auto context = MivContext::context();
    m_manager.loadLogForPath(QStringLiteral("/wc"), -1, 0);
    context->setDictObject(1, QStringLiteral("SVN_LOGS_STOP_ON_COPY"));
    context->setDictObject(1, QStringLiteral("SVN_LOGS_INC_MERGED"));
    context->setDictObject(40, QStringLiteral("SVN_LOGS_FROM_REV"));
    context->setDictObject(5, QStringLiteral("SVN_LOGS_TO_REV"));
    m_manager.loadLogForPath(QStringLiteral("/wc"), -3, 10);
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
    EXPECT_FALSE(none.addFilesInPath({QStringLiteral("/wc/a")}));
    EXPECT_FALSE(none.loadLogForPath(QStringLiteral("/wc"), -1, 0));
}

TEST(MivSvnStatusImageTest, KindsHaveTheirBadges)
{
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
    const QString shipped = MivSvnClientRegistry::shared().entries().isEmpty()
                                ? QString()
                                : MivSvnClientRegistry::shared().entries().last().path;
    ASSERT_FALSE(shipped.isEmpty()) << "the shipped plug-in was not found in the build tree";

    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home-data");
    const QString shared = dir.path() + QStringLiteral("/shared-data");
    const mivtest::ScopedEnv dataHome("XDG_DATA_HOME", home.toUtf8());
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
    EXPECT_EQ(candidates, (QStringList{first, home + QStringLiteral("/mivo/PlugIns/libz.so"), nested,
                                       home + QStringLiteral("/mivo/PlugIns/text.so"), inShared}));
    const MivSvnClientRegistry registry = MivSvnClientRegistry::loadAllBundles(candidates, MivSvnClientHost::shared());
    ASSERT_EQ(registry.entries().size(), 3);
    EXPECT_EQ(registry.entries()[1].path, nested);
    const QString description = registry.availablePlugins().first();
    EXPECT_EQ(registry.availablePlugins(), QStringList(3, description));

    MivSvnDataManager manager(registry, description);
    EXPECT_EQ(manager.currentBundle(), inShared);
    ASSERT_TRUE(manager.svnClient());
    MivSvnDataManager unknown(registry, QStringLiteral("another client"));
    EXPECT_FALSE(unknown.svnClient());
    EXPECT_TRUE(MivSvnClientRegistry::allBundles({dir.path() + QStringLiteral("/missing")}).isEmpty());
}

} // namespace
