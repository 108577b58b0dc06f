#include "SettingsTestSupport.h"

#include "FileData/ScopedEnv.h"
#include "app/settings/MivPreferences.h"
#include "app/settings/MivSettingsLocations.h"
#include "app/settings/MivSettingsProblem.h"
#include "platform/Error.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveWriter.h"
#include "platform/Path.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using mivtest::readFile;
using mivtest::writeFile;

// Each test has configuration and data folders of its own, as a user's
// home has them.
class MivSettingsLocationsTest : public mivtest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // Read again from this test's folders, and again after it.
        MivPreferences::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        MivPreferences::sharedInstance().resetForTesting();
        SettingsTest::TearDown();
    }

    QString config() const { return m_home.filePath(QStringLiteral("config")); }
    QString data() const { return m_home.filePath(QStringLiteral("data")); }
    QString oldSettings() const { return data() + QStringLiteral("/MIVO/mivo-data-demo.plist"); }
    QString newSettings() const { return config() + QStringLiteral("/mivo/settings.plist"); }
    QString oldDefaults() const { return config() + QStringLiteral("/MIVO/pl.olmi.Mivo.plist"); }
    QString newDefaults() const { return config() + QStringLiteral("/mivo/pl.olmi.Mivo.plist"); }

    // A settings file as the previous version wrote it: a few of its keys,
    // the tab style under its stored name, the package options and a key
    // for Make Alias among the menu keys.
    static QByteArray previousSettings()
    {
        plat::ObjectArchiveWriter coder(QStringLiteral("MivContext"));
        coder.encodeObject(QStringLiteral("tabStyle"), QStringLiteral("FinderLike"));
        coder.encodeInt32(QStringLiteral("maxHistoryEntries"), 17);
        coder.encodeBool(QStringLiteral("confirmDelete"), false);
        coder.encodeBool(QStringLiteral("packagesFirst"), true);
        coder.encodeObject(
            QStringLiteral("dictionary"),
            QVariantMap{{QStringLiteral("main.shortcuts"),
                         QVariantMap{{QStringLiteral("Commands_0>>makeNewAlias:_0"),
                                      QVariantMap{{QStringLiteral("keyCode"), qint64(0)},
                                                  {QStringLiteral("modifierFlags"), qint64(0x100000)}}}}}});
        plat::Error error;
        const auto xml = plat::ObjectArchive::toXml(coder.object(), &error);
        EXPECT_TRUE(xml) << error.description().toStdString();
        return xml.value_or(QByteArray());
    }

    static void expectPreviousSettingsLoaded()
    {
        MivContext::resetForTesting();
        MivContext::loadContext();
        const auto loaded = MivContext::context();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->tabStyle(), QStringLiteral("FinderLike"));
        EXPECT_EQ(loaded->maxHistoryEntries(), 17);
        EXPECT_FALSE(loaded->confirmDelete());
        EXPECT_TRUE(loaded->packagesFirst());
        const QString path = MivContext::pathForContextDataFile();
        for (const MivSettingsProblem& problem : loaded->loadProblems())
            EXPECT_NE(problem.path, path) << problem.description().toStdString();
    }

    QTemporaryDir m_home;
    mivtest::ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8()};
    mivtest::ScopedEnv m_data{"XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8()};
};

