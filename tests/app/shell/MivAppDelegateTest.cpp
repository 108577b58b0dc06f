#include "app/shell/MivAppDelegate.h"

#include "FileData/MivAuthDataObject.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "FileData/NetFileData/MivServerCalls.h"
#include "app/menu/MivMainMenu.h"
#include "app/panel/MivFilesViewController.h"
#include "app/preferences/IMivPreferencePane.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "app/shell/MivLaunchArguments.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/NotificationBus.h"
#include "platform/NotificationToken.h"
#include "platform/SerialQueue.h"
#include "support/CapturedLog.h"
#include "support/FtpTestServer.h"
#include "support/ManualTimerSource.h"
#include "support/RefusingPort.h"
#include "support/RerunAsNobody.h"
#include "support/ScriptedServiceDiscovery.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Records what the application asks of a side; tabs and panels arrive later.
class RecordingSide : public MivFilesTabViewController
{
public:
    explicit RecordingSide(QStringList* calls, QWidget* parent) : MivFilesTabViewController(parent), m_calls(calls) {}

    TabItemPtr openTabForData(const MivFileDataPtr& data, const QString& context, int index, bool sync,
                              TabCompletion) override
    {
        *m_calls << QStringLiteral("%1 open %2 at %3%4")
                        .arg(identifier(), data ? data->pathKey() : QStringLiteral("(no folder)"))
                        .arg(index)
                        .arg(sync ? QStringLiteral(" sync") : QString());
        return nullptr;
    }
    MivFilesViewController* changeFilesPanelForData(const MivFileDataPtr& data, const TabItemPtr&,
                                                    const QString& selection,
                                                    const std::optional<QVariantMap>&) override
    {
        *m_calls << QStringLiteral("%1 show %2 selecting %3").arg(identifier(), data->pathKey(), selection);
        return nullptr;
    }
    void saveState() override
    {
        *m_calls << identifier() + QStringLiteral(" saveState");
        MivFilesTabViewController::saveState();
    }
    void shutdown() override { *m_calls << identifier() + QStringLiteral(" shutdown"); }

private:
    QStringList* m_calls;
};

class AppDelegate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        // As the program's main does before start-up: items find their parents.
        MivFileDataManager::registerHooks();
        QFile::remove(MivContext::pathForContextDataFile());
        m_log.emplace();
    }

    void TearDown() override
    {
        m_delegate.reset();
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    void launch()
    {
        MivAppDelegate::Options options;
        options.setupLogging = false;
        options.sideFactory = [this](QWidget* parent) { return new RecordingSide(&calls, parent); };
        options.relaunch = [this](const QString& program, const QStringList& arguments) {
            relaunches << (QStringList{program} + arguments);
        };
        options.dnsSdManager = bonjour;
        m_delegate = std::make_unique<MivAppDelegate>(options);
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(mivtest::waitUntil([this] { return indexOf(QStringLiteral("Request focus to active panel")) >= 0; }));
    }

    qsizetype indexOf(const QString& start)
    {
        const QStringList lines = m_log->texts();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(start))
                return i;
        }
        return -1;
    }

    MivAppDelegate& delegate() { return *m_delegate; }

    // Made in SetUp, after the reset, so only this start-up's lines count.
    std::optional<mivtest::CapturedLog> m_log;
    QStringList calls;
    // Each relaunch asked for: the program, then its arguments.
    QList<QStringList> relaunches;
    // The service browser the program starts, none unless a test gives one.
    std::shared_ptr<MivDnsSdManager> bonjour;
    std::unique_ptr<MivAppDelegate> m_delegate;
};

