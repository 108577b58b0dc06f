/*
 * Tests exporting the settings to Dropbox and importing them again, against a fake service. run()
 * starts a command and waits for its end, while TransferResponder answers the alerts that appear
 * on the way. An import does not apply anything itself: it hands the downloaded zip to the restart
 * handler, which the fixture replaces with one that only records it. Tests take snapshots with
 * settingsFiles() before and after, so an unwanted change to any settings file shows up.
 */
#include "app/dropbox/DropboxTestSupport.h"
#include "app/settings/SettingsTestSupport.h"

#include "FileData/MivFileData.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertResponder.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivSettingsCloudTransfer.h"
#include "platform/Error.h"
#include "support/CapturedLog.h"
#include "support/PresentedErrors.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <zip.h>

#include <algorithm>
#include <deque>

namespace {

using mivtest::DropboxTest;

using mivtest::readFile;
using mivtest::writeFile;

// Every settings file (the program folder's, by relative path, the
// settings archive and the preferences file) with its bytes.
QMap<QString, QByteArray> settingsFiles()
{
    QMap<QString, QByteArray> files;
    const QString root = MivContext::programFolderPath();
    // Hidden files and subfolders are included, so that a change to them is not missed.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts off the root and the slash after it: with root "/d/mivo", "/d/mivo/a.plist" becomes
        // "a.plist". The root must therefore not end in a slash.
        files.insert(path.mid(root.size() + 1), readFile(path));
    }
    // The angle brackets keep these two keys apart from the relative paths, as both files are
    // added by name and not found by the walk.
    files.insert(QStringLiteral("<settings>"), readFile(MivContext::pathForContextDataFile()));
    files.insert(QStringLiteral("<preferences>"), readFile(MivContext::preferencesFilePath()));
    return files;
}

// Answers the transfer's alerts in order: the message after an export with
// OK; the choice of an export by picking a row (or cancelling). Records the
// texts and choices each alert showed.
class TransferResponder final : public MivAlertResponder
{
public:
    // The responder is a global hook, so the destructor has to clear it; otherwise a later alert
    // would call a destroyed object.
    TransferResponder() { install(this); }
    ~TransferResponder() override { install(nullptr); }

    // -1 cancels the choice.
    void chooseRow(int row) { m_rows.push_back(row); }

    // Records the alert's texts at once but leaves the answer for later. An alert with a
    // settingsExportChoice box takes the next queued row; any other is simply answered with OK.
    void dialogShown(QDialog* dialog) override
    {
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        // One string per alert, its non-empty labels joined by '|'.
        shown << texts.join(u'|');
        auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("settingsExportChoice"));
        int row = 0;
        if (choice) {
            QStringList titles;
            for (int i = 0; i < choice->count(); ++i)
                titles << choice->itemText(i);
            choices << titles;
            // With no row queued the choice is cancelled, so an unexpected question cannot start
            // an import.
            row = m_rows.empty() ? -1 : m_rows.front();
            if (!m_rows.empty())
                m_rows.pop_front();
        }
        auto* alert = qobject_cast<MivAlert*>(dialog);
        // Queued so that the click comes from the event loop, after this function has returned.
        // The dialog is the context object, so the call is dropped if the dialog is destroyed
        // first. The values are captured by copy because the locals are gone by then.
        QMetaObject::invokeMethod(
            dialog,
            [alert, choice, row] {
                // A row of -1 leaves the selection alone, and the second button is clicked below.
                if (choice && row >= 0)
                    choice->setCurrentIndex(row);
                // OK is the first button, Cancel the second.
                alert->buttons().at(choice && row < 0 ? 1 : 0)->click();
            },
            Qt::QueuedConnection);
    }

    QStringList shown;
    QList<QStringList> choices;

private:
    // Rows still to be picked, used from the front, one for each choice shown.
    std::deque<int> m_rows;
};

// Gives each test a linked client, no settings files and recorders for alerts, errors and
// restarts.
class MivSettingsCloudTransferTest : public DropboxTest
{
protected:
    void SetUp() override
    {
        DropboxTest::SetUp();
        // Drops the shared context before its files are deleted, so no settings from an earlier
        // test stay in memory.
        MivContext::resetForTesting();
        QDir(MivContext::programFolderPath()).removeRecursively();
        QFile::remove(MivContext::pathForContextDataFile());
        QFile::remove(MivContext::preferencesFilePath());
        // Stands in for the real restart, so a test can check what would be applied and that
        // nothing has been yet.
        MivSettingsCloudTransfer::setRestartHandler([this](const MivFileDataPtr& zip) { m_restarts.append(zip); });
        m_client = linkedClient();
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must be cleared before the fixture goes.
        MivSettingsCloudTransfer::setRestartHandler({});
        MivContext::resetForTesting();
    }

