#include "app/shell/MivAppDelegate.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivLogSetup.h"
#include "FileData/MivTaskLaunchException.h"
#include "FileData/NetFileData/MivDnsSdManager.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/connection/MivConnectionWindowController.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/editor/MivDocumentController.h"
#include "app/filetools/MivServerLocation.h"
#include "app/menu/MivMainMenu.h"
#include "app/panel/MivFilesViewController.h"
#include "app/plugins/MivSvnAuthWindowController.h"
#include "app/preferences/MivPrefColorsViewController.h"
#include "app/preferences/MivPrefDisplayViewController.h"
#include "app/preferences/MivPrefEditorViewController.h"
#include "app/preferences/MivPrefGeneralViewController.h"
#include "app/preferences/MivPrefShortcutsViewController.h"
#include "app/preferences/MivPrefToolsViewController.h"
#include "app/preferences/MivPreferencesWindow.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivSettingsCloudTransfer.h"
#include "app/shell/MivApplication.h"
#include "app/shell/MivFileManagerService.h"
#include "app/shell/MivWindowIconProgress.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/SerialQueue.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <iterator>
#include <utility>

#include <sys/stat.h>

const QString MivAppDelegate::kEffectiveAppearanceChangedNotification =
    QStringLiteral("EffectiveAppearanceChangedNotification");

namespace {

QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(null)");
    return QStringLiteral("<%1: 0x%2>").arg(QLatin1String(object->metaObject()->className())).arg(quintptr(object), 0, 16);
}

} // namespace

MivAppDelegate::MivAppDelegate() : MivAppDelegate(Options{}) {}

MivAppDelegate::MivAppDelegate(Options options) : m_options(std::move(options))
{
    // The administrator-mode command stays visible and disabled: that mode
    // never exists here.
    m_adminEnabled = false;
}

MivAppDelegate::~MivAppDelegate()
{
    if (qApp)
        qApp->removeEventFilter(this);
    MivContext::setBeforeSaveHook({});
    MivContext::setToolsChangedHook({});
    MivContext::setAuthenticateDialog({});
    MivContext::setModifyServiceDataDialog({});
    MivSettingsCloudTransfer::setRestartHandler({});
}

void MivAppDelegate::applicationWillFinishLaunching()
{
    if (m_options.setupLogging)
        MivLogging::setupLogging();
    MIV_LOG_INFO(QStringLiteral("-------------------> APP START <-------------------------"));

    loadContextData();
    MivContext::setAuthenticateDialog(&MivSvnAuthWindowController::authenticate);
    MivContext::setModifyServiceDataDialog(&MivConnectionWindowController::modifyServiceData);
    auto context = MivContext::context();
    if (context && !context->addOpenedDocumentsToRecent())
        installDocumentController();
    // The transfer log collects from the start of the run, shown or not.
    if (context)
        context->ftpTranscript();

    m_mainWinController = std::make_shared<MivWinController>(m_options.sideFactory);
    MivApplication::setMainWindow(m_mainWinController->window());
    MIV_LOG_INFO(QStringLiteral("MAIN WINDOW CONTROLLER: %1").arg(describe(m_mainWinController.get())));
    installMainMenu();
    // A settings export chosen from the cloud account is applied at quit.
    QPointer<MivAppDelegate> self(this);
    MivSettingsCloudTransfer::setRestartHandler([self](const MivFileDataPtr& zip) {
        if (self)
            self->restartContext(zip);
    });

    if (context)
        context->setFileOperationContext(m_mainWinController);
    MIV_LOG_INFO(QStringLiteral("FILE OPERATION SET TO: %1").arg(describe(m_mainWinController.get())));

    initializeServiceConsumer();
    MIV_LOG_INFO(QStringLiteral("-----------> applicationWillFinishLaunching - DONE <---------------------"));
}