TEST_F(AppDelegate, StartsUpInOrder)
{
    launch();
    const QStringList order{
        "-------------------> APP START <-------------------------",
        "Loading context from file",
        "MAIN WINDOW CONTROLLER: <MivWinController",
        "FILE OPERATION SET TO: <MivWinController",
        "SERVICE CONSUMER: nothing to register",
        "-----------> applicationWillFinishLaunching - DONE <---------------------",
        "SHOW MAIN WINDOW: <MivWinController",
        "MAIN WINDOW SHOWED: <MivWinController",
        "--------------> applicationDidFinishLaunching - done <-----------------------",
        "SETUP MAIN WINDOW: <MivWinController",
        "Request focus to active panel in window",
    };
    qsizetype previous = -1;
    for (const QString& line : order) {
        const qsizetype at = indexOf(line);
        EXPECT_GT(at, previous) << line.toStdString();
        previous = at;
    }

    MivWinController* controller = delegate().mainWinController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->window()->windowTitle().startsWith(QStringLiteral("MIVO Zedarirov - Version ")));
    // On X11 and Wayland Qt adds the application's display name to every
    // title that does not end with it, once one is set: the program sets
    // none, so the title names it once and dialog titles stay short.
    const QString testName = QCoreApplication::applicationName();
    const QString testVersion = QCoreApplication::applicationVersion();
    const QString testDesktopFile = QGuiApplication::desktopFileName();
    MivApplication::applyIdentity();
    const bool displayNameSet = QGuiApplication::applicationDisplayName() != QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(testName);
    QCoreApplication::setApplicationVersion(testVersion);
    QGuiApplication::setDesktopFileName(testDesktopFile);
    const QString title = controller->window()->windowTitle();
    const QString shown = displayNameSet && !title.endsWith(QGuiApplication::applicationDisplayName())
                              ? title + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName()
                              : title;
    EXPECT_EQ(shown.count(MivApplication::displayName()), 1) << shown.toStdString();
    EXPECT_EQ(MivApplication::mainWindow(), controller->window());
    EXPECT_EQ(controller->leftController()->identifier(), QStringLiteral("left"));
    EXPECT_EQ(controller->rightController()->identifier(), QStringLiteral("right"));
    EXPECT_EQ(MivContext::context()->fileOperationContext().get(), controller);
    // The sides own their saved state's entries.
    EXPECT_EQ(controller->leftController()->entry(), MivContext::context()->left());
    EXPECT_EQ(controller->rightController()->entry(), MivContext::context()->right());
}

TEST_F(AppDelegate, ItemsHandedInOpenInANewFirstTabOfTheActiveSide)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"one.txt", "two.txt"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString one = QDir(folder).filePath(QStringLiteral("one.txt"));
    const QString two = QDir(folder).filePath(QStringLiteral("two.txt"));
    launch();

    struct Case
    {
        const char* what;
        std::function<void()> hand;
        QStringList expected;
    };
    const Case cases[] = {
        {"a folder", [&] { EXPECT_TRUE(delegate().openFile(folder)); }, {"left open " + folder + " at 0 sync"}},
        {"a file",
         [&] { EXPECT_TRUE(delegate().openFile(one)); },
         {"left open " + folder + " at 0 sync", "left show " + folder + " selecting " + one}},
        {"several files",
         [&] { delegate().openFiles({two, one}); },
         {"left open " + folder + " at 0 sync", "left show " + folder + " selecting " + two}},
        {"a URL", [&] { delegate().openURLs({QUrl::fromLocalFile(folder)}); }, {"left open " + folder + " at 0 sync"}},
        {"a folder from the services", [&] {
             delegate().openForFiles(MivFileDataManager::makeInstancesForPaths({folder}, true));
         },
         {"left open " + dir.path() + " at 0 sync", "left show " + dir.path() + " selecting " + folder}},
        {"a root to select", [&] { delegate().openForFiles(MivFileDataManager::makeInstancesForPaths({"/"}, true)); },
         {}},
        {"nothing", [&] { delegate().openForFiles({}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        c.hand();
        // Paths are looked at on a worker and open on the GUI thread.
        EXPECT_TRUE(mivtest::waitUntil([&] { return calls.size() >= c.expected.size(); }));
        EXPECT_EQ(calls, c.expected);
    }
}

// A path handed in that cannot be opened is named, as handed in, in one
// alert and gives no tab; the paths beside it still open, in order.
TEST_F(AppDelegate, APathThatCannotBeOpenedGetsOneAlertNamingIt)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = dir.filePath(QStringLiteral("gone/inner"));
    std::vector<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented.push_back(error); });
    launch();
    calls.clear();

    delegate().openFiles({missing, folder});
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{"left open " + folder + " at 0 sync"});
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().code(), 260);
    EXPECT_TRUE(presented.front().localizedDescription().startsWith(missing + QStringLiteral(":")))
        << presented.front().localizedDescription().toStdString();

    // Alone, it opens nothing at all.
    calls.clear();
    presented.clear();
    EXPECT_TRUE(delegate().openFile(missing));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !presented.empty(); }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char('\n')).toStdString();
    MivErrorPresenter::setPresentationHandler({});
}