    // Runs a command and waits for its end; the error it showed.
    plat::Error run(void (*command)(const std::shared_ptr<MivDropboxClient>&, MivSettingsCloudTransfer::Done))
    {
        // The command reports its end through the callback, which may come only after events have
        // run, hence the wait. An error that was never set tests as false, so
        // EXPECT_FALSE(run(...)) means the command ended without one.
        bool ended = false;
        plat::Error shown;
        command(m_client, [&](const plat::Error& error) {
            shown = error;
            ended = true;
        });
        EXPECT_TRUE(mivtest::waitUntil([&] { return ended; }));
        return shown;
    }

    // Writes all three kinds of settings file with the flavour in their bytes, so snapshots of two
    // flavours differ in each of them.
    static void writeSettings(const QByteArray& flavour)
    {
        writeFile(MivContext::pathForContextDataFile(), "archive " + flavour);
        // The length is given because the literal starts with a zero byte, at which a C string
        // would end: two bytes, a space, six letters and a space make 10. Such bytes also show
        // that the content is carried as binary and not as text.
        writeFile(MivContext::programFolderPath() + QStringLiteral("/Syntax Definitions/mine.plist"),
                  QByteArray("\x00\xff syntax ", 10) + flavour);
        writeFile(MivContext::preferencesFilePath(), "defaults " + flavour);
    }

    static QString todaysExport() { return MivContext::settingsExportFileName(QDate::currentDate()); }

    std::shared_ptr<MivDropboxClient> m_client;
    QList<MivFileDataPtr> m_restarts;
    // A member, so it is installed before SetUp runs and removed only after TearDown.
    TransferResponder m_responder;
    mivtest::PresentedErrors m_errors;
};

TEST_F(MivSettingsCloudTransferTest, ExportThenImportRoundTripsEverySettingsFile)
{
    writeSettings("exported");
    // What the import at the end has to bring back, byte for byte.
    const auto exported = settingsFiles();

    {
        // The log tells of the export once the upload has succeeded.
        mivtest::CapturedLog log;
        // Counted against a starting value, so that exactly one upload is put down to this export.
        const int uploadsBefore = fake()->requestCount(QStringLiteral("/2/files/upload"));
        EXPECT_FALSE(run(&MivSettingsCloudTransfer::exportSettings));
        EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload")), uploadsBefore + 1);
        EXPECT_EQ(log.count(QStringLiteral("Settings exported to Dropbox as file %1").arg(todaysExport())), 1);
    }
    EXPECT_EQ(m_responder.shown,
              QStringList{QStringLiteral("Settings exported to Dropbox as file %1").arg(todaysExport())});
    EXPECT_EQ(fake()->lastArguments(QStringLiteral("/2/files/upload")).value(QLatin1String("path")).toString(),
              QStringLiteral("/MivoRaruvaduz/") + todaysExport());

    // A second export of the day replaces the first.
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::exportSettings));
    // The file name holds only the date, so a second export on the same day meets the first one's
    // name and has to overwrite it.
    EXPECT_EQ(fake()->lastArguments(QStringLiteral("/2/files/upload")).value(QLatin1String("mode")).toString(),
              QStringLiteral("overwrite"));

    // Older exports and other files in the folder.
    fake()->putFile(QStringLiteral("/MivoRaruvaduz/settings_2020_01_01.zip"), "old");
    // Neither this name, with its capital S, nor notes.zip may be offered; the list checked below
    // has just two entries.
    fake()->putFile(QStringLiteral("/MivoRaruvaduz/Settings_2030_01_01.zip"), "not an export");
    fake()->putFile(QStringLiteral("/MivoRaruvaduz/notes.zip"), "not an export");
    // Without this change the final comparison would pass even if the import restored nothing.
    writeSettings("changed since");
    const auto changed = settingsFiles();

    m_responder.chooseRow(0);
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::importSettings));
    ASSERT_EQ(m_responder.choices.size(), 1);
    // Newest first, so row 0 is today's export. The older file settings_2020_01_01.zip is offered
    // as 2020-01-01.
    EXPECT_EQ(m_responder.choices.first(),
              (QStringList{MivContext::settingsExportTitle(todaysExport()), QStringLiteral("2020-01-01")}));
    EXPECT_TRUE(m_responder.shown.last().contains(QStringLiteral("Which settings you want to be imported ?")));
    ASSERT_EQ(m_restarts.size(), 1);
    // Nothing is applied before the restart.
    EXPECT_EQ(settingsFiles(), changed);

    // Does the step that follows a restart. The files must then equal the exported snapshot, so a
    // leftover from the changed settings would fail too.
    ASSERT_TRUE(MivContext::importSettingsFrom(m_restarts.first()));
    EXPECT_EQ(settingsFiles(), exported);
    EXPECT_EQ(m_errors.count(), 0);
}

