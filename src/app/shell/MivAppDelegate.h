#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/shell/MivLaunchArguments.h"
#include "app/shell/MivWindowIconProgress.h"
#include "app/window/MivWinController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace plat {
class SerialQueue;
} // namespace plat

class MivDnsSdManager;
class MivFilesTabViewController;
class MivFileManagerService;
class MivMainMenu;
class MivPreferencesWindow;
class MivWinController;

// The application's delegate: starts the program in a fixed order, opens the
// items handed in by launches, and saves and stops everything at quit. Lives
// as long as the process, on the GUI thread.
class MivAppDelegate : public QObject
{
    Q_OBJECT

public:
    // Posted on the default centre, with the delegate as object, when the
    // application's appearance (palette or theme) changed.
    static const QString kEffectiveAppearanceChangedNotification;

    // Starts a program with its arguments, on its own (not waited for).
    using Launcher = std::function<void(const QString& program, const QStringList& arguments)>;

    struct Options
    {
        // Makes each side of the main window; empty for the real sides.
        MivWinController::SideFactory sideFactory;
        // Tests keep the logger they installed.
        bool setupLogging = true;
        // Starts the program again after a settings import at quit; empty
        // for launchApplication. Tests record the request instead.
        Launcher relaunch;
        // Serve the desktop's file manager service on the session bus when
        // its name is free (the program does; tests need not).
        bool serveFileManager = false;
        // Browses the local network for services from start-up to quit;
        // null browses nothing (the program gives its shared browser).
        std::shared_ptr<MivDnsSdManager> dnsSdManager;
    };

    MivAppDelegate();
    explicit MivAppDelegate(Options options);
    ~MivAppDelegate() override;

    // Start-up: logging, settings, the main window controller.
    void applicationWillFinishLaunching();
    // Start-up: shows the main window and queues the rest for the next turns.
    void applicationDidFinishLaunching();
    // On a later turn: title, then the controller's started().
    void setupMainWindow();
    void updateMainWindowTitle();
    void startNetworkServices();

    void loadContextData();
    bool saveContextData();
    // Called by each save of the settings: stores the window's full-screen state.
    void applyDataBeforeSaveContext();

    // Where items handed in open.
    enum class Side { Active, Left, Right };

    // Items handed in by a launch. They are looked at on a worker (a path
    // may lie on a dead network mount) and open, in the order handed in, on
    // the GUI thread once start-up has chosen the active side; an item that
    // cannot be opened gets one alert naming it, and no tab. openFile
    // answers whether the path was taken.
    bool openFile(const QString& path);
    void openFiles(const QStringList& paths);
    void openURLs(const QList<QUrl>& urls);
    // One item opens in the active side; LEFT and RIGHT in their sides.
    void openLaunchItems(const MivLaunchArguments& arguments);
    void openForFiles(const QList<MivFileDataPtr>& items) { openForFiles(items, false); }
    // Opens the first item in a new first tab of the side, which becomes
    // its selected tab: a folder itself with goIn, else its parent with the
    // item selected.
    void openForFiles(const QList<MivFileDataPtr>& items, bool goIn, Side side = Side::Active);
    // Paths another program asked to be shown (the file manager service):
    // folders open as folders, items in their folder with the first one
    // selected, in the active side as launches do.
    void revealPaths(const QStringList& paths, bool asFolders);
    // The file manager service, when it is served.
    MivFileManagerService* fileManagerService() const { return m_fileManagerService.get(); }
    MivWindowIconProgress* windowIconProgress() const { return m_windowIconProgress; }

    // Quit: the window's state, both sides, the settings archive; then the
    // import and relaunch that a settings import asked for.
    void applicationWillTerminate();
    // Stores the archive to import at quit and asks the application to quit.
    void restartContext(const MivFileDataPtr& archive);
    // Quits, and starts the program again once it has quit (a new language
    // is read at start).
    void relaunchForLanguage();
    // Starts the program directly with the arguments; false (logged) when it
    // could not be started.
    static bool launchApplication(const QString& path, const QStringList& params);

    // Platform services with no meaning here answer neutrally.
    void runAsAdmin() {}
    void updatePreferencesFromAdminToNormal() {}
    void checkAdminRun() {}

    // The Preferences command: the window is made with its panes the first
    // time and kept until quit; each time it is shown, its selected pane
    // hears viewDidAppear.
    void showPreferencesDialog();
    MivPreferencesWindow* preferencesWindow() const { return m_preferencesWindow.get(); }

    MivWinController* mainWinController() const { return m_mainWinController.get(); }
    MivMainMenu* mainMenu() const { return m_mainMenu.get(); }
    // The settings export to import at quit; null unless one was chosen.
    MivFileDataPtr reloadContext() const;
    bool backEnabled() const { return m_backEnabled; }
    bool nextEnabled() const { return m_nextEnabled; }
    bool adminEnabled() const { return m_adminEnabled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installDocumentController();
    // One alert naming the settings files that could not be used at load.
    void showSettingsProblems();
    // The main menu on the main window's menu bar, with the user's tools and keys.
    void installMainMenu();
    void initializeServiceConsumer();
    void relaunch();
    // Looks at the items on the launch queue, then opens them in the side.
    void openItems(const QList<MivLaunchArguments::Item>& items, Side side, bool goIn = true);
    void installServicesProvider();
    MivFilesTabViewController* sideFor(Side side) const;

    Options m_options;
    // Launches are looked at one after another, so they open in order.
    std::shared_ptr<plat::SerialQueue> m_launchQueue;
    // Items that arrive before the window chose its active side wait here.
    bool m_started = false;
    QList<std::function<void()>> m_waitingForStart;
    std::shared_ptr<MivWinController> m_mainWinController;
    std::unique_ptr<MivMainMenu> m_mainMenu;
    std::unique_ptr<MivFileManagerService> m_fileManagerService;
    std::unique_ptr<MivPreferencesWindow> m_preferencesWindow;
    // The ring over the window's icon; a child of the window.
    QPointer<MivWindowIconProgress> m_windowIconProgress;
    bool m_backEnabled = false;
    bool m_nextEnabled = false;
    bool m_adminEnabled = true;
    bool m_terminated = false;
    bool m_relaunchAtQuit = false;
};