TEST_F(AppDelegate, ItemsGoToTheSideThatWasActiveAtTheLastQuit)
{
    MivContext::loadContext();
    MivContext::context()->setDictObject(qint64(0), MivWinController::kActiveLeftSideKey);
    ASSERT_TRUE(MivContext::saveContext());
    MivContext::resetForTesting();
    launch();
    EXPECT_EQ(delegate().mainWinController()->activeTabPanel(), delegate().mainWinController()->rightController());
    calls.clear();
    delegate().openFile(QDir::tempPath());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty(); }));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.first().startsWith(QStringLiteral("right open ")));
}

// Two items are LEFT and RIGHT, each in its side; the order of the channel
// is kept. An address the factory cannot make an item of (one that does not
// parse) is named in an alert, as a missing path is.
TEST_F(AppDelegate, LeftAndRightOpenInTheirSides)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(a));
    ASSERT_TRUE(QDir().mkpath(b));
    std::vector<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented.push_back(error); });
    launch();

    const MivLaunchArguments both = MivLaunchArguments::parse({a, b}, QStringLiteral("/"));
    calls.clear();
    delegate().openLaunchItems(both);
    ASSERT_TRUE(mivtest::waitUntil([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls, (QStringList{"left open " + a + " at 0 sync", "right open " + b + " at 0 sync"}));

    // One item goes to the active side, whichever it is.
    calls.clear();
    delegate().openLaunchItems(MivLaunchArguments::parse({b}, QStringLiteral("/")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{"left open " + b + " at 0 sync"});

    calls.clear();
    delegate().openLaunchItems(MivLaunchArguments::parse({"sftp://[::1/x", a}, QStringLiteral("/")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty() && !presented.empty(); }));
    EXPECT_EQ(calls, QStringList{"right open " + a + " at 0 sync"});
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(presented.front().localizedDescription().contains(QStringLiteral("sftp://[::1/x")))
        << presented.front().localizedDescription().toStdString();
    MivErrorPresenter::setPresentationHandler({});
}

// Items of the launch that started the program arrive before the window has
// chosen its active side; they wait for it instead of going to whichever side
// answers first.
TEST_F(AppDelegate, ItemsOfTheFirstLaunchWaitForTheActiveSide)
{
    QTemporaryDir dir;
    MivAppDelegate::Options options;
    options.setupLogging = false;
    options.sideFactory = [this](QWidget* parent) { return new RecordingSide(&calls, parent); };
    m_delegate = std::make_unique<MivAppDelegate>(options);
    m_delegate->applicationWillFinishLaunching();
    calls.clear();
    delegate().openFile(dir.path());
    // The item is looked at on the launch queue meanwhile.
    bool turned = false;
    QTimer::singleShot(50, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char('\n')).toStdString();

    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !calls.isEmpty(); }));
    // No side was saved as active: the left one is.
    EXPECT_EQ(calls, QStringList{"left open " + dir.path() + " at 0 sync"});
    EXPECT_GE(indexOf(QStringLiteral("Request focus to active panel")), 0);
}

