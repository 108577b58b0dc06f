#include "app/shell/MivLaunchArguments.h"
#include "app/shell/MivSingleInstance.h"

#include "platform/Path.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

TEST(MivSingleInstance, ALaterLaunchHandsItsFolderToTheRunningOne)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("instance"));
    // A socket file left behind by a program that ended is taken over.
    {
        QFile stale(socket);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    MivSingleInstance running(socket);
    std::optional<MivLaunchArguments> received;
    ASSERT_TRUE(running.listen([&](const MivLaunchArguments& arguments) { received = arguments; }));

    // A folder whose name is no UTF-8 arrives as the kernel names it.
    const QString folder = dir.path() + QStringLiteral("/") + plat::Path::fromNative(QByteArray("caf\xE9"));
    MivLaunchArguments later;
    later.items = {MivLaunchArguments::Item{folder, QUrl(), folder}};
    std::atomic<int> sent{-1};
    // The later launch is another process in the program; here a thread,
    // since the running side needs this thread's loop to answer.
    std::thread launch([&] { sent = MivSingleInstance::sendToRunning(socket, later) ? 1 : 0; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return received.has_value() && sent.load() >= 0; }));
    launch.join();
    EXPECT_EQ(sent, 1);
    ASSERT_EQ(received->items.size(), 1);
    EXPECT_EQ(plat::Path::toNative(received->items.first().path), plat::Path::toNative(folder));

    // A launch without items still reaches the running program (which
    // brings its window forward).
    received.reset();
    sent = -1;
    std::thread bare([&] { sent = MivSingleInstance::sendToRunning(socket, MivLaunchArguments{}) ? 1 : 0; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return received.has_value() && sent.load() >= 0; }));
    bare.join();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(received->items.isEmpty());
}

TEST(MivSingleInstance, NobodyListeningMeansThisLaunchRuns)
{
    QTemporaryDir dir;
    MivLaunchArguments arguments;
    arguments.items = {MivLaunchArguments::Item{QStringLiteral("/"), QUrl(), QStringLiteral("/")}};
    EXPECT_FALSE(MivSingleInstance::sendToRunning(dir.filePath(QStringLiteral("none")), arguments, 200));
}

// A quitting program that relaunches itself stops taking launches first:
// the new one finds nobody and becomes the receiving program.
TEST(MivSingleInstance, AClosedInstanceLetsTheNextOneListen)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("instance"));
    MivSingleInstance quitting(socket);
    bool handedOver = false;
    ASSERT_TRUE(quitting.listen([&](const MivLaunchArguments&) { handedOver = true; }));
    quitting.close();
    EXPECT_FALSE(QFile::exists(socket));

    MivLaunchArguments arguments;
    arguments.items = {MivLaunchArguments::Item{QStringLiteral("/"), QUrl(), QStringLiteral("/")}};
    EXPECT_FALSE(MivSingleInstance::sendToRunning(socket, arguments, 200));
    MivSingleInstance relaunched(socket);
    EXPECT_TRUE(relaunched.listen([](const MivLaunchArguments&) {}));
    EXPECT_FALSE(handedOver);
}

// One channel per user and display: the runtime folder is the user's, the
// name is the display's.
TEST(MivSingleInstance, TheChannelIsKeyedOnTheDisplay)
{
    struct Key
    {
        const char* wayland;
        const char* x11;
        const char* key;
    };
    for (const Key& k : {Key{"", "", ""}, Key{"", ":96", "x11::96"}, Key{"", ":96.0", "x11::96"},
                         Key{"", "localhost:10.2", "x11:localhost:10"}, Key{"", "/tmp/launch-1:0", "x11:/tmp/launch-1:0"},
                         Key{"wayland-1", ":0", "wayland:wayland-1"}}) {
        SCOPED_TRACE(k.x11);
        EXPECT_EQ(MivSingleInstance::displayKey(QString::fromLatin1(k.wayland), QString::fromLatin1(k.x11)),
                  QString::fromLatin1(k.key));
    }

    const QString runtime = QStringLiteral("/run/user/1000");
    EXPECT_EQ(MivSingleInstance::socketPathFor(runtime, QString()), QStringLiteral("/run/user/1000/MIVO.instance"));
    EXPECT_EQ(MivSingleInstance::socketPathFor(runtime, QStringLiteral("x11::96")),
              QStringLiteral("/run/user/1000/MIVO-x11%3A%3A96.instance"));
    EXPECT_EQ(MivSingleInstance::socketPathFor(runtime, QStringLiteral("wayland:/run/w 1")),
              QStringLiteral("/run/user/1000/MIVO-wayland%3A%2Frun%2Fw%201.instance"));
    EXPECT_NE(MivSingleInstance::socketPathFor(runtime, QStringLiteral("x11::1")),
              MivSingleInstance::socketPathFor(runtime, QStringLiteral("x11::2")));
    // Without a runtime folder the user id keeps users apart.
    EXPECT_TRUE(MivSingleInstance::socketPathFor(QString(), QStringLiteral("x11::96"))
                    .endsWith(QStringLiteral("/MIVO-%1-x11%3A%3A96.instance").arg(::getuid())));
    // A socket address holds 107 bytes: a longer name becomes a digest.
    const QString longKey = QStringLiteral("wayland:") + QString(200, QLatin1Char('w'));
    const QString digestPath = MivSingleInstance::socketPathFor(runtime, longKey);
    EXPECT_LE(plat::Path::toNative(digestPath).size(), 107);
    EXPECT_NE(digestPath, MivSingleInstance::socketPathFor(runtime, longKey + QLatin1Char('x')));
}