void MivAppDelegate::installMainMenu()
{
    m_mainMenu = std::make_unique<MivMainMenu>(m_mainWinController->window()->menuBar(), m_mainWinController.get());
    m_mainMenu->updateToolsMenu();
    m_mainMenu->reloadShortcuts();
    connect(m_mainMenu.get(), &MivMainMenu::preferencesRequested, this, &MivAppDelegate::showPreferencesDialog);
    // The tool list may change on any thread; the menu is rebuilt on the GUI thread.
    QPointer<MivMainMenu> menu(m_mainMenu.get());
    MivContext::setToolsChangedHook([menu] {
        MivExec::runAsyncOnMainThread([menu] {
            if (menu)
                menu->updateToolsMenu();
        });
    });
}

void MivAppDelegate::showPreferencesDialog()
{
    if (!m_preferencesWindow) {
        m_preferencesWindow = std::make_unique<MivPreferencesWindow>();
        // Open preferences never keep the program running once the main
        // window closed.
        m_preferencesWindow->setAttribute(Qt::WA_QuitOnClose, false);
        // In the toolbar's order.
        auto* general = new MivPrefGeneralViewController;
        connect(general, &MivPrefGeneralViewController::relaunchRequested, this, &MivAppDelegate::relaunchForLanguage);
        m_preferencesWindow->addPane(general);
        m_preferencesWindow->addPane(new MivPrefDisplayViewController);
        m_preferencesWindow->addPane(new MivPrefColorsViewController);
        m_preferencesWindow->addPane(new MivPrefEditorViewController);

        m_preferencesWindow->addPane(new MivPrefToolsViewController);
        m_preferencesWindow->addPane(new MivPrefShortcutsViewController(m_mainMenu.get()));
    }
    m_preferencesWindow->showWindow();
}

void MivAppDelegate::applicationDidFinishLaunching()
{
    // A palette or theme change (light to dark, say) is posted as an
    // appearance change, so views resolve their named colours again.
    qApp->installEventFilter(this);

    MivWinController* controller = m_mainWinController.get();
    MIV_LOG_INFO(QStringLiteral("SHOW MAIN WINDOW: %1").arg(describe(controller)));
    controller->showWindow();
    MIV_LOG_INFO(QStringLiteral("MAIN WINDOW SHOWED: %1").arg(describe(controller)));
    // The icon the window shows now is the plain one the ring goes over.
    if (!m_windowIconProgress)
        m_windowIconProgress = new MivWindowIconProgress(controller->window());

    auto context = MivContext::context();
    if (context && context->isFullScreen()) {
        controller->setColumnSizeAdjusterDisabled(true);
        try {
            controller->window()->showFullScreen();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Error while toggle fullscreen: %1").arg(QString::fromUtf8(e.what())));
        }
        controller->setColumnSizeAdjusterDisabled(false);
    }

    QPointer<MivAppDelegate> self(this);
    MivExec::runAsyncOnMainThread([self] {
        if (!self)
            return;
        MIV_LOG_INFO(QStringLiteral("SETUP MAIN WINDOW: %1").arg(describe(self->m_mainWinController.get())));
        self->setupMainWindow();
    });
    // Settings files that could not be used were replaced by defaults at
    // load; the user hears of it once, over the window now on screen.
    MivExec::runAsyncOnMainThread([self] {
        if (self)
            self->showSettingsProblems();
    });
    MIV_LOG_INFO(QStringLiteral("--------------> applicationDidFinishLaunching - done <-----------------------"));
}

void MivAppDelegate::showSettingsProblems()
{
    const auto context = MivContext::context();
    const QList<MivSettingsProblem> problems = context ? context->loadProblems() : QList<MivSettingsProblem>{};
    if (problems.isEmpty() || !m_mainWinController)
        return;
    QStringList paragraphs;
    for (const MivSettingsProblem& problem : problems)
        paragraphs.append(problem.description());
    MivAlert* alert = MivAlertUtils::okAlertWithMessageText(tr("Your settings could not be read"),
                                                            paragraphs.join(QStringLiteral("\n\n")));
    alert->setAlertStyle(MivAlert::Style::Warning);
    alert->beginSheetModalForWindow(m_mainWinController->window(), [alert](int) { alert->deleteLater(); });
}