// With the real sides: the tab a launch opens is the one the side shows,
// at start-up (the side is still loading) and in the running program.
TEST_F(AppDelegate, ALaunchedFolderBecomesTheSelectedTab)
{
    QTemporaryDir dir;
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(name))));
    const auto folder = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto shows = [](MivFilesTabViewController* side, const QString& path) {
        MivFilesViewController* panel = side->activePanel();
        const MivFileDataPtr shown = panel ? panel->context() : nullptr;
        return shown && shown->pathKey() == path && panel == side->selectedTabViewItem()->panel().get();
    };

    MivAppDelegate::Options options;
    options.setupLogging = false;
    m_delegate = std::make_unique<MivAppDelegate>(options);
    m_delegate->applicationWillFinishLaunching();
    // As the program's main does: the launch's items, then the window.
    delegate().openLaunchItems(MivLaunchArguments::parse({folder("A"), folder("B")}, QStringLiteral("/")));
    m_delegate->applicationDidFinishLaunching();
    MivWinController* window = delegate().mainWinController();
    MivFilesTabViewController* left = window->leftController();
    MivFilesTabViewController* right = window->rightController();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shows(left, folder("A")) && shows(right, folder("B")); }));
    EXPECT_EQ(left->numberOfTabs(), 2);
    EXPECT_EQ(right->numberOfTabs(), 2);
    // Neither RIGHT nor the side that ends loading last takes the focus
    // from the active side (the left one: none was saved).
    ASSERT_TRUE(mivtest::waitUntil([&] { return left->entry()->loaded() && right->entry()->loaded(); }));
    bool turned = false;
    QTimer::singleShot(50, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    EXPECT_EQ(window->activeTabPanel(), left);

    // Handed to the running program: the active side's new first tab shows
    // it, again and again.
    MivFilesTabViewController* active = window->activeTabPanel();
    MivFilesTabViewController* other = active == left ? right : left;
    const QString otherShows = other == left ? folder("A") : folder("B");
    for (const char* name : {"C", "D"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(delegate().openFile(folder(name)));
        ASSERT_TRUE(mivtest::waitUntil([&] { return shows(active, folder(name)); }));
        EXPECT_EQ(active->indexOfTab(active->selectedTabViewItem()), 0);
        EXPECT_TRUE(shows(other, otherShows));
    }
    // The window goes before its folders do.
    m_delegate.reset();
}

// The password in a launched address is the one the folder is listed
// with: the tab does not make its folder again from the saved location,
// which keeps no password, while the server is still answering.
TEST_F(AppDelegate, ALaunchedServerAddressIsListedWithItsOwnPassword)
{
    QTemporaryDir dir;
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(dir.filePath(QStringLiteral("ftp")), {}, &why);
    ASSERT_TRUE(server) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/pub/inner")));
    const QString folder = QStringLiteral("ftp://tester@127.0.0.1:%1/pub/").arg(server->port());
    const QString typed = QStringLiteral("ftp://tester:secret@127.0.0.1:%1/pub/").arg(server->port());

    MivAppDelegate::Options options;
    options.setupLogging = false;
    m_delegate = std::make_unique<MivAppDelegate>(options);
    m_delegate->applicationWillFinishLaunching();
    // Held by the hook, which a worker may still reach after a failed
    // assertion has left this frame.
    const auto asked = std::make_shared<std::atomic<int>>(0);
    MivContext::setAuthenticateDialog([asked](const std::shared_ptr<MivAuthDataObject>&, bool) {
        asked->fetch_add(1);
        return std::shared_ptr<MivAuthDataObject>();
    });
    delegate().openLaunchItems(MivLaunchArguments::parse({typed}, QStringLiteral("/")));
    m_delegate->applicationDidFinishLaunching();
    MivFilesTabViewController* left = delegate().mainWinController()->leftController();
    const auto listsInner = [&] {
        MivFilesViewController* panel = left->activePanel();
        const MivFileDataPtr shown = panel ? panel->context() : nullptr;
        if (!shown || shown->pathKey() != folder)
            return false;
        const QList<MivFileDataPtr> rows = panel->files();
        return std::any_of(rows.cbegin(), rows.cend(),
                           [](const MivFileDataPtr& row) { return row && row->name() == QStringLiteral("inner"); });
    };
    ASSERT_TRUE(mivtest::waitUntil(listsInner)) << server->logText().toStdString();
    ASSERT_TRUE(mivtest::waitUntil([&] { return left->entry()->loaded(); }));
    // Whatever the side queued to resolve has run, and whatever it then
    // asked the panel to list has ended.
    auto resolved = std::make_shared<std::atomic<bool>>(false);
    left->loadQueue()->async([resolved] { resolved->store(true); });
    ASSERT_TRUE(mivtest::waitUntil([&] { return resolved->load(); }));
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !left->activePanel()->tmpContext(); }));
    EXPECT_TRUE(listsInner());
    EXPECT_EQ(asked->load(), 0);
    EXPECT_EQ(server->logText().count(QStringLiteral("failed login")), 0) << server->logText().toStdString();
    m_delegate.reset();
}

