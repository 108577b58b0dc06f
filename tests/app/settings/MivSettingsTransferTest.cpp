/*
 * Checks how settings travel out of and back into the program folder: export to a dated zip,
 * import from it, and the listing of such zips. The transfer tests follow one pattern: write known
 * files, export or build an archive, change the live files, import, then compare the bytes on
 * disk. After a successful import the context is reset and loaded again, so the values checked
 * come from the files and not from memory. The failing imports must leave the files just as they
 * were, and some tests also compare the surrounding folder with a listing taken during setup.
 */
#include "SettingsTestSupport.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

namespace {

using mivtest::SettingsTest;

using mivtest::readFile;
using mivtest::writeFile;

// Works on the real paths that MivContext reports, so setup deletes the program folder and the
// preferences file before it takes the baseline listing.
class MivSettingsTransferTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_TRUE(m_exports.isValid());
        // Each test starts with an empty program folder.
        QDir(MivContext::programFolderPath()).removeRecursively();
        QFile::remove(MivContext::preferencesFilePath());
        // Other tests of this process leave their own folders in the data
        // home (a trash); only what the transfer leaves there counts.
        m_dataHomeBefore = dataHomeEntries();
        // The folder was just deleted, yet the tests create it again. Its name therefore joins the
        // baseline, or the folder itself would count as something left behind. The list is sorted
        // again because the later comparison depends on order.
        const QString programFolder = MivContext::programFolderPath().section(u'/', -1);
        if (!m_dataHomeBefore.contains(programFolder)) {
            m_dataHomeBefore.append(programFolder);
            m_dataHomeBefore.sort();
        }
    }

    // Lists the parent of the program folder, found by cutting the last path section: "/a/b/c"
    // gives "/a/b". Hidden entries are included so that a leftover with a leading dot shows up
    // too.
    static QStringList dataHomeEntries()
    {
        const QString dataHome = MivContext::programFolderPath().section(u'/', 0, -2);
        QStringList entries = QDir(dataHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.sort();
        return entries;
    }

    static MivFileDataPtr item(const QString& path) { return MivFileDataManager::makeFreshInstanceForString(path, true); }

    // The program folder's own files, by relative path.
    static QMap<QString, QByteArray> programFiles()
    {
        // Holds top-level files only, as entryList does not descend. A file in a subfolder such as
        // "Syntax Definitions" needs a check of its own.
        QMap<QString, QByteArray> files;
        const QString root = MivContext::programFolderPath();
        for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(root + u'/' + name));
        return files;
    }

    // A new temporary folder for each test, removed with the fixture, so exports never mix with
    // the data home being compared.
    QTemporaryDir m_exports;
    QStringList m_dataHomeBefore;
};

