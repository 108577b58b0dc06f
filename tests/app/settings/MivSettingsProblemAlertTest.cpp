#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "app/shell/MivAppDelegate.h"
#include "platform/Path.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The application at start-up with settings files that cannot be used:
// the user is told once, in one alert over the main window.
class MivSettingsProblemAlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivFileDataManager::registerHooks();
        m_archive = MivContext::pathForContextDataFile();
        m_defaults = MivPreferences::pathForDefaultsFile();
        clear();
    }

    void TearDown() override
    {
        m_delegate.reset();
        clear();
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    void clear()
    {
        for (const QString& path : {m_archive, m_defaults}) {
            const QFileInfo info(path);
            for (const QString& name : QDir(info.path()).entryList({info.fileName() + QStringLiteral(".unreadable-*")}))
                QFile::remove(info.path() + u'/' + name);
            if (info.isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        MivPreferences::sharedInstance().resetForTesting();
    }

    // Starts up and turns the loop until the window is set up, so any
    // alert of the start-up has had its turn.
    void launch()
    {
        MivAppDelegate::Options options;
        options.setupLogging = false;
        options.relaunch = [](const QString&, const QStringList&) {};
        m_delegate = std::make_unique<MivAppDelegate>(options);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        bool turned = false;
        // Queued behind the start-up's own turns.
        QMetaObject::invokeMethod(qApp, [&turned] { QMetaObject::invokeMethod(qApp, [&turned] { turned = true; }, Qt::QueuedConnection); },
                                  Qt::QueuedConnection);
        ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    }

    QString m_archive;
    QString m_defaults;
    std::unique_ptr<MivAppDelegate> m_delegate;
};

TEST_F(MivSettingsProblemAlertTest, BrokenSettingsAreToldOnceInOneAlert)
{
    QFile archive(m_archive);
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write("not an archive");
    archive.close();
    ASSERT_TRUE(QDir().mkpath(m_defaults));

    mivtest::PresetAlertResponder responder;
    responder.pressButton(0);
    launch();
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.unused() == 0; }));

    const QList<MivSettingsProblem> problems = MivContext::context()->loadProblems();
    ASSERT_EQ(problems.size(), 2);
    ASSERT_EQ(responder.seen().size(), 1u);
    const auto& seen = responder.seen().front();
    EXPECT_TRUE(seen.windowModal) << "a sheet on the main window";
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
    const QString texts = seen.texts.join(u'\n');
    EXPECT_TRUE(texts.contains(QStringLiteral("Your settings could not be read"))) << texts.toStdString();
    // The archive: named, and where its broken copy is.
    EXPECT_TRUE(texts.contains(m_archive)) << texts.toStdString();
    ASSERT_FALSE(problems[0].keptAt.isEmpty());
    EXPECT_TRUE(texts.contains(problems[0].keptAt)) << texts.toStdString();
    EXPECT_TRUE(QFile::exists(problems[0].keptAt));
    // The defaults: a folder that stays, so nothing of theirs is saved.
    EXPECT_TRUE(texts.contains(m_defaults)) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("nothing will be saved"))) << texts.toStdString();

    // Later turns show nothing more (the responder fails the test on any
    // dialog it has no answer for).
    ASSERT_FALSE(mivtest::waitUntil([&] { return responder.seen().size() > 1; }, std::chrono::milliseconds(200)));
}

TEST_F(MivSettingsProblemAlertTest, SoundSettingsShowNoAlert)
{
    mivtest::PresetAlertResponder responder;
    launch();
    EXPECT_TRUE(MivContext::context()->loadProblems().isEmpty());
    EXPECT_TRUE(responder.seen().empty());
}

} // namespace