// A server file's address on the command line opens its folder with the
// file selected, as a local file's path does: no alert, no empty tab.
TEST_F(AppDelegate, ALaunchedServerFileOpensItsFolderWithTheFileSelected)
{
    QTemporaryDir dir;
    QString why;
    const auto server = mivtest::FtpTestServer::startPyftpdlib(dir.filePath(QStringLiteral("ftp")), {}, &why);
    ASSERT_TRUE(server) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(server->root() + QStringLiteral("/pub/inner")));
    {
        QFile file(server->root() + QStringLiteral("/pub/notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("notes"), 5);
    }
    const QString typed = QStringLiteral("ftp://tester:secret@127.0.0.1:%1/pub/notes.txt").arg(server->port());
    std::vector<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented.push_back(error); });
    const auto noAlerts = qScopeGuard([] { MivErrorPresenter::setPresentationHandler({}); });

    const int serverCallsOnGuiThread = MivServerCalls::madeOnGuiThread();

    MivAppDelegate::Options options;
    options.setupLogging = false;
    m_delegate = std::make_unique<MivAppDelegate>(options);
    m_delegate->applicationWillFinishLaunching();
    delegate().openLaunchItems(MivLaunchArguments::parse({typed}, QStringLiteral("/")));
    m_delegate->applicationDidFinishLaunching();
    MivFilesTabViewController* left = delegate().mainWinController()->leftController();
    const auto selectsNotes = [&] {
        MivFilesViewController* panel = left->activePanel();
        const MivFileDataPtr shown = panel ? panel->context() : nullptr;
        const MivFileDataPtr focused = panel ? panel->selectedFile() : nullptr;
        return shown && shown->pathKey().endsWith(QStringLiteral("/pub/")) && focused
               && focused->name() == QStringLiteral("notes.txt");
    };
    EXPECT_TRUE(mivtest::waitUntil(selectsNotes, std::chrono::seconds(20)))
        << (left->activePanel() && left->activePanel()->context()
                ? left->activePanel()->context()->pathKey().toStdString()
                : std::string("(nothing shown)"));
    EXPECT_TRUE(presented.empty()) << presented.front().description().toStdString();
    // The folder was listed and the file looked at on workers only.
    EXPECT_EQ(MivServerCalls::madeOnGuiThread(), serverCallsOnGuiThread);

    // A name the server does not have is one alert naming the address.
    presented.clear();
    const QString missing = QStringLiteral("ftp://tester:secret@127.0.0.1:%1/pub/gone.txt").arg(server->port());
    delegate().openLaunchItems(MivLaunchArguments::parse({missing}, QStringLiteral("/")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !presented.empty(); }, std::chrono::seconds(20)));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().localizedDescription(),
              QStringLiteral("ftp://tester@127.0.0.1:%1/pub/gone.txt: The folder cannot be opened: 550 No such file "
                             "or directory.")
                  .arg(server->port()));
    EXPECT_TRUE(selectsNotes());
    m_delegate.reset();
}