TEST_F(MivSettingsLocationsTest, PlacesFollowTheDesktopsFolders)
{
    EXPECT_EQ(MivSettingsLocations::settingsFilePath(), newSettings());
    EXPECT_EQ(MivSettingsLocations::preferencesFilePath(), newDefaults());
    EXPECT_EQ(MivSettingsLocations::dataFolderPath(), data() + QStringLiteral("/mivo"));
    EXPECT_EQ(MivContext::pathForContextDataFile(), newSettings());
    EXPECT_EQ(MivPreferences::pathForDefaultsFile(), newDefaults());
    EXPECT_EQ(MivContext::programFolderPath(), data() + QStringLiteral("/mivo"));
    struct stat info {};
    ASSERT_EQ(plat::Path::stat(config() + QStringLiteral("/mivo"), &info), 0) << "asking for the path makes the folder";
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The settings file of the previous version moves once and loads as it was;
// the data folder follows it.
TEST_F(MivSettingsLocationsTest, PreviousSettingsMoveOnceAndLoadUnchanged)
{
    const QByteArray previous = previousSettings();
    writeFile(oldSettings(), previous);
    writeFile(data() + QStringLiteral("/MIVO/Syntax Definitions/mine.plist"), "syntax");
    writeFile(data() + QStringLiteral("/MIVO/tags.sqlite"), "tags");
    writeFile(oldDefaults(),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>mine</string></dict></plist>");
    // A tool that asked for the data folder before the move left it empty.
    ASSERT_TRUE(QDir().mkpath(data() + QStringLiteral("/mivo")));

    MivSettingsLocations::moveFromOldPlaces();
    EXPECT_EQ(readFile(newSettings()), previous);
    EXPECT_FALSE(QFile::exists(oldSettings()));
    EXPECT_TRUE(readFile(newDefaults()).contains("mine"));
    EXPECT_FALSE(QFile::exists(oldDefaults()));
    EXPECT_FALSE(QDir(config() + QStringLiteral("/MIVO")).exists()) << "the emptied old folder goes";
    EXPECT_FALSE(QDir(data() + QStringLiteral("/MIVO")).exists());
    EXPECT_EQ(readFile(data() + QStringLiteral("/mivo/Syntax Definitions/mine.plist")), QByteArray("syntax"));
    EXPECT_EQ(readFile(data() + QStringLiteral("/mivo/tags.sqlite")), QByteArray("tags"));
    expectPreviousSettingsLoaded();
    EXPECT_EQ(MivPreferences::pathForDefaultsFile(), newDefaults());
    EXPECT_EQ(MivPreferences::sharedInstance().objectForKey(QStringLiteral("k")), QVariant(QStringLiteral("mine")));

    // A second start finds nothing to move and changes nothing.
    MivSettingsLocations::moveFromOldPlaces();
    EXPECT_EQ(readFile(newSettings()), previous);
    EXPECT_FALSE(QFile::exists(oldSettings()));
}

// Where both places hold a file, the new one wins and the old one is left
// alone, with the data folder it lies in.
TEST_F(MivSettingsLocationsTest, WhereBothExistTheNewWinsAndTheOldStays)
{
    writeFile(oldSettings(), "old settings");
    writeFile(newSettings(), previousSettings());
    writeFile(oldDefaults(), "old defaults");
    writeFile(newDefaults(), "new defaults");

    MivSettingsLocations::moveFromOldPlaces();
    EXPECT_EQ(readFile(oldSettings()), QByteArray("old settings"));
    EXPECT_EQ(readFile(oldDefaults()), QByteArray("old defaults"));
    EXPECT_EQ(readFile(newDefaults()), QByteArray("new defaults"));
    EXPECT_FALSE(QDir(data() + QStringLiteral("/mivo")).exists());
    EXPECT_EQ(MivContext::pathForContextDataFile(), newSettings());
    expectPreviousSettingsLoaded();
    EXPECT_EQ(readFile(oldSettings()), QByteArray("old settings"));
}

// A settings file that cannot move is read where it is, and nothing of it
// is lost; its data folder stays with it.
TEST_F(MivSettingsLocationsTest, AFileThatCannotMoveIsUsedWhereItIs)
{
    writeFile(oldSettings(), previousSettings());
    // A file where the new folder should be: the move cannot make it.
    writeFile(config() + QStringLiteral("/mivo"), "in the way");

    MivSettingsLocations::moveFromOldPlaces();
    EXPECT_TRUE(QFile::exists(oldSettings()));
    EXPECT_TRUE(QDir(data() + QStringLiteral("/MIVO")).exists());
    EXPECT_EQ(MivContext::pathForContextDataFile(), oldSettings());
    EXPECT_EQ(MivContext::programFolderPath(), data() + QStringLiteral("/MIVO"));
    expectPreviousSettingsLoaded();
}

// Another user's settings at the old place are none of this user's: with
// no file at the new place the program neither reads nor moves theirs, says
// nothing of them, and saves to the new place. As an ordinary user the move
// out of their folder fails; root's would not, so each start is tried both
// before and after the move. Root gives the files away.
TEST_F(MivSettingsLocationsTest, AnotherUsersOldSettingsArePassedOverAndSavesGoToTheNewPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t kNobody = 65534;
    const auto give = [](const QString& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(::chown(plat::Path::toNative(path).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(plat::Path::toNative(path).constData(), mode), 0);
    };
    struct Case
    {
        const char* name;
        uid_t folderOwner;
    };
    const Case cases[] = {
        {"their file in their old folder", kNobody},
        {"their file in the user's old folder", 0},
    };
    const QString oldFolder = data() + QStringLiteral("/MIVO");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(newSettings());
        QDir(oldFolder).removeRecursively();
        const QByteArray theirs = previousSettings();
        writeFile(oldSettings(), theirs);
        give(oldSettings(), kNobody, 0644);
        give(oldFolder, c.folderOwner, 0755);

        for (const bool moved : {false, true}) {
            SCOPED_TRACE(moved ? "after the move" : "before the move");
            if (moved)
                MivSettingsLocations::moveFromOldPlaces();
            EXPECT_EQ(MivSettingsLocations::settingsFileInUse(), newSettings());
            EXPECT_EQ(MivContext::pathForContextDataFile(), newSettings());
            MivContext::resetForTesting();
            MivContext::loadContext();
            const auto first = MivContext::context();
            ASSERT_TRUE(first);
            EXPECT_TRUE(first->loadProblems().isEmpty()) << first->loadProblems().first().description().toStdString();
            EXPECT_EQ(first->maxHistoryEntries(), 20) << "nothing of theirs (17) is read";
            first->setMaxHistoryEntries(moved ? 41 : 40);
            ASSERT_TRUE(MivContext::saveContext());
            MivContext::resetForTesting();
            MivContext::loadContext();
            EXPECT_EQ(MivContext::context()->maxHistoryEntries(), moved ? 41 : 40);
            EXPECT_EQ(readFile(oldSettings()), theirs);
            struct stat info {};
            ASSERT_EQ(plat::Path::stat(oldSettings(), &info), 0);
            EXPECT_EQ(info.st_uid, kNobody);
            QFile::remove(newSettings());
        }
        MivContext::resetForTesting();
    }
}

// Another file system: the copy is whole and flushed before the original
// goes, and never replaces a file that is there.
TEST_F(MivSettingsLocationsTest, AMoveAcrossFileSystemsCopiesThenRemoves)
{
    const QString mount = m_home.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(mount));
    mivtest::ScopedTmpfs tmpfs(mount);
    if (!tmpfs.mounted())
        GTEST_SKIP() << tmpfs.whyNot();
    const QByteArray previous = previousSettings();
    const QString from = mount + QStringLiteral("/mivo-data-demo.plist");
    writeFile(from, previous);

    plat::Error error;
    ASSERT_TRUE(MivSettingsLocations::moveFile(from, newSettings(), &error)) << error.description().toStdString();
    EXPECT_EQ(readFile(newSettings()), previous);
    EXPECT_FALSE(QFile::exists(from));
    struct stat info {};
    ASSERT_EQ(plat::Path::stat(newSettings(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    writeFile(from, "other");
    EXPECT_FALSE(MivSettingsLocations::moveFile(from, newSettings(), &error));
    EXPECT_EQ(error.code(), 516) << error.description().toStdString();
    EXPECT_EQ(readFile(from), QByteArray("other"));
    EXPECT_EQ(readFile(newSettings()), previous);
}

} // namespace
