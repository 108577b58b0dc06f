#include "app/settings/MivContext.h"
#include "app/shell/MivSingleInstance.h"

#include "platform/ObjectArchive.h"
#include "platform/Process.h"
#include "support/FtpTestServer.h"
#include "support/TestPaths.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

// A sanitized program starting while the other tests load every core may
// take far longer than the usual wait; the limit is only there so that a
// hang ends.
constexpr std::chrono::seconds kLimit(180);

// The program, started on a real X display with a home of its own, so its
// settings file is its own to check.
class MivDisplayLossTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* folder : {"home", "config", "data", "state", "cache", "folder"})
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QLatin1String(folder))));
        ASSERT_TRUE(QDir().mkpath(runtime()));
        ASSERT_TRUE(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The settings file of the program, where its configuration folder is ours.
        m_settingsFile = m_dir.filePath(
            QStringLiteral("config/")
            + QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).relativeFilePath(MivContext::pathForContextDataFile()));
    }

    QString runtime() const { return m_dir.filePath(QStringLiteral("run")); }
    QString folder() const { return m_dir.filePath(QStringLiteral("folder")); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    std::unique_ptr<mivtest::VirtualDisplay> startDisplay()
    {
        QString why;
        auto display = mivtest::VirtualDisplay::start(m_dir.path(), &why);
        EXPECT_TRUE(display) << why.toStdString();
        return display;
    }

    // The display names a real X server here. With no session bus named
    // libdbus would fork to start one for it, and the fork of a sanitized
    // program can hang under load; the bus named does not exist.
    std::unique_ptr<plat::Process> startProgram(const QString& display, const QStringList& items)
    {
        QStringList arguments{QStringLiteral("-u"),
                              QStringLiteral("WAYLAND_DISPLAY"),
                              QStringLiteral("QT_QPA_PLATFORM=xcb"),
                              QStringLiteral("DISPLAY=") + display,
                              QStringLiteral("HOME=") + path(QStringLiteral("home")),
                              QStringLiteral("XDG_CONFIG_HOME=") + path(QStringLiteral("config")),
                              QStringLiteral("XDG_DATA_HOME=") + path(QStringLiteral("data")),
                              QStringLiteral("XDG_STATE_HOME=") + path(QStringLiteral("state")),
                              QStringLiteral("XDG_CACHE_HOME=") + path(QStringLiteral("cache")),
                              QStringLiteral("XDG_RUNTIME_DIR=") + runtime(),
                              QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime()
                                  + QStringLiteral("/no-bus"),
                              // The program ends without joining the workers
                              // still listing, by design, which ThreadSanitizer
                              // would report as a leak.
                              QStringLiteral("TSAN_OPTIONS=%1:report_thread_leaks=0")
                                  .arg(QString::fromLocal8Bit(qgetenv("TSAN_OPTIONS")))};
        arguments << mivtest::mivoExecutable() << items;
        auto program = std::make_unique<plat::Process>(QStringLiteral("/usr/bin/env"), arguments);
        program->setOutputMode(plat::Process::OutputMode::Separate);
        EXPECT_TRUE(program->start());
        return program;
    }

    // Whether the program on the display takes launches: its window is made.
    bool listening(const QString& display) const
    {
        return QFile::exists(MivSingleInstance::socketPathFor(runtime(), MivSingleInstance::displayKey({}, display)));
    }

    // The settings file is there and reads as a settings archive.
    void expectSettingsWhole() const
    {
        plat::Error error;
        const std::optional<QByteArray> bytes = plat::ObjectArchive::readBytes(m_settingsFile, &error);
        ASSERT_TRUE(bytes.has_value()) << m_settingsFile.toStdString() << ": " << error.description().toStdString();
        EXPECT_TRUE(plat::ObjectArchive::fromXml(*bytes, &error).has_value()) << error.description().toStdString();
    }

    // Starts the program on the items with settings a session before wrote,
    // takes its display away once its window is made and `busy` holds, and
    // expects a clean end with the settings still there to read.
    void endByDisplayLoss(const QStringList& items, const std::function<bool()>& busy)
    {
        const auto settings = MivContext::create();
        settings->initContext();
        plat::Error error;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_settingsFile).path()));
        ASSERT_TRUE(plat::ObjectArchive::writeFile(m_settingsFile, settings->encodeWithCoder(), &error))
            << error.description().toStdString();

        const auto display = startDisplay();
        ASSERT_TRUE(display);
        const auto program = startProgram(display->name(), items);
        ASSERT_TRUE(mivtest::waitUntil([&] { return (listening(display->name()) && busy()) || !program->isRunning(); },
                                       kLimit));
        ASSERT_TRUE(program->isRunning()) << program->readAllError().constData();
        display->kill();
        expectEndedWithError(*program);
        // Written whole or not at all.
        expectSettingsWhole();
    }

    // Ended by its own exit with status 1: no crash signal, and no report of
    // the checking build (which would end it with SIGABRT and say so).
    static void expectEndedWithError(plat::Process& program)
    {
        ASSERT_TRUE(program.waitForExit(plat::WaitClock::now() + kLimit)) << "the program hangs";
        const QByteArray errors = program.readAllError();
        EXPECT_EQ(program.terminationReason(), plat::Process::TerminationReason::Exit)
            << "signal " << program.exitStatus() << "\n"
            << errors.constData();
        EXPECT_EQ(program.exitStatus(), 1) << errors.constData();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
        EXPECT_FALSE(errors.contains("runtime error")) << errors.constData();
    }

private:
    QTemporaryDir m_dir;
    QString m_settingsFile;
};

TEST_F(MivDisplayLossTest, AnIdleProgramEndsCleanlyWhenItsDisplayGoes)
{
    endByDisplayLoss({folder()}, [] { return true; });
}

// Listings keep the workers busy while the display goes.
TEST_F(MivDisplayLossTest, AProgramListingAServersFolderEndsCleanlyWhenItsDisplayGoes)
{
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(path(QStringLiteral("ftp")), {}, &why);
    ASSERT_TRUE(server) << why.toStdString();
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(QFile(server->root() + QStringLiteral("/file%1.txt").arg(i)).open(QIODevice::WriteOnly));
    const QString serverFolder =
        server->url(QStringLiteral("ftp"), server->user(), server->password()).toString(QUrl::FullyEncoded);
    endByDisplayLoss({serverFolder, folder()}, [&] {
        return server->countInLog(QStringLiteral("MLSD")) + server->countInLog(QStringLiteral("LIST")) > 0;
    });
}

TEST_F(MivDisplayLossTest, AProgramListingALargeFolderEndsCleanlyWhenItsDisplayGoes)
{
    const QString large = path(QStringLiteral("large"));
    ASSERT_TRUE(QDir().mkpath(large));
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(QFile(large + QStringLiteral("/file%1.txt").arg(i)).open(QIODevice::WriteOnly));
    endByDisplayLoss({large, large}, [] { return true; });
}

// Qt gives up with an abort when it cannot reach the display; the program
// ends with an error instead, as when the display goes later.
TEST_F(MivDisplayLossTest, ADisplayGoneBeforeTheStartEndsTheProgramWithAnError)
{
    const auto display = startDisplay();
    ASSERT_TRUE(display);
    display->kill();
    const auto program = startProgram(display->name(), {folder()});
    expectEndedWithError(*program);
}

} // namespace