// An address handed to the running program whose server cannot be reached:
// one alert, and it names the host and the port, and why.
TEST_F(AppDelegate, AnUnreachableServerIsNamedInTheAlert)
{
    const mivtest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const int port = refusing.port();

    std::vector<plat::Error> presented;
    MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) { presented.push_back(error); });
    const auto noAlerts = qScopeGuard([] { MivErrorPresenter::setPresentationHandler({}); });
    launch();
    calls.clear();
    delegate().openLaunchItems(
        MivLaunchArguments::parse({QStringLiteral("sftp://root@127.0.0.1:%1/x").arg(port)}, QStringLiteral("/")));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !presented.empty(); }, std::chrono::seconds(20)));
    // Anything else would have come with it.
    bool turned = false;
    QTimer::singleShot(100, [&] { turned = true; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return turned; }));
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented.front().localizedDescription(),
              QStringLiteral("Cannot connect to host 127.0.0.1 port %1: Connection refused").arg(port));
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AppDelegate, QuittingSavesTheWindowAndWritesTheArchive)
{
    launch();
    const QString archive = MivContext::pathForContextDataFile();
    QFile::remove(archive);
    delegate().mainWinController()->setCommandLineHistory({QStringLiteral("ls -l"), QStringLiteral("make")});
    calls.clear();

    delegate().applicationWillTerminate();
    EXPECT_EQ(calls, (QStringList{"left saveState", "right saveState", "left shutdown", "right shutdown"}));
    ASSERT_TRUE(QFile::exists(archive));
    EXPECT_TRUE(relaunches.isEmpty()) << "no import chosen, no relaunch";

    // What was written is what the next start reads.
    MivContext::resetForTesting();
    MivContext::loadContext();
    const QVariantMap store = MivContext::context()->dict();
    EXPECT_EQ(store.value(QStringLiteral("ActiveLeftSide")).toLongLong(), 1);
    EXPECT_EQ(store.value(QStringLiteral("command_line_field.history")).toStringList(),
              (QStringList{"ls -l", "make"}));
    EXPECT_FALSE(store.contains(QStringLiteral("command_line_field_history")));
    EXPECT_FALSE(MivContext::context()->isFullScreen());
}

TEST_F(AppDelegate, BrowsesTheNetworkFromStartUpUntilQuit)
{
    mivtest::ManualTimerSource timers;
    const auto discovery = std::make_shared<mivtest::ScriptedServiceDiscovery>();
    bonjour = MivDnsSdManager::create(discovery, &timers);
    launch();
    EXPECT_TRUE(mivtest::waitUntil([&] {
        bonjour->flush();
        return !discovery->searches().isEmpty();
    }));
    EXPECT_EQ(discovery->searches(), QStringList{QString::fromLatin1(IMivServiceDiscovery::kServiceTypesQuery)});

    const QString archive = MivContext::pathForContextDataFile();
    QFile::remove(archive);
    delegate().applicationWillTerminate();
    bonjour->flush();
    EXPECT_TRUE(discovery->searches().isEmpty());
    EXPECT_TRUE(QFile::exists(archive));
}

TEST_F(AppDelegate, AppearanceChangesArePosted)
{
    launch();
    int posted = 0;
    plat::NotificationToken token =
        plat::NotificationBus::defaultBus().observe(MivAppDelegate::kEffectiveAppearanceChangedNotification,
                                                    &delegate(), [&](const plat::Notification&) { ++posted; });
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(palette);
    QApplication::setPalette(previous);
    ASSERT_TRUE(mivtest::waitUntil([&] { return posted >= 1; }));
}