TEST_F(MivSettingsTransferTest, ExportThenImportRoundTripsTheSettings)
{
    auto context = MivContext::context();
    context->setMaxHistoryEntries(7);
    context->setConfirmDelete(false);
    ASSERT_TRUE(MivContext::saveContext());
    writeFile(MivContext::programFolderPath() + QStringLiteral("/Syntax Definitions/mine.plist"), "syntax");
    writeFile(MivContext::preferencesFilePath(), "defaults");

    const auto zip = MivContext::exportSettingsTo(item(m_exports.path()));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->name(), MivContext::settingsExportFileName(QDate::currentDate()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^settings_\\d{4}_\\d{2}_\\d{2}\\.zip$")).match(zip->name()).hasMatch());
    // Taken before anything changes, this is the state the import has to reproduce.
    const auto exported = programFiles();

    // Everything changes after the export...
    context->setMaxHistoryEntries(3);
    ASSERT_TRUE(MivContext::saveContext());
    // A file the export does not hold. Since the folder must equal the snapshot afterwards, the
    // import has to replace the contents; merging would leave this file behind.
    writeFile(MivContext::programFolderPath() + QStringLiteral("/later.txt"), "later");
    QFile::remove(MivContext::programFolderPath() + QStringLiteral("/Syntax Definitions/mine.plist"));
    writeFile(MivContext::preferencesFilePath(), "changed");

    // ...and the import at quit brings the export back, whole.
    MivContext::setPendingSettingsImport(zip);
    // Setting the pending import only records the item. The work happens in
    // finishPendingSettingsImport(), which also clears the record, so a second call at the end of
    // the test returns false.
    EXPECT_EQ(MivContext::pendingSettingsImport(), zip);
    ASSERT_TRUE(MivContext::finishPendingSettingsImport());
    EXPECT_FALSE(MivContext::pendingSettingsImport());
    EXPECT_EQ(programFiles(), exported);
    EXPECT_EQ(readFile(MivContext::programFolderPath() + QStringLiteral("/Syntax Definitions/mine.plist")), QByteArray("syntax"));
    EXPECT_EQ(readFile(MivContext::preferencesFilePath()), QByteArray("defaults"));
    struct stat info {};
    ASSERT_EQ(plat::Path::stat(MivContext::programFolderPath(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: the owner has full
    // access, group and others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing is left beside the program folder.
    EXPECT_EQ(dataHomeEntries(), m_dataHomeBefore);

    // The context in memory still holds 3 from before the import. Only after it is dropped and
    // loaded again does a 7 prove that the imported file was read.
    MivContext::resetForTesting();
    MivContext::loadContext();
    EXPECT_EQ(MivContext::context()->maxHistoryEntries(), 7);
    EXPECT_FALSE(MivContext::context()->confirmDelete());
    EXPECT_FALSE(MivContext::finishPendingSettingsImport()) << "nothing pending";
}

// Settings files linked into a folder of dotfiles go into an export with
// what they lead to, and an import puts them back where the links lead,
// the links staying.
TEST_F(MivSettingsTransferTest, LinkedSettingsFilesTravelWithWhatTheyLeadTo)
{
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    const QString savedArchive = dotfiles.filePath(QStringLiteral("settings.plist"));
    const QString savedDefaults = dotfiles.filePath(QStringLiteral("pl.olmi.Mivo.plist"));
    const QString archive = MivContext::pathForContextDataFile();
    const QString defaults = MivContext::preferencesFilePath();
    // Runs on an early return from a failed ASSERT as well. Being declared after the temporary
    // folder, it is destroyed first, so the links go before the files they lead to.
    const auto unlink = qScopeGuard([&] {
        QFile::remove(archive);
        QFile::remove(defaults);
    });
    // QFile::link() fails when something already exists at the link's path.
    QFile::remove(archive);
    ASSERT_TRUE(QFile::link(savedArchive, archive));
    ASSERT_TRUE(QFile::link(savedDefaults, defaults));
    auto context = MivContext::context();
    context->setMaxHistoryEntries(7);
    ASSERT_TRUE(MivContext::saveContext());
    // Written straight to the target, so the export finds these bytes only by following the link.
    writeFile(savedDefaults, "defaults");

    const auto zip = MivContext::exportSettingsTo(item(m_exports.path()));
    ASSERT_TRUE(zip);
    context->setMaxHistoryEntries(3);
    ASSERT_TRUE(MivContext::saveContext());
    writeFile(savedDefaults, "changed");

    ASSERT_TRUE(MivContext::importSettingsFrom(zip));
    EXPECT_EQ(readFile(savedDefaults), QByteArray("defaults"));
    // symLinkTarget() is empty for an ordinary file, so this fails if the import put a real file
    // in the link's place.
    EXPECT_EQ(QFileInfo(archive).symLinkTarget(), savedArchive);
    EXPECT_EQ(QFileInfo(defaults).symLinkTarget(), savedDefaults);
    MivContext::resetForTesting();
    MivContext::loadContext();
    EXPECT_EQ(MivContext::context()->maxHistoryEntries(), 7);
}

// The first entry is well formed and names an existing file; the second climbs out. In
// "mivo-settings/../../../MIVO/evil" the first ".." cancels "mivo-settings" and the other two go
// two levels above the starting folder. An import that unpacked entry by entry would have
// overwritten "mine" before meeting the bad path, so the whole archive must be refused up front or
// undone.
TEST_F(MivSettingsTransferTest, AHostileArchiveChangesNothing)
{
    writeFile(MivContext::programFolderPath() + QStringLiteral("/mivo-data-demo.plist"), "mine");
    const QString zipPath = m_exports.filePath(QStringLiteral("settings_2024_01_02.zip"));
    int error = 0;
    zip_t* archive = zip_open(plat::Path::toNative(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    for (const char* name : {"mivo-settings/MIVO/mivo-data-demo.plist", "mivo-settings/../../../MIVO/evil"}) {
        // The last argument 0 tells libzip not to free the buffer. It reads the bytes as late as
        // zip_close(), which a string literal outlives.
        zip_source_t* source = zip_source_buffer(archive, "evil", 4, 0);
        ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_RAW), 0);
    }
    // libzip writes the file here, so the import has nothing to open before this call.
    ASSERT_EQ(zip_close(archive), 0);

    plat::Error failure;
    EXPECT_FALSE(MivContext::importSettingsFrom(item(zipPath), &failure));
    EXPECT_EQ(failure.code(), -303) << failure.description().toStdString();
    EXPECT_EQ(programFiles(), (QMap<QString, QByteArray>{{QStringLiteral("mivo-data-demo.plist"), "mine"}}));
    EXPECT_EQ(dataHomeEntries(), m_dataHomeBefore);
}

// The export must come before the mount, which hides the folder's own files. "old" is then in the
// zip and "current" in the mounted folder, so the final content tells whether the import took
// effect.
TEST_F(MivSettingsTransferTest, AFailedMoveKeepsTheOldFolder)
{
    writeFile(MivContext::programFolderPath() + QStringLiteral("/mivo-data-demo.plist"), "old");
    const auto zip = MivContext::exportSettingsTo(item(m_exports.path()));
    ASSERT_TRUE(zip);
    // A folder that is a mount point cannot be renamed away or over.
    mivtest::ScopedTmpfs mount(MivContext::programFolderPath());
    if (!mount.mounted())
        GTEST_SKIP() << mount.whyNot();
    writeFile(MivContext::programFolderPath() + QStringLiteral("/mivo-data-demo.plist"), "current");

    plat::Error failure;
    EXPECT_FALSE(MivContext::importSettingsFrom(zip, &failure));
    EXPECT_FALSE(failure.isNull());
    EXPECT_EQ(programFiles(), (QMap<QString, QByteArray>{{QStringLiteral("mivo-data-demo.plist"), "current"}}));
}

TEST_F(MivSettingsTransferTest, ExportsAreListedNewestFirst)
{
    const QStringList names{QStringLiteral("settings_2023_12_31.zip"), QStringLiteral("notes.zip"),
                            QStringLiteral("settings_2024_01_02.zip"), QStringLiteral("Settings_2024_05_05.zip"),
                            QStringLiteral("settings_2022_01_01.ZIP")};
    const QStringList sorted = MivContext::sortedSettingsExports(names);
    // The prefix must match in case, the extension need not: "Settings_2024_05_05.zip" is dropped
    // and "settings_2022_01_01.ZIP" stays. With year, month and day in that order at fixed width,
    // descending name order is newest first.
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("settings_2024_01_02.zip"), QStringLiteral("settings_2023_12_31.zip"),
                                   QStringLiteral("settings_2022_01_01.ZIP")}));
    EXPECT_EQ(MivContext::settingsExportTitle(sorted.first()), QStringLiteral("2024-01-02"));
    // Unlike the listing, the title strips only a lower-case ".zip", so an upper-case extension
    // stays visible.
    EXPECT_EQ(MivContext::settingsExportTitle(QStringLiteral("settings_2024_01_02.ZIP")), QStringLiteral("2024-01-02.ZIP"));
    EXPECT_EQ(MivContext::settingsExportFileName(QDate(2024, 3, 7)), QStringLiteral("settings_2024_03_07.zip"));
}

} // namespace