// A sanitized program starting while the other tests load every core may
// take far longer than the usual wait; the limit is only there so that a
// hang ends.
constexpr std::chrono::seconds kStartLimit(180);

// The program, started for a display, at the end of the test whatever happened.
//
// The display names no X server, and with no session bus named libdbus
// would start one for it by forking: a child forked while another thread of
// the sanitized program holds the sanitizer's allocator lock hangs before
// it can run anything, and the program waits for it for ever (seen under
// load). The bus named here does not exist, so the program is told at once
// that there is none.
class ProgramOnDisplay
{
public:
    ProgramOnDisplay(const QString& runtime, const QString& display, const QString& folder)
        : m_process(QStringLiteral("/usr/bin/env"),
                    {QStringLiteral("-u"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                     QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("DISPLAY=") + display,
                     QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime + QStringLiteral("/no-bus"),
                     mivtest::mivoExecutable(), folder})
    {
        m_process.setOutputMode(plat::Process::OutputMode::Discard);
    }
    ~ProgramOnDisplay()
    {
        if (m_process.isRunning()) {
            ::kill(m_process.pid(), SIGKILL);
            m_process.waitForExit();
        }
    }
    plat::Process& process() { return m_process; }
    // Quits as the desktop asks a program to.
    bool quit()
    {
        ::kill(m_process.pid(), SIGTERM);
        return m_process.waitForExit(plat::WaitClock::now() + kStartLimit);
    }

private:
    plat::Process m_process;
};

TEST(MivSingleInstance, EachDisplayRunsItsOwnProgram)
{
    const QString runtime = mivtest::TestEnvironment::root() + QStringLiteral("/displays-run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A folder of its own: the test root fills with other tests' files.
    const QString folder = mivtest::TestEnvironment::root() + QStringLiteral("/displays-folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto listening = [&](const char* display) {
        return QFile::exists(MivSingleInstance::socketPathFor(runtime, MivSingleInstance::displayKey({}, QLatin1String(display))));
    };

    ProgramOnDisplay first(runtime, QStringLiteral(":71"), folder);
    ASSERT_TRUE(first.process().start());
    ASSERT_TRUE(mivtest::waitUntil([&] { return listening(":71"); }, kStartLimit));

    // Another launch on the same display hands its folder over and ends. The
    // first program answers from its GUI thread, which may still be building
    // its window.
    ProgramOnDisplay again(runtime, QStringLiteral(":71.0"), folder);
    ASSERT_TRUE(again.process().start());
    ASSERT_TRUE(again.process().waitForExit(plat::WaitClock::now() + kStartLimit));
    EXPECT_EQ(again.process().exitStatus(), 0);

    // A launch on another display stays, with a channel of its own.
    ProgramOnDisplay other(runtime, QStringLiteral(":72"), folder);
    ASSERT_TRUE(other.process().start());
    ASSERT_TRUE(mivtest::waitUntil([&] { return listening(":72") || !other.process().isRunning(); }, kStartLimit));
    EXPECT_TRUE(other.process().isRunning());
    EXPECT_TRUE(first.process().isRunning());

    EXPECT_TRUE(other.quit());
    EXPECT_TRUE(first.quit());
    EXPECT_FALSE(listening(":71"));
}

} // namespace