// The Preferences item makes the window once, with its panes in the
// toolbar's order, and shows the same window each time.
TEST_F(AppDelegate, PreferencesOpenFromTheMenuInOneWindow)
{
    launch();
    EXPECT_FALSE(delegate().preferencesWindow());
    QAction* item = delegate().mainMenu()->action(QStringLiteral("showPreferencesDialog:"));
    ASSERT_TRUE(item);
    item->trigger();
    MivPreferencesWindow* window = delegate().preferencesWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    QStringList order;
    for (const QAction* pane : window->toolbar()->actions())
        order << pane->objectName();
    EXPECT_EQ(order, (QStringList{QStringLiteral("MivPrefGeneralViewController"),
                                  QStringLiteral("MivPrefDisplayViewController"),
                                  QStringLiteral("MivPrefColorsViewController"),
                                  QStringLiteral("MivPrefEditorViewController"),

                                  QStringLiteral("MivPrefToolsViewController"),
                                  QStringLiteral("MivPrefShortcutsViewController")}));
    EXPECT_EQ(window->selectedPane()->viewIdentifier(), QStringLiteral("MivPrefGeneralViewController"));

    window->close();
    item->trigger();
    EXPECT_EQ(delegate().preferencesWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// Preferences opens in front of the main window and centred over it, the
// first time, again after it was closed (the main window moved meanwhile),
// and when it was minimised. The window system keeps it in front as a
// window of the main window. A screen of 1400x900, as on a desktop: the
// 800x600 of the default offscreen screen cuts both windows to its size.
TEST_F(AppDelegate, PreferencesOpenInFrontCentredOverTheMainWindowEveryTime)
{
    if (!mivtest::isRerun()) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString config = folder.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"windowFrameMargins": true, "screens": [{"name": "desk", "x": 0, "y": 0, "width": 1400,)"
                   R"( "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})");
        file.close();
        const mivtest::RerunResult rerun = mivtest::rerunAlone(
            mivtest::currentTestName(), {QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + config});
        EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1400, 900));
    launch();
    QWidget* main = MivApplication::mainWindow();
    ASSERT_TRUE(main);
    main->setGeometry(150, 107, 1100, 700);
    QAction* item = delegate().mainMenu()->action(QStringLiteral("showPreferencesDialog:"));
    ASSERT_TRUE(item);
    const auto offCentre = [main](const QWidget* window) {
        const QPoint off = window->frameGeometry().center() - main->frameGeometry().center();
        return std::max(std::abs(off.x()), std::abs(off.y()));
    };
    const auto frontOnOpen = [&](const char* when) {
        SCOPED_TRACE(when);
        main->activateWindow();
        ASSERT_TRUE(mivtest::waitUntil([&] { return main->isActiveWindow(); }));
        item->trigger();
        MivPreferencesWindow* window = delegate().preferencesWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(mivtest::waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
        EXPECT_FALSE(window->isMinimized());
        ASSERT_TRUE(window->windowHandle());
        EXPECT_EQ(window->windowHandle()->transientParent(), main->windowHandle());
        // Also once the panes' layout has settled.
        QTest::qWait(100);
        EXPECT_LE(offCentre(window), 1) << "Preferences at " << window->frameGeometry().x() << ","
                                        << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x"
                                        << window->frameGeometry().height() << ", main at " << main->frameGeometry().x()
                                        << "," << main->frameGeometry().y() << " " << main->frameGeometry().width()
                                        << "x" << main->frameGeometry().height();
    };
    frontOnOpen("the first time");
    MivPreferencesWindow* window = delegate().preferencesWindow();
    window->close();
    main->move(main->x() + 60, main->y() + 40);
    frontOnOpen("again, after it was closed");
    window->showMinimized();
    frontOnOpen("when it was minimised");
    window->close();
}

// Escape and Ctrl+W close the preferences window from wherever its focus
// is, a text field of a pane included.
TEST_F(AppDelegate, EscapeAndCtrlWClosePreferences)
{
    launch();
    QAction* item = delegate().mainMenu()->action(QStringLiteral("showPreferencesDialog:"));
    ASSERT_TRUE(item);
    const QKeyCombination keys[] = {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)};
    for (const QKeyCombination& key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        item->trigger();
        MivPreferencesWindow* window = delegate().preferencesWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(mivtest::waitUntil([&] { return window->isActiveWindow(); }));
        QLineEdit* field = nullptr;
        for (QLineEdit* each : window->centralWidget()->findChildren<QLineEdit*>()) {
            if (!field && each->isVisible() && each->isEnabled())
                field = each;
        }
        ASSERT_TRUE(field);
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(mivtest::waitUntil([&] { return QApplication::focusWidget() == field; }));
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        EXPECT_TRUE(mivtest::waitUntil([&] { return !window->isVisible(); }, std::chrono::seconds(5)));
        window->close();
    }
}