void MivAppDelegate::setupMainWindow()
{
    updateMainWindowTitle();
    m_mainWinController->started();
    // The active side is known from here on: items handed in meanwhile
    // open now, each on its own turn (an alert waits for its answer).
    m_started = true;
    for (std::function<void()>& open : std::exchange(m_waitingForStart, {}))
        MivExec::runAsyncOnMainThread(std::move(open));
    installServicesProvider();
    QPointer<MivAppDelegate> self(this);
    MivExec::runAsyncOnMainThread([self] {
        if (self)
            self->startNetworkServices();
    });
}

void MivAppDelegate::updateMainWindowTitle()
{
    QWidget* window = m_mainWinController->window();
    window->setWindowTitle(
        tr("%1 - Version %2 (%3)")
            .arg(MivApplication::displayName(), MivApplication::versionString(), MivApplication::buildString()));
}

void MivAppDelegate::installServicesProvider()
{
    if (!m_options.serveFileManager || m_fileManagerService)
        return;
    QPointer<MivAppDelegate> self(this);
    m_fileManagerService = std::make_unique<MivFileManagerService>([self](const QStringList& paths, bool asFolders) {
        if (self)
            self->revealPaths(paths, asFolders);
    });
    if (!m_fileManagerService->registerOn(QDBusConnection::sessionBus()))
        m_fileManagerService.reset();
}

void MivAppDelegate::revealPaths(const QStringList& paths, bool asFolders)
{
    QList<MivLaunchArguments::Item> items;
    for (const QString& path : paths)
        items.append({path, QUrl(), path});
    openItems(items, Side::Active, asFolders);
}

void MivAppDelegate::startNetworkServices()
{
    if (m_options.dnsSdManager)
        m_options.dnsSdManager->start();
}

void MivAppDelegate::installDocumentController()
{
    // Made before any document opens. It remembers no closed documents, so
    // there is no recent list to clear.
    MivDocumentController::sharedDocumentController();
}

void MivAppDelegate::initializeServiceConsumer()
{
    // Other programs reach this one through its desktop entry and launches;
    // there is no services menu to register with. The line keeps the step
    // visible in the start-up log.
    MIV_LOG_INFO(QStringLiteral("SERVICE CONSUMER: nothing to register (no services menu on this desktop)"));
}

void MivAppDelegate::loadContextData()
{
    MivContext::loadContext();
    QPointer<MivAppDelegate> self(this);
    MivContext::setBeforeSaveHook([self] {
        if (self)
            self->applyDataBeforeSaveContext();
    });
}

bool MivAppDelegate::saveContextData()
{
    return MivContext::saveContext();
}

void MivAppDelegate::applyDataBeforeSaveContext()
{
    auto context = MivContext::context();
    if (!context || !m_mainWinController)
        return;
    QWidget* window = m_mainWinController->window();
    MivExec::runOnMainThread([&] { context->setIsFullScreen(window->isFullScreen()); });
}

// --- Opening items handed in ----------------------------------------------

bool MivAppDelegate::openFile(const QString& path)
{
    MIV_LOG_INFO(QStringLiteral("Open file: %1").arg(path));
    if (path.isEmpty())
        return false;
    openItems({MivLaunchArguments::Item{path, QUrl(), path}}, Side::Active);
    return true;
}

void MivAppDelegate::openFiles(const QStringList& paths)
{
    MIV_LOG_INFO(QStringLiteral("Open files: (%1)").arg(paths.join(QStringLiteral(", "))));
    QList<MivLaunchArguments::Item> items;
    for (const QString& path : paths)
        items.append({path, QUrl(), path});
    openItems(items, Side::Active);
}

void MivAppDelegate::openURLs(const QList<QUrl>& urls)
{
    QList<MivLaunchArguments::Item> items;
    QStringList texts;
    for (const QUrl& url : urls) {
        const QString text = url.toDisplayString(QUrl::RemovePassword);
        texts.append(text);
        items.append({QString(), url, text});
    }
    MIV_LOG_INFO(QStringLiteral("Open URLS: (%1)").arg(texts.join(QStringLiteral(", "))));
    openItems(items, Side::Active);
}