TEST_F(MivSettingsCloudTransferTest, ADamagedExportChangesNothingAndSaysSo)
{
    // A zip that holds something else than an export.
    QTemporaryDir scratch;
    // A valid archive, but without any of the entries an export has, so it can only be refused for
    // its content.
    const QString otherZip = scratch.filePath(QStringLiteral("other.zip"));
    int error = 0;
    zip_t* archive = zip_open(otherZip.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    // The final 0 tells libzip not to free the buffer, which is a string literal here.
    zip_source_t* source = zip_source_buffer(archive, "text", 4, 0);
    ASSERT_GE(zip_file_add(archive, "photos/a.txt", source, ZIP_FL_ENC_RAW), 0);
    // libzip writes the file only on closing, so this must succeed before the bytes are read for
    // the cases below.
    ASSERT_EQ(zip_close(archive), 0);

    // The first case starts like a zip but has no archive behind it; the second opens well and
    // fails on what it holds.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not a zip", QByteArray("PK\x03\x04 but nothing more")},
        {"a zip of something else", readFile(otherZip)},
    };
    writeSettings("current");
    const auto current = settingsFiles();
    for (const auto& c : cases) {
        // Each case starts from an empty service, so the one file put there is row 0. The client
        // is linked again after the reset.
        fake()->reset();
        m_client = linkedClient();
        fake()->putFile(QStringLiteral("/MivoRaruvaduz/settings_2024_01_02.zip"), c.bytes);
        m_responder.chooseRow(0);
        const plat::Error shown = run(&MivSettingsCloudTransfer::importSettings);
        EXPECT_TRUE(shown) << c.name;
        EXPECT_TRUE(shown.localizedDescription().contains(QStringLiteral("damaged"))) << c.name;
        // The damage must be found before the restart handler is called, not after it.
        EXPECT_TRUE(m_restarts.isEmpty()) << c.name;
        EXPECT_EQ(settingsFiles(), current) << c.name;
    }
    // One error shown for each of the two cases.
    EXPECT_EQ(m_errors.count(), 2);
}

TEST_F(MivSettingsCloudTransferTest, AFailedUploadOrDownloadKeepsTheSettingsAndSaysWhy)
{
    writeSettings("current");
    const auto current = settingsFiles();

    // Makes the upload fail, so the export must report an error in both the log and its result,
    // and show no success message.
    fake()->addFault(QStringLiteral("/2/files/upload"), QStringLiteral("500"), 10);
    mivtest::CapturedLog log;
    const plat::Error upload = run(&MivSettingsCloudTransfer::exportSettings);
    ASSERT_TRUE(upload);
    EXPECT_EQ(log.count(QStringLiteral("Settings exported to Dropbox")), 0) << "no export is told";
    const QStringList errors = log.textsAtLeast(plat::LogLevel::Error);
    EXPECT_TRUE(std::any_of(errors.cbegin(), errors.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Settings were not exported to Dropbox: "));
    })) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(upload.localizedDescription().startsWith(QStringLiteral("Settings were not exported to Dropbox: ")))
        << upload.localizedDescription().toStdString();
    EXPECT_TRUE(m_responder.shown.isEmpty()) << "no success message";
    EXPECT_EQ(settingsFiles(), current);

    fake()->putFile(QStringLiteral("/MivoRaruvaduz/settings_2024_01_02.zip"), "bytes");
    // Only the download is made to fail; listing still works, so the choice appears and row 0 is
    // picked before the error.
    fake()->addFault(QStringLiteral("/2/files/download"), QStringLiteral("cut"));
    m_responder.chooseRow(0);
    const plat::Error download = run(&MivSettingsCloudTransfer::importSettings);
    ASSERT_TRUE(download);
    // The message names the chosen file, so the user knows which export could not be fetched.
    EXPECT_TRUE(download.localizedDescription().startsWith(
        QStringLiteral("The exported settings settings_2024_01_02.zip were not downloaded: ")))
        << download.localizedDescription().toStdString();
    EXPECT_TRUE(m_restarts.isEmpty());
    EXPECT_EQ(settingsFiles(), current);
    // One for the failed upload and one for the failed download.
    EXPECT_EQ(m_errors.count(), 2);
}

TEST_F(MivSettingsCloudTransferTest, CancellingOrHavingNothingToChooseChangesNothing)
{
    // No folder of exports yet: nothing to choose, nothing said.
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::importSettings));
    EXPECT_TRUE(m_responder.shown.isEmpty());

    fake()->putFile(QStringLiteral("/MivoRaruvaduz/settings_2024_01_02.zip"), "bytes");
    m_responder.chooseRow(-1);
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::importSettings));
    // The choice was shown once and cancelled; with no download requested, cancelling stops the
    // import before any file is fetched.
    EXPECT_EQ(m_responder.choices.size(), 1);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/download")), 0);
    EXPECT_TRUE(m_restarts.isEmpty());

    // Without a link neither command asks the service.
    (void)m_client->forget();
    // Read after the link is forgotten, because the imports above may already have listed the
    // folder; only requests from here on would change it.
    const int requests = fake()->requestCount(QStringLiteral("/2/files/list_folder"));
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::importSettings));
    EXPECT_FALSE(run(&MivSettingsCloudTransfer::exportSettings));
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder")), requests);
    // The service is not reset in this test, so zero holds for its whole length.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload")), 0);
    // Cancelling, an empty choice and a missing link all end without an error being shown.
    EXPECT_EQ(m_errors.count(), 0);
}

} // namespace