// Relaunching for a new language starts the program again only once it
// has quit and saved.
TEST_F(AppDelegate, ALanguageRelaunchWaitsForTheQuit)
{
    launch();
    delegate().mainMenu()->action(QStringLiteral("showPreferencesDialog:"))->trigger();
    auto* general = qobject_cast<MivPrefGeneralViewController*>(
        delegate().preferencesWindow()->pane(QStringLiteral("MivPrefGeneralViewController"))->view());
    ASSERT_TRUE(general);
    Q_EMIT general->relaunchRequested();
    EXPECT_TRUE(relaunches.isEmpty());
    delegate().applicationWillTerminate();
    ASSERT_EQ(relaunches.size(), 1);
    EXPECT_EQ(relaunches[0].value(0), QCoreApplication::applicationFilePath());
}

// An import chosen while running takes effect at quit: the archive written
// at quit is replaced by the imported one, nothing this process still holds
// is saved over it, and the program starts again once.
TEST_F(AppDelegate, QuittingAfterAnImportAppliesItAndRelaunchesOnce)
{
    launch();
    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    MivContext::context()->setMaxHistoryEntries(7);
    ASSERT_TRUE(MivContext::saveContext());
    const MivFileDataPtr zip =
        MivContext::exportSettingsTo(MivFileDataManager::makeFreshInstanceForString(exports.path(), true));
    ASSERT_TRUE(zip);
    MivContext::context()->setMaxHistoryEntries(3);

    delegate().restartContext(zip);
    EXPECT_EQ(delegate().reloadContext(), zip);
    EXPECT_TRUE(relaunches.isEmpty()) << "nothing happens before the quit";
    delegate().applicationWillTerminate();
    delegate().applicationWillTerminate();
    ASSERT_EQ(relaunches.size(), 1);
    EXPECT_EQ(relaunches.first(), QStringList{QCoreApplication::applicationFilePath()} + QCoreApplication::arguments().mid(1));
    EXPECT_FALSE(delegate().reloadContext());

    // A late save (the periodic one) must not undo the import.
    EXPECT_FALSE(MivContext::saveContext());
    MivContext::resetForTesting();
    MivContext::loadContext();
    EXPECT_EQ(MivContext::context()->maxHistoryEntries(), 7);
}

// An import that fails keeps the settings written at quit; the program still
// comes back, with them.
TEST_F(AppDelegate, AFailedImportKeepsTheSettingsAndStillRelaunches)
{
    launch();
    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    const QString broken = exports.filePath(QStringLiteral("settings_2024_01_02.zip"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    file.close();
    MivContext::context()->setMaxHistoryEntries(5);

    delegate().restartContext(MivFileDataManager::makeFreshInstanceForString(broken, true));
    delegate().applicationWillTerminate();
    EXPECT_EQ(relaunches.size(), 1);
    MivContext::resetForTesting();
    MivContext::loadContext();
    EXPECT_EQ(MivContext::context()->maxHistoryEntries(), 5);
}

// The real launcher starts the program on its own and says when it cannot.
TEST_F(AppDelegate, LaunchApplicationStartsTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    EXPECT_TRUE(MivAppDelegate::launchApplication(QStringLiteral("/bin/sh"),
                                                  {QStringLiteral("-c"), QStringLiteral("echo $0 > \"$1\""),
                                                   QStringLiteral("relaunched"), marker}));
    ASSERT_TRUE(mivtest::waitUntil([&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "relaunched\n";
    }));
    EXPECT_FALSE(MivAppDelegate::launchApplication(dir.filePath(QStringLiteral("missing")), {}));
}

} // namespace