void MivAppDelegate::openLaunchItems(const MivLaunchArguments& arguments)
{
    // The browser ends a Dropbox link by launching the program with the
    // redirect address: it completes the link and opens nothing.
    QList<MivLaunchArguments::Item> items;
    for (const MivLaunchArguments::Item& item : arguments.items) {
        if (!item.url.isEmpty() && MivDropboxManagerV2::dropBoxManager().handleRedirectUrl(item.url))
            continue;
        items.append(item);
    }
    if (items.size() == 1) {
        openItems(items, Side::Active);
    } else if (items.size() >= 2) {
        openItems({items.at(0)}, Side::Left);
        openItems({items.at(1)}, Side::Right);
    }
}

void MivAppDelegate::openItems(const QList<MivLaunchArguments::Item>& handedIn, Side side, bool goIn)
{
    QList<MivLaunchArguments::Item> items;
    std::copy_if(handedIn.cbegin(), handedIn.cend(), std::back_inserter(items),
                 [](const MivLaunchArguments::Item& item) { return !item.isEmpty(); });
    if (items.isEmpty())
        return;
    if (!m_launchQueue)
        m_launchQueue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo-launch-items");
    QPointer<MivAppDelegate> self(this);
    m_launchQueue->async([self, items, side, goIn] {
        QList<MivFileDataPtr> made;
        QList<plat::Error> refused;
        for (const MivLaunchArguments::Item& item : items) {
            if (!item.path.isEmpty()) {
                struct stat info {};
                if (plat::Path::stat(item.path, &info) != 0) {
                    refused.append(plat::errorFromErrno(errno, plat::FileAccess::Reading, item.path));
                    continue;
                }
                if (auto file = MivFileDataManager::makeInstanceForString(plat::PathString::standardizingPath(item.path), true))
                    made.append(std::move(file));
                continue;
            }
            // A server's address is opened as Go to Folder opens it: the
            // server says whether it names a folder or a file, which then
            // shows selected in its folder.
            if (const QUrl address = MivServerLocation::serverAddress(item.url); !address.isEmpty()) {
                static const std::atomic<bool> kNeverAbandoned = false;
                const MivServerLocation::Outcome outcome = MivServerLocation::open(address, nullptr, kNeverAbandoned);
                if (outcome.item) {
                    made.append(outcome.item);
                } else if (!outcome.told) {
                    // Named without the password the address may carry.
                    refused.append(MivErrorPresenter::makeFileOperationErrorWithCode(
                        plat::osstatus::fnfErr,
                        tr("%1: %2").arg(item.url.toDisplayString(QUrl::RemovePassword), outcome.reason)));
                }
                continue;
            }
            const QList<MivFileDataPtr> fromUrl = MivFileDataManager::makeInstancesForUrls({item.url}, true);
            if (fromUrl.isEmpty()) {
                refused.append(MivErrorPresenter::makeFileOperationErrorWithCode(
                    plat::osstatus::fnfErr,
                    tr("%1: this address cannot be opened here.").arg(item.text.isEmpty() ? item.url.toDisplayString(QUrl::RemovePassword) : item.text)));
                continue;
            }
            made.append(fromUrl);
        }
        MivExec::runAsyncOnMainThread([self, made, refused, side, goIn] {
            if (!self)
                return;
            auto open = [self, made, refused, side, goIn] {
                if (!self)
                    return;
                for (const plat::Error& error : refused) {
                    MIV_LOG_INFO(QStringLiteral("Cannot open %1").arg(error.description()));
                    MivErrorPresenter::presentError(error);
                }
                if (!made.isEmpty())
                    self->openForFiles(made, goIn, side);
            };
            if (self->m_started)
                open();
            else
                self->m_waitingForStart.append(std::move(open));
        });
    });
}

MivFilesTabViewController* MivAppDelegate::sideFor(Side side) const
{
    if (side == Side::Left)
        return m_mainWinController->leftController();
    if (side == Side::Right)
        return m_mainWinController->rightController();
    // The side that holds the active panel in any of its tabs: a tab opened
    // here before may have moved that panel behind the side's selected one.
    if (MivFilesViewController* panel = m_mainWinController->activePanel()) {
        for (MivFilesTabViewController* candidate :
             {m_mainWinController->leftController(), m_mainWinController->rightController()}) {
            if (candidate->tabViewItemForPanel(panel))
                return candidate;
        }
    }
    return m_mainWinController->activeTabPanel();
}

void MivAppDelegate::openForFiles(const QList<MivFileDataPtr>& items, bool goIn, Side which)
{
    if (items.isEmpty() || !items.first() || !m_mainWinController)
        return;
    MivFilesTabViewController* side = sideFor(which);
    const MivFileDataPtr& item = items.first();
    MivFileDataPtr target;
    QString selection;
    if (goIn && item->isFolder()) {
        target = item;
    } else {
        target = item->parent();
        selection = item->pathKey();
    }
    if (!target)
        return;
    const MivFilesTabViewController::TabItemPtr tab = side->openTabForData(target, QString(), 0, true, {});
    // Shown at once: a new tab behind the selected one looks as if nothing
    // opened. LEFT and RIGHT leave the focus and the active side as they
    // were (at launch no panel may be active yet, so "the other side" cannot
    // be told); a folder handed to a running program goes to the active side.
    const bool explicitSide = which != Side::Active;
    side->selectTab(tab, !explicitSide);
    // The window follows the active side's selected panel at once; focus
    // events tell it only while it is the active window.
    if (!explicitSide) {
        if (MivFilesViewController* panel = side->activePanel())
            m_mainWinController->filesComponentActivated(panel);
    }
    if (!selection.isEmpty())
        side->changeFilesPanelForData(target, tab, selection, std::nullopt);
}

// --- Quit -------------------------------------------------------------------

void MivAppDelegate::applicationWillTerminate()
{
    // The application's last-window and quit paths may both lead here.
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_mainWinController) {
        m_mainWinController->saveState();
        m_mainWinController->shutdown();
    }
    saveContextData();
    if (m_options.dnsSdManager)
        m_options.dnsSdManager->stop(false);
    // The import replaces the archive just written; whatever its outcome,
    // the program comes back (with the old settings when it failed).
    if (MivContext::pendingSettingsImport()) {
        if (!MivContext::finishPendingSettingsImport())
            MIV_LOG_ERROR(QStringLiteral("Settings import failed: the current settings stay"));
        relaunch();
    } else if (m_relaunchAtQuit) {
        relaunch();
    }
    qApp->removeEventFilter(this);
}

void MivAppDelegate::relaunchForLanguage()
{
    // After quitting: a second instance started now would hand its
    // arguments to this one and end.
    m_relaunchAtQuit = true;
    QCoreApplication::quit();
}

void MivAppDelegate::restartContext(const MivFileDataPtr& archive)
{
    MivContext::setPendingSettingsImport(archive);
    QCoreApplication::quit();
}

MivFileDataPtr MivAppDelegate::reloadContext() const
{
    return MivContext::pendingSettingsImport();
}

void MivAppDelegate::relaunch()
{
    // The same executable with the arguments it was started with; it needs
    // none of its own.
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    MIV_LOG_INFO(QStringLiteral("Relaunch: %1").arg(program));
    if (m_options.relaunch)
        m_options.relaunch(program, arguments);
    else
        launchApplication(program, arguments);
}

bool MivAppDelegate::launchApplication(const QString& path, const QStringList& params)
{
    try {
        if (MivExec::executeTaskWithLaunchPath(path, &params, 1))
            return true;
        MIV_LOG_ERROR(QStringLiteral("Cannot launch %1: no program there").arg(path));
    } catch (const MivTaskLaunchException& e) {
        MIV_LOG_ERROR(QStringLiteral("Cannot launch %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    return false;
}

bool MivAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        plat::NotificationBus::defaultBus().post(kEffectiveAppearanceChangedNotification, this);
    return QObject::eventFilter(watched, event);
}
