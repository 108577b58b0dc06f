/*
 * Builds the main window's content and ties its parts together: the sidebar, two sides of file
 * panels, the command line, the action bar, the status bar and the toolbars. Notices from the bus
 * are brought to the GUI thread, matched to a panel and turned into updates of controls, labels,
 * drawer and quick view. Most of that hangs on which panel is active, kept in m_activeTable with
 * m_lastActiveTable as fallback. The constructor's order counts: content, toolbar, sides, saved
 * split state, then observers; the destructor cuts the callbacks before the window goes. Layout
 * changes compare the settings with what the splits show and toggle the difference.
 */
#include "app/window/MivWinController.h"

#include "FileData/Extensions/CommandOutput.h"
#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "FileData/IMivVolumeInfo.h"
#include "FileData/IMivVolumeProvider.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivProgramPath.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/commandline/MivCommandLineController.h"
#include "app/commandline/MivCommandOutputAlert.h"
#include "app/connection/MivFtpTransWindowController.h"
#include "app/controls/ColorGradientView.h"
#include "app/controls/MivCollapsibleSplitView.h"
#include "app/controls/MivOperationProgressSegmentedCell.h"
#include "app/controls/MivProgressIndicator.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/inspector/MivInfoDrawerController.h"
#include "app/operations/MivAsyncProgressViewController.h"
#include "app/operations/MivLocalCopies.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/quickview/MivQuickViewController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/shell/MivCpuUsageIndicator.h"
#include "app/sidebar/MivSidebarDataSource.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tools/MivToolDef.h"
#include "app/tools/MivToolbarButton.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivFileOpenController.h"
#include "app/window/MivHistoryGestureFilter.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QGuiApplication>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Keys into the context's dictionary. saveState() writes under them and the constructor, started()
// and restoreFrame() read them back, so a changed spelling loses what was saved under the old one.
const QString MivWinController::kActiveLeftSideKey = QStringLiteral("ActiveLeftSide");
const QString MivWinController::kCommandLineHistoryKey = QStringLiteral("command_line_field.history");
const QString MivWinController::kWindowFrameKey = QStringLiteral("MainWindow--frame");

namespace {

// One applier for the whole process, with the lock that guards it. It belongs to no controller, so
// it can be set before the first one exists.
struct ApplierSlot
{
    plat::Mutex lock;
    MivWinController::ShortcutApplier applier MIV_GUARDED_BY(lock);
};

ApplierSlot& applierSlot()
{
    // Allocated once and not deleted, so the slot is still there for code that runs while static
    // objects are being destroyed at exit. The language makes this first initialisation
    // thread-safe.
    static auto* slot = new ApplierSlot();
    return *slot;
}

// The toolbar's named controls, in their default order.
const char* const kControlNames[] = {
    "prevNextControl.back", "prevNextControl.forward", "connectControl", "terminalControl", "searchControl",
    "selectControl", "quickLookControl", "infoControl", "viewControl", "editControl", "cpyControl",
    "moveControl", "mkdirControl", "mkfileControl", "renameControl", "removeControl", "compressControl",
    "uncompressControl", "shareControl", "sidebarControl", "dualSingleControl", "fileViewControl",
    "customViewControl", "hiddenControl",
};

} // namespace

// Each step uses what the one before made: the action bar controller and the sides need the
// widgets of buildContent(), the split states need both sides in place, and the notification
// handlers look at m_left and m_right. A new step that asks for the active panel belongs after the
// sides are made.
MivWinController::MivWinController(SideFactory sideFactory)
    : m_sideFactory(std::move(sideFactory)), m_window(std::make_unique<MivMainWindow>()),
      m_refreshForwarder(makeRefreshForwarder(this))
{
    MivActionStatusHolder::sharedInstance().installListeners();
    auto context = MivContext::context();
    if (context && context->hideTitlebar())
        m_window->setUnifiedTitleAndToolBarOnMac(false);
    // The window keeps this pointer without owning it, so the destructor has to clear it before
    // the window goes.
    m_window->setWindowDelegate(this);
    MIV_LOG_INFO(QStringLiteral("------> MivWinController - STARING WINDOW <-------"));
    buildContent();
    m_actionBarController = new MivActionBarViewController(m_actionBar, this);
    buildToolbar();
    restoreFrame();

    {
        // Spans the making of both sides and nothing else: the block ends its life before the
        // sides get their entries.
        const MivDriveButtonBar::SharedVolumeReading oneReading;
        m_left = makeSide(QStringLiteral("left"), m_filesSplit);
        MIV_LOG_INFO(QStringLiteral("LOAD LEFT PANEL: %1").arg(m_left->objectName()));
        m_right = makeSide(QStringLiteral("right"), m_filesSplit);
        MIV_LOG_INFO(QStringLiteral("LOAD RIGHT PANEL: %1").arg(m_right->objectName()));
    }
    if (context) {
        m_left->setEntry(context->left());
        m_right->setEntry(context->right());
        const QStringList history = context->dict().value(kCommandLineHistoryKey).toStringList();
        if (!history.isEmpty())
            setCommandLineHistory(history);
    }

    // Each side restores its tabs once it knows its identifier and entry.
    m_left->didBuildControls();
    m_right->didBuildControls();
    buildQuickView();

    m_filesSplit->setDoubleClickOnDividerEnabled(true);
    m_filesSplit->setListener(this);
    m_mainSplitView->setListener(this);
    applyDividerStyle();
    // The saved state is loaded once both splits have their two children and their listener.
    m_filesSplit->loadState();
    m_mainSplitView->loadState();
    // The starting point for filesSplitWidthChanged(), taken before the event filter goes in. With
    // another start value, the first resize would hand the difference to the name columns as if
    // the window had grown by it.
    m_filesSplitWidth = m_filesSplit->width();
    m_filesSplit->installEventFilter(this);

    // Focus entering a side makes that side's panel the active one.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { sideFocused(now); });
    // Swipes and the mouse's back and forward buttons step the history.
    qApp->installEventFilter(new MivHistoryGestureFilter(
        window(), [this] { prevAction(); }, [this] { nextAction(); }, this));
    // Notices that the sides post while restoring their tabs above come before these observers
    // exist, so the state they would have set is brought up to date by the calls below and by
    // started().
    installNotificationHandlers();
    MIV_LOG_INFO(QStringLiteral("------> MivWinController - WINDOW STARTED <-------"));

    restructureWithAnimation(false);
    reloadShortcuts();
    // The groups are built off the GUI thread; the view fills when they are.
    m_sidebarDataSource->reloadData();
}

MivWinController::~MivWinController()
{
    // An empty presenter replaces the one started() installed, so command output arriving from
    // here on is no longer sent to this window.
    CommandOutput::setCommandOutputPresenter({});
    // The sidebar's source waits for its queue and turns the loop meanwhile:
    // it does so first, while every panel a call queued to this controller
    // may reach is still whole.
    m_sidebarDataSource->shutDown();
    // The window goes here, while every member it may reach is still whole,
    // and nothing of it calls back into this controller on its way out: its
    // destruction moves the focus and resizes the split views.
    disconnect(qApp, nullptr, this, nullptr);
    // The handlers check a QPointer to this controller, but that is cleared in ~QObject, later
    // than this body. The observers therefore have to go before the window and its sides do.
    m_observers.clear();
    m_filesSplit->removeEventFilter(this);
    m_filesSplit->setListener(nullptr);
    m_mainSplitView->setListener(nullptr);
    m_window->setWindowDelegate(nullptr);
    m_window.reset();
    // So do the helpers it parents, as they may call back into it.
    while (!children().isEmpty())
        delete children().constFirst();
}

// --- Building ---

void MivWinController::buildContent()
{
    // Four rows from top to bottom: the main split, the command line, the action bar and the
    // status bar. The split alone has a stretch factor and the others a fixed height, so spare
    // height and the height of hidden rows go to the panels.
    auto* content = new QWidget(m_window.get());
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Two splits are nested: the outer one divides the sidebar from the files, the inner one the
    // left side from the right.
    m_mainSplitView = new MivCollapsibleSplitView(Qt::Horizontal, content);
    m_mainSplitView->setObjectName(QStringLiteral("mainSplitView"));
    // The sidebar's place; buildSidebar fills it.
    m_sidebarSlot = new QWidget(m_mainSplitView);
    m_sidebarSlot->setObjectName(QStringLiteral("sidebarActionView"));
    m_mainSplitView->addWidget(m_sidebarSlot);
    buildSidebar();
    m_filesSplit = new MivCollapsibleSplitView(Qt::Horizontal, m_mainSplitView);
    m_filesSplit->setUseImageViewWhileCollapse(true);
    m_filesSplit->setObjectName(QStringLiteral("filesSplit"));
    m_mainSplitView->addWidget(m_filesSplit);
    m_mainSplitView->setSubviewsResizeMode(MivCollapsibleSplitView::KeepFirst);
    // A sidebar shown for the first time takes a sidebar's width, not half
    // the window.
    m_mainSplitView->setFallbackExpandExtent(kSidebarFirstWidth);
    rows->addWidget(m_mainSplitView, 1);

    m_commandLine = new QWidget(content);
    m_commandLine->setObjectName(QStringLiteral("commandLine"));
    m_commandLine->setFixedHeight(kCommandLineHeight);
    auto* commandRow = new QHBoxLayout(m_commandLine);
    commandRow->setContentsMargins(4, 2, 4, 2);
    m_commandLineComboField = new QComboBox(m_commandLine);
    m_commandLineComboField->setObjectName(QStringLiteral("commandLineComboField"));
    m_commandLineComboField->setEditable(true);
    commandRow->addWidget(m_commandLineComboField);
    rows->addWidget(m_commandLine);
    MivCommandLineController::Host commandHost;
    // The callbacks look up the active panel or side when they run, so the command line follows
    // the focus. They are made before the sides exist and must not run until the constructor has
    // made both.
    commandHost.activeFolder = [this] {
        MivFilesViewController* panel = activePanel();
        return panel ? panel->context() : nullptr;
    };
    commandHost.openTerminal = [this] { openTerminal(); };
    // Opens the folder in the active side and then moves the focus out of the command field into
    // the panel.
    commandHost.showFolder = [this](const MivFileDataPtr& folder, const std::optional<QVariantMap>& dataContext) {
        MivFilesTabViewController* side = activeTabPanel();
        side->changeFilesPanelForData(folder, QString(), dataContext);
        side->requestFocusToActivePanel();
    };
    commandHost.focusPanel = [this] {
        if (MivFilesViewController* panel = activePanel())
            panel->requestFocus();
    };
    m_commandLineController = new MivCommandLineController(m_commandLineComboField, std::move(commandHost), this);

    auto* actionBar = new ColorGradientView(content);
    ColorGradientView::prepareToolbarView(actionBar, false);
    m_actionBar = actionBar;
    m_actionBar->setObjectName(QStringLiteral("actionBar"));
    m_actionBar->setFixedHeight(kActionBarHeight);
    rows->addWidget(m_actionBar);

    auto* statusBar = new ColorGradientView(content);
    statusBar->setStandard(true);
    m_statusBar = statusBar;
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setFixedHeight(kStatusBarHeight);
    auto* statusRow = new QHBoxLayout(m_statusBar);
    statusRow->setContentsMargins(6, 2, 6, 2);
    m_spinner = new QProgressBar(m_statusBar);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    // Equal ends make the bar a busy indicator: QProgressBar then shows movement instead of a
    // share done.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(16, 16);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    statusRow->addWidget(m_spinner);
    m_contextPath = new QLabel(m_statusBar);
    m_contextPath->setObjectName(QStringLiteral("contextPath"));
    m_contextPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_contextPath->setMinimumWidth(0);
    // The label's own width no longer counts in the layout, so a long path is cut off at the
    // label's edge instead of widening the window.
    m_contextPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(m_contextPath, 1);
    m_levelProgress = new MivProgressIndicator(m_statusBar);
    m_levelProgress->setObjectName(QStringLiteral("levelProgress"));
    m_levelProgress->setFixedSize(280, 20);
    m_levelProgress->setValue(0);
    statusRow->addWidget(m_levelProgress);
    m_cpuIndicator = new MivCpuUsageIndicator(m_statusBar);
    m_cpuIndicator->setFixedSize(110, 20);
    statusRow->addWidget(m_cpuIndicator);
    rows->addWidget(m_statusBar);

    m_window->setCentralWidget(content);
}

void MivWinController::buildToolbar()
{
    m_mainToolbar = m_window->addToolBar(tr("Toolbar"));
    m_mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_mainToolbar->setMovable(false);
    m_mainToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QHash<QString, QString> titles = {
        {"prevNextControl.back", tr("Back")},  {"prevNextControl.forward", tr("Forward")},
        {"connectControl", tr("Connect")},     {"terminalControl", tr("Terminal")},
        {"searchControl", tr("Search")},       {"selectControl", tr("Select")},
        {"quickLookControl", tr("Quick Preview")}, {"infoControl", tr("Info")},
        {"viewControl", tr("View")},           {"editControl", tr("Edit")},
        {"cpyControl", tr("Copy")},            {"moveControl", tr("Move")},
        {"mkdirControl", tr("New Folder")},    {"mkfileControl", tr("New File")},
        {"renameControl", tr("Rename")},       {"removeControl", tr("Delete")},
        {"compressControl", tr("Compress")},   {"uncompressControl", tr("Uncompress")},
        {"shareControl", tr("Share")},         {"sidebarControl", tr("Sidebar")},
        {"dualSingleControl", tr("Panels")},   {"fileViewControl", tr("File View")},
        {"customViewControl", tr("List")},     {"hiddenControl", tr("Hidden")},
    };
    for (const char* raw : kControlNames) {
        const QString name = QString::fromLatin1(raw);
        // A control without an entry in the titles shows its internal name instead of an empty
        // button.
        QAction* action = m_mainToolbar->addAction(titles.value(name, name));
        action->setObjectName(name);
        // The rest of the class finds controls here by name. value() gives null for a name that is
        // not in the map, so a name changed in kControlNames has to be changed at each lookup too,
        // as the result is used unchecked.
        m_controls.insert(name, action);
    }
    // The toolbar's file controls run the file commands of the action bar.
    const std::pair<const char*, const char*> fileControls[] = {
        {"viewControl", "viewFile:"},   {"editControl", "editFile:"},     {"cpyControl", "copyFile:"},
        {"moveControl", "moveFile:"},   {"mkdirControl", "mkDir:"},       {"mkfileControl", "createNewFile:"},
        {"renameControl", "rename:"},   {"removeControl", "deleteFile:"}, {"compressControl", "compressHere:"},
        {"uncompressControl", "uncompressHere:"},
    };
    for (const auto& [control, command] : fileControls) {
        // The command is captured as a string of its own, because the table it comes from ends
        // with this method.
        connect(m_controls.value(QString::fromLatin1(control)), &QAction::triggered, this,
                [this, command = QString::fromLatin1(command)] { runFileCommand(command); });
    }
    buildHistoryMenus();
    connect(m_controls.value(QStringLiteral("terminalControl")), &QAction::triggered, this,
            &MivWinController::openTerminal);
    connect(m_controls.value(QStringLiteral("connectControl")), &QAction::triggered, this,
            &MivWinController::toolbarActionConnect);
    connect(m_controls.value(QStringLiteral("searchControl")), &QAction::triggered, this,
            [this] { searchFiles(); });
    // A click flips the check mark before triggered() is emitted. showHiddenFiles() then sets it
    // again from the panel, so the mark shows the panel's real state even where the click changed
    // nothing.
    m_controls.value(QStringLiteral("hiddenControl"))->setCheckable(true);
    connect(m_controls.value(QStringLiteral("hiddenControl")), &QAction::triggered, this, [this] { showHiddenFiles(); });
    m_controls.value(QStringLiteral("fileViewControl"))->setCheckable(true);
    connect(m_controls.value(QStringLiteral("fileViewControl")), &QAction::triggered, this, [this] { toggleFileView(); });
    m_controls.value(QStringLiteral("infoControl"))->setCheckable(true);
    connect(m_controls.value(QStringLiteral("infoControl")), &QAction::triggered, this, [this] { showHideInfo(); });
    connect(m_controls.value(QStringLiteral("dualSingleControl")), &QAction::triggered, this,
            &MivWinController::dualSinglePane);
    connect(m_controls.value(QStringLiteral("sidebarControl")), &QAction::triggered, this,
            &MivWinController::showHideSideBar);
    connect(m_controls.value(QStringLiteral("shareControl")), &QAction::triggered, this,
            [this] { runMenuCommand(QStringLiteral("shareSelectedFiles:")); });
    buildSelectMenu();
    buildViewTypeMenu();
    // The filter field has a bar of its own at the right end: a narrow
    // window folds the controls into their bar's overflow menu, whose row
    // closes at the next click, never the field.
    m_filterToolbar = m_window->addToolBar(tr("Filter"));
    m_filterToolbar->setObjectName(QStringLiteral("filterToolbar"));
    m_filterToolbar->setMovable(false);
    m_searchField = new MivFileSearchField(m_filterToolbar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setMinimumWidth(kSearchFieldMinimumWidth);
    m_searchField->setMaximumWidth(220);
    connect(m_searchField, &MivFileSearchField::searchRequested, this, &MivWinController::doSearch);
    m_filterToolbar->addWidget(m_searchField);
    m_progressToolbarItem = new MivOperationProgressSegmentedCell(m_mainToolbar);
    m_progressToolbarItem->setObjectName(QStringLiteral("progressToolbarItem"));
    m_progressToolbarItem->setToolTip(tr("Operations"));
    m_progressToolbarItem->setAutoRaise(true);
    const QIcon progressIcon = QIcon::fromTheme(QStringLiteral("view-list-symbolic"),
                                                QIcon::fromTheme(QStringLiteral("view-list")));
    // Without a matching icon in the platform's theme the icon is null, and a three-bar character
    // serves as the button's face.
    if (progressIcon.isNull())
        m_progressToolbarItem->setText(QStringLiteral("\u2261"));
    else
        m_progressToolbarItem->setIcon(progressIcon);
    m_progressToolbarItem->setFixedSize(36, 28);
    // Beside the navigation, where a narrow window does not push it into
    // the toolbar's overflow menu.
    m_mainToolbar->insertWidget(m_controls.value(QStringLiteral("connectControl")), m_progressToolbarItem);
    connect(m_progressToolbarItem, &QToolButton::clicked, this, &MivWinController::toolbarActionProgress);
    // Each field is enabled while its command is listed as built.
    m_searchField->setEnabled(MivCommandAvailability::isBuilt(m_searchField->objectName()));
    m_commandLineComboField->setEnabled(MivCommandAvailability::isBuilt(m_commandLineComboField->objectName()));
    // No side exists yet at this point. With a null panel neither updateControls() nor the checks
    // it runs touch the sides: controls that need a panel start disabled, the others by their own
    // state.
    updateControls(nullptr);
}

void MivWinController::buildSelectMenu()
{
    // The Select control's segments, in their order, as its menu; each marks
    // in the active panel.
    const char* const segments[] = {QT_TR_NOOP("Select All"), QT_TR_NOOP("Select by Pattern…"),
                                    QT_TR_NOOP("Select by Extension"), QT_TR_NOOP("Invert Selection"),
                                    QT_TR_NOOP("Select None")};
    m_selectMenu = new QMenu(tr("Select"), m_window.get());
    m_selectMenu->setObjectName(QStringLiteral("selectMenu"));
    // The position is what selectAction() receives, from 0 for Select All to 4 for Select None.
    // Moving an entry of the array therefore changes the command it runs.
    for (int segment = 0; segment < int(std::size(segments)); ++segment) {
        QAction* item = m_selectMenu->addAction(tr(segments[segment]));
        item->setData(segment);
        connect(item, &QAction::triggered, this, [this, segment] { selectAction(segment); });
    }
    QAction* control = m_controls.value(QStringLiteral("selectControl"));
    control->setMenu(m_selectMenu);
    // A press opens the menu: the control has no action of its own.
    if (auto* button = qobject_cast<QToolButton*>(m_mainToolbar->widgetForAction(control)))
        button->setPopupMode(QToolButton::InstantPopup);
}

// Makes one side and appends it to the files split, so the order of the calls, left and then
// right, decides the places. The side is not ready yet: the constructor still gives it its entry
// and then calls didBuildControls().
MivFilesTabViewController* MivWinController::makeSide(const QString& ident, QWidget* parent)
{
    MivFilesTabViewController* side = m_sideFactory ? m_sideFactory(parent) : new MivFilesTabViewController(parent);
    // Whatever a factory did with its argument, the side ends up owned by this parent and goes
    // with the window.
    side->setParent(parent);
    side->setIdentifier(ident);
    m_filesSplit->addWidget(side);
    return side;
}

MivMainWindow* MivWinController::window() const
{
    return m_window.get();
}

// Runs inside buildContent(), as soon as the slot exists and before the files split does. The
// host's callbacks are stored for later use and find the panels when they are called.
void MivWinController::buildSidebar()
{
    MivSidebarDataSource::Host host;
    host.activePanel = [this] { return activePanel(); };
    host.copyInto = [this](const QList<MivFileDataPtr>& sources, const MivFileDataPtr& dest, const MivFileDataPtr& sourceContext) {
        performFileOperation(0, sources, dest, sourceContext, true, nullptr, nullptr, QString(), true, nullptr, nullptr);
    };
    m_sidebarDataSource = new MivSidebarDataSource(std::move(host), this);
    auto* column = new QVBoxLayout(m_sidebarSlot);
    column->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new MivSidebarSourceList(m_sidebarDataSource, m_sidebarSlot);
    column->addWidget(m_sidebar);
}

void MivWinController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Shares are of the extent the window has once it is laid out.
    m_window->centralWidget()->layout()->activate();
    // The outer split comes first: the sidebar's share decides how much width is left for the
    // files split to divide.
    m_mainSplitView->reloadSplitPosition();
    m_filesSplit->reloadSplitPosition();
    // Later resizes are measured from the width the window was shown with.
    m_filesSplitWidth = m_filesSplit->width();
}

// On the controller's own thread the work is done when this returns. From another thread it is
// queued and the caller goes on at once, so such a caller must not count on its effect, nor
// capture references to its locals.
void MivWinController::onGuiThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    m_guiTasks->post(std::move(work));
}

void MivWinController::installNotificationHandlers()
{
    auto& center = plat::NotificationBus::defaultBus();
    QPointer<MivWinController> self(this);
    // Wraps a handler so that it runs on the GUI thread with the controller and the notification.
    // The notification is captured by value, because queued work runs after the poster's own copy
    // may be gone.
    const auto onGui = [self](std::function<void(MivWinController&, const plat::Notification&)> handler) {
        return [self, handler](const plat::Notification& notification) {
            if (!self)
                return;
            // The pointer is tested again inside the queued work: the controller may be destroyed
            // while the call waits.
            self->onGuiThread([self, handler, notification] {
                if (self)
                    handler(*self, notification);
            });
        };
    };
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesComponentActivatedNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             if (!n.object)
                                                 return;
                                             // A sender that is in front on neither side clears
                                             // m_activeTable. activePanel() then falls back to the
                                             // panel activated last, so commands still have a
                                             // target.
                                             if (MivFilesViewController* panel = window.panelForObject(n.object))
                                                 window.filesComponentActivated(panel);
                                             else
                                                 window.tryUpdateActivePanel(nullptr);
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableControlKeyPressedNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             window.tableControlKeyPressed(n.userInfo);
                                         })));
    for (const char* name : {ksFilesTableRefresh, ksFilesTableContextChanged}) {
        m_observers.push_back(center.observe(QString::fromLatin1(name), nullptr,
                                             onGui([](MivWinController& window, const plat::Notification& n) {
                                                 // A panel in a background tab is not found by
                                                 // panelForObject(), and doUpdatePanelUI() ignores
                                                 // the null it gets for it.
                                                 window.doUpdatePanelUI(window.panelForObject(n.object), true);
                                             })));
    }
    // Reads a file item from the notice's user info; a missing key or a value of another type
    // gives a null pointer, which the handlers have to expect.
    const auto item = [](const plat::Notification& n, const char* key) {
        return n.userInfo.value(QString::fromLatin1(key)).value<MivFileDataPtr>();
    };
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableSelectionChanged), nullptr,
                                         onGui([item](MivWinController& window, const plat::Notification& n) {
                                             window.fileSelectionChanged(item(n, "context"));
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableFilterChangedNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             window.tableFilterChanged(window.panelForObject(n.object));
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableContextNeedChange), nullptr,
                                         onGui([item](MivWinController& window, const plat::Notification& n) {
                                             // The sender is merely required to be there. The item
                                             // opens in the active side, whichever object posted
                                             // the notice.
                                             if (n.object)
                                                 window.changeContextForActiveTable(item(n, "item"));
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableChangeContextForNetworkFileNotification), nullptr,
                                         onGui([item](MivWinController& window, const plat::Notification& n) {
                                             const MivFileDataPtr place = item(n, "item");
                                             if (MivFilesTabViewController* side = window.activeTabPanel(); side && place)
                                                 side->changeContextForNetworkFile(place);
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksRemoteFileAddedNotification), nullptr,
                                         onGui([item](MivWinController& window, const plat::Notification& n) {
                                             window.addNetObjectView(item(n, "item"));
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableNeedRefresh), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification&) {
                                             if (MivFilesViewController* panel = window.activePanel())
                                                 panel->refreshPanel();
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksRemoteFileRemovedNotification), nullptr,
                                         onGui([item](MivWinController& window, const plat::Notification& n) {
                                             // One notice per panel below the removed place, which
                                             // comes along as "item": every tab below it goes.
                                             const MivFileDataPtr place = item(n, "item");
                                             // The place goes on as a bare address, a mark to
                                             // compare with. A notice without an item falls back
                                             // to the sender's address.
                                             window.closeFilesTable(place ? static_cast<const void*>(place.get())
                                                                          : n.object);
                                         })));
    // A panel's loads: its busy state, after a delay.
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableStartOperationNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             // Looked up by another method than the notices above,
                                             // which accept just the two panels in front.
                                             if (MivFilesViewController* panel = window.panelForAnyObject(n.object))
                                                 window.panelStarted(panel);
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableStopOperationNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             if (MivFilesViewController* panel = window.panelForAnyObject(n.object))
                                                 window.panelStopped(panel);
                                         })));
    m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableDropCompleteNotification), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification& n) {
                                             window.dropOperationComplete(n.object, n.userInfo);
                                         })));
    // The toolbar's file controls follow the action state.
    m_observers.push_back(center.observe(MivActionStatusHolder::kActionsStateChangedNotification, nullptr,
                                         onGui([](MivWinController& window, const plat::Notification&) {
                                             // Called with the active panel, so the check in
                                             // updateControls() lets it through.
                                             window.updateControls(window.activePanel());
                                         })));
    m_observers.push_back(center.observe(MivContext::notificationName(MivContext::Notify::PanelStructure), nullptr,
                                         onGui([](MivWinController& window, const plat::Notification&) {
                                             // The same two steps as at start, the divider's width
                                             // and then the structure, here animated if the
                                             // settings ask for it.
                                             window.applyDividerStyle();
                                             auto context = MivContext::context();
                                             window.restructureWithAnimation(context && context->panelAnimation());
                                         })));
}

// --- Active panel ---

MivFilesViewController* MivWinController::panelForObject(const void* object) const
{
    // The address is compared and not followed, so a notice from any kind of sender can be looked
    // up.
    if (!object)
        return nullptr;
    // Looks just at the panel in front on each side; a panel in another tab gives null.
    for (MivFilesTabViewController* side : {m_left, m_right}) {
        MivFilesViewController* panel = side->activePanel();
        // The views post their panel as its complete object.
        if (panel && dynamic_cast<const void*>(panel) == object)
            return panel;
    }
    return nullptr;
}

MivFilesViewController* MivWinController::activePanel() const
{
    // Null until a first panel has been activated, and again once the remembered panels are
    // destroyed, so callers check the answer.
    return m_activeTable ? m_activeTable.data() : m_lastActiveTable.data();
}

MivFilesViewController* MivWinController::lastActiveTable() const
{
    // Unlike activePanel() this skips m_activeTable. It is set at the end of an activation and
    // keeps its value when tryUpdateActivePanel() finds no panel.
    return m_lastActiveTable.data();
}

MivFilesViewController* MivWinController::oppositePanel() const
{
    return oppositePanelFor(activePanel());
}

// For null, or for a panel that neither side holds, the answer is the left side's panel. That fits
// activeTabPanel(), whose last resort is the right side.
MivFilesViewController* MivWinController::oppositePanelFor(const MivFilesViewController* panel) const
{
    // The active panel may belong to a tab its side has since left without
    // a focus move (a launch selecting a tab): its side is the one holding it.
    if (panel && sideHolding(panel) == m_left)
        return m_right->activePanel();
    return m_left->activePanel();
}

// Answers a side even when there is no panel at all, so callers use the result unchecked. The
// panel's holder comes first, then the side that had the focus last, then the right one.
MivFilesTabViewController* MivWinController::activeTabPanel() const
{
    if (MivFilesViewController* panel = activePanel()) {
        if (MivFilesTabViewController* side = sideHolding(panel))
            return side;
    }
    // Sides without panels: the focus tells.
    return m_focusedSide ? m_focusedSide.data() : m_right;
}

// Finds the side by its front panel or by any of its tabs. Callers pass a real panel: a side
// without an active panel would match null.
MivFilesTabViewController* MivWinController::sideHolding(const MivFilesViewController* panel) const
{
    for (MivFilesTabViewController* side : {m_left, m_right}) {
        if (side->activePanel() == panel || side->tabViewItemForPanel(panel))
            return side;
    }
    return nullptr;
}

MivFilesTabViewController* MivWinController::oppositeTabPanel() const
{
    return activeTabPanel() == m_left ? m_right : m_left;
}

void MivWinController::sideFocused(QWidget* now)
{
    // The focus goes to null when another application takes over. The active panel is kept then,
    // so coming back finds it unchanged.
    if (!now)
        return;
    for (MivFilesTabViewController* side : {m_left, m_right}) {
        // Focus in the toolbar, the command line or the sidebar lies in neither side and ends the
        // loop without a change, so commands started there still act on the last panel.
        if (side != now && !side->isAncestorOf(now))
            continue;
        m_focusedSide = side;
        MivFilesViewController* panel = side->activePanel();
        // Compared with m_activeTable and not with activePanel(): after m_activeTable was cleared,
        // focus returning to the same panel has to activate it again.
        if (panel && panel != m_activeTable)
            filesComponentActivated(panel);
        return;
    }
}

// Sets m_activeTable to the candidate if it is in front on a side, otherwise to null. The notice,
// the status holder and the signal are told in both cases, so their receivers have to take a null
// panel.
void MivWinController::tryUpdateActivePanel(MivFilesViewController* candidate)
{
    m_activeTable = panelForObject(candidate);
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksActiveFileComponentChangedNotification),
                                             m_activeTable.data());
    MivActionStatusHolder::sharedInstance().activeTableChanged();
    Q_EMIT activePanelViewStateChanged(m_activeTable.data());
}

void MivWinController::filesComponentActivated(MivFilesViewController* panel)
{
    if (!panel)
        return;
    // This has to come first: the opposite side, the control checks and doUpdatePanelUI() below
    // all start from activePanel(), which must already be the new panel.
    tryUpdateActivePanel(panel);
    // Back and forward follow the history of whichever panel is active.
    connect(panel, &MivFilesViewController::historyChanged, this, &MivWinController::panelHistoryChanged,
            Qt::UniqueConnection);
    // The unique connection keeps a panel that is activated again and again from calling the slot
    // several times per change. Qt offers this for member functions but not for lambdas.
    connect(panel, &MivFilesViewController::viewStateChanged, this, &MivWinController::panelViewStateChanged,
            Qt::UniqueConnection);
    // A search panel left open on the side that is now inactive closes with the change.
    oppositeTabPanel()->hideSearchPanel();
    updateHiddenControl(panel);
    updateViewTypeControls(panel);
    // Comes back through this controller's own observer to tableFilterChanged(), which puts the
    // new panel's filter into the search field.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableFilterChangedNotification), panel);
    m_lastActiveTable = panel;
    doUpdatePanelUI(panel, true);
    // The drawer describes the newly active panel's highlighted item.
    if (m_infoDrawer)
        m_infoDrawer->updateFileInfo(panel->selectedFile());
    // The second signal of one activation: tryUpdateActivePanel() sent the first before the
    // controls, labels and drawer had followed, this one comes after them.
    Q_EMIT activePanelViewStateChanged(panel);
}

// --- Control keys ---

void MivWinController::menusClosed()
{
    // A menu opened with Shift held (Shift+F10) takes the key's release:
    // the function-key bar follows the keyboard as it is now.
    if (m_actionBarController)
        m_actionBarController->followModifiers(QGuiApplication::queryKeyboardModifiers());
}

void MivWinController::tableControlKeyPressed(const QVariantMap& userInfo)
{
    // The notice names its command in "key". Without a key nothing happens, and a key that no
    // branch knows falls through in the same way.
    const QString key = userInfo.value(QStringLiteral("key")).toString();
    if (key.isEmpty())
        return;
    const auto is = [&key](const char* name) { return key == QLatin1String(name); };
    if (is(FilesTableControlKeyChangeFocus)) {
        MIV_LOG_INFO(QStringLiteral("tableControlKeyPressed - notification for change focus: %1").arg(key));
        oppositeTabPanel()->requestFocusToActivePanel();
    } else if (is(FilesTableControlKeyOpenInTarget)) {
        // A notice without "left" reads as false, so the left side's selection opens on the right.
        openSelectedInTargetPanel(userInfo.value(QStringLiteral("left")).toBool());
    } else if (is(FilesTableControlKeyInsertTab)) {
        MIV_LOG_INFO(QStringLiteral("tableControlKeyPressed - notification for insert tab: %1").arg(key));
        activeTabPanel()->insertNewTab();
    } else if (is(FilesTableControlKeyShiftDown)) {
        m_actionBarController->showAlternativeView();
    } else if (is(FilesTableControlKeyShiftUp)) {
        m_actionBarController->switchToNormalView();
    } else if (is(FilesTableControlKeyUpFolder)) {
        goUpFolder();
    } else if (is(FilesTableControlKeyHiddenFiles)) {
        showHiddenFiles();
    } else if (is(LeftFilesTableControlKey)) {
        (isLeftPanelCollapsed() ? m_right : m_left)->showDriveMenu();
    } else if (is(RightFilesTableControlKey)) {
        (isRightPanelCollapsed() ? m_left : m_right)->showDriveMenu();
    } else if (is(DeleteFilesTableControlKey)) {
        // A key press does not pass the toolbar's enabled state, so the rule that greys out the
        // Delete control is asked here.
        if (checkRemove())
            deleteFile();
    } else if (is(FilterFilesTableControlKey)) {
        // isVisible() is also false while the field's toolbar is hidden. Then, or while the field
        // is disabled, the side's own search panel is opened instead.
        if (m_searchField->isVisible() && m_searchField->isEnabled()) {
            MIV_LOG_INFO(QStringLiteral("Filter field is visible"));
            m_searchField->setFocus(Qt::ShortcutFocusReason);
        } else {
            activeTabPanel()->showSearchPanel();
        }
    } else if (is(CommandlineControlKeyShowHistory)) {
        auto context = MivContext::context();
        if (context && context->commandLineVisible() && m_commandLineComboField->isEnabled()) {
            // The field takes the focus before its list opens, and this happens just while the
            // command line row is shown: a popup of a hidden row would have no place to hang from.
            m_commandLineComboField->setFocus(Qt::ShortcutFocusReason);
            m_commandLineComboField->showPopup();
        }
    }
}

void MivWinController::goUpFolder()
{
    activeTabPanel()->selectControlbarOption(MivFilesTabViewController::kControlUp);
}

// The option is chosen through the active side's control bar, and the toolbar's check mark is then
// read back from the panel instead of being flipped here.
void MivWinController::showHiddenFiles()
{
    activeTabPanel()->selectControlbarOption(MivFilesTabViewController::kControlHidden);
    updateHiddenControl(activePanel());
}

void MivWinController::updateHiddenControl(MivFilesViewController* panel)
{
    const auto side = panel ? panel->entry() : nullptr;
    // The panel's entry decides where there is one, the panel itself otherwise, and no panel means
    // unchecked. setChecked() does not emit triggered(), so this does not lead back into
    // showHiddenFiles().
    m_controls.value(QStringLiteral("hiddenControl"))->setChecked(side ? side->showHidden() : panel && panel->showHidden());
}

bool MivWinController::checkRemove() const
{
    return MivActionStatusHolder::sharedInstance().removeEnabled();
}

void MivWinController::deleteFile()
{
    m_actionBarController->deleteFile();
}

// Shows one side's selected item on the other: with left set, the right side's item opens on the
// left. A folder is opened itself. For a file b.txt in folder a, the target opens a and is given
// the file's saving key along with it.
void MivWinController::openSelectedInTargetPanel(bool left)
{
    MivFilesTabViewController* target = left ? m_left : m_right;
    MivFilesTabViewController* source = left ? m_right : m_left;
    MivFilesViewController* panel = source->activePanel();
    const MivFileDataPtr selected = panel ? panel->selectedFile() : nullptr;
    if (!selected)
        return;
    const bool folder = selected->isFolder();
    const MivFileDataPtr open = folder ? selected : selected->parent();
    // An item without a parent has no folder to show, so the target stays as it is.
    if (!open)
        return;
    target->changeFilesPanelForData(open, folder ? QString() : selected->savingKey(), std::nullopt);
}

// --- Status bar ---

MivWinController::SpaceInfo MivWinController::spaceInfoFor(const IMivVolumeInfo* volume)
{
    // A volume whose sizes are unknown (-1: the server gave none) shows no
    // figure rather than sizes of -1 bytes.
    if (!volume || volume->fileSystemSize() < 0 || volume->fileSystemFreeSize() < 0
        || volume->fileSystemAvailableSize() < 0)
        return {0.0, QStringLiteral("---")};
    const qint64 total = volume->fileSystemSize();
    const qint64 free = volume->fileSystemFreeSize();
    const qint64 available = volume->fileSystemAvailableSize();
    SpaceInfo info;
    // The used share in percent: of 500 bytes with 200 free, 300 are used and the level is 60. A
    // volume of size 0 gives level 0 instead of a division by zero.
    info.level = total > 0 ? double(total - free) / double(total) * 100.0 : 0.0;
    const auto size = [](qint64 bytes) { return MivFileSizeFormatter::convertSize(bytes, 4); };
    // Space that is free but not available to the user is shown in brackets. With 120 free, 100
    // available and 500 in total the figures are 120, 20 and 500; with both equal the bracket is
    // left out.
    if (free - available > 0)
        info.text = tr("Free: %1 (%2) / %3").arg(size(free), size(free - available), size(total));
    else
        info.text = tr("Free: %1 / %2").arg(size(free), size(total));
    return info;
}

void MivWinController::updateSpaceInfo(MivFilesViewController* panel)
{
    // The status bar is shared by both sides, so a panel that is not active must not write into
    // it.
    if (!panel || panel != activePanel())
        return;
    // Held here until the figures are worked out, because spaceInfoFor() gets a plain pointer. A
    // folder that provides no volume leaves it null, which shows as level 0 and dashes.
    std::shared_ptr<IMivVolumeInfo> volume;
    if (const MivFileDataPtr context = panel->context()) {
        if (auto* provider = dynamic_cast<IMivVolumeProvider*>(context.get()))
            volume = provider->resolveVolumeInfo();
    }
    const SpaceInfo info = spaceInfoFor(volume.get());
    m_levelProgress->setValue(info.level);
    m_levelProgress->text()->setText(info.text);
}

// The panel must not be null: doUpdatePanelUI(), the caller here, has checked it. With neither a
// selected item nor a folder the label is emptied.
void MivWinController::updateContextPath(MivFilesViewController* panel)
{
    // The focused item when the panel has one, else the folder it shows.
    MivFileDataPtr shown = panel->selectedFile();
    if (!shown)
        shown = panel->context();
    m_contextPath->setText(shown ? shown->displayInfo() : QString());
}

// --- Panel notifications ---

void MivWinController::doUpdatePanelUI(MivFilesViewController* panel, bool updateSpace)
{
    // Notices of both sides end here, and those of the inactive side are dropped, as the controls
    // and the status bar describe the active panel.
    if (!panel || panel != activePanel())
        return;
    // A mere change of selection passes false: the volume is the same, so it is not looked up
    // again, and fileSelectionChanged() has set the path itself.
    if (updateSpace) {
        updateSpaceInfo(panel);
        updateContextPath(panel);
    }
    updateControls(panel);
    updatePrevNextControlsForPanel(panel);
}

void MivWinController::fileSelectionChanged(const MivFileDataPtr& item)
{
    MIV_LOG_DEBUG(QStringLiteral("[MivWinController] fileSelectionChanged - start"));
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr current = panel ? panel->selectedFile() : nullptr;
    MIV_LOG_DEBUG(QStringLiteral("[MivWinController] Current highlighted file: %1")
                      .arg(current ? current->description() : QStringLiteral("(null)")));
    // A notice may have waited in the queue or come from the other panel. Unless its item is still
    // the one selected in the active panel, it is out of date. Two nulls count as equal, so a
    // selection that became empty clears the path.
    if (!panel || current != item)
        return;
    const QString path = item ? item->displayInfo() : QString();
    MIV_LOG_DEBUG(QStringLiteral("[MivWinController] Update for context path: %1").arg(path));
    m_contextPath->setText(path);
    doUpdatePanelUI(panel, false);
    if (m_infoDrawer)
        m_infoDrawer->updateFileInfo(item);
    // A null item is passed on as well, so the quick view and the drawer learn that nothing is
    // selected.
    if (m_quickView)
        m_quickView->updateQuickView(item);
    MIV_LOG_DEBUG(QStringLiteral("[MivWinController] fileSelectionChanged - done"));
}

void MivWinController::tableFilterChanged(MivFilesViewController* panel)
{
    if (!panel || panel != activePanel())
        return;
    // Shown without emitting: showing a filter does not apply it again.
    const MivFileSearchDataPtr filter = panel->filter();
    // While the user types in the field its text is left alone. A removed filter is the exception:
    // it empties the field even when it has the focus.
    if (!m_searchField->hasFocus() || !filter)
        m_searchField->updateData(filter.get());
}

void MivWinController::changeContextForActiveTable(const MivFileDataPtr& item)
{
    changeContextForSide(activeTabPanel(), item);
}

void MivWinController::changeContextForSide(MivFilesTabViewController* side, const MivFileDataPtr& item)
{
    if (!item || !side)
        return;
    // A network place marked hidden is answered with an error message, and the side keeps showing
    // its folder.
    if (const auto* place = dynamic_cast<const MivNetworkFileData*>(item.get()); place && place->hidden()) {
        MivErrorPresenter::presentErrorWithCode(-12, tr("Selected path cannot be processed."));
        return;
    }
    // The focus follows just when the side took the new place; after a refusal it stays where it
    // was.
    if (side->changeFilesPanelForData(item, QString(), std::nullopt))
        side->requestFocusToActivePanel();
}

// Opens a newly connected network place in the active side and then adds it to the network root's
// list. If the tab cannot be opened, nothing is listed.
void MivWinController::addNetObjectView(const MivFileDataPtr& item)
{
    MIV_LOG_INFO(QStringLiteral("Add net object: %1").arg(item ? item->description() : QStringLiteral("(null)")));
    // The cast gives null both for a null item and for one that is no network place, so one test
    // covers both.
    const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(item);
    if (!place)
        return;
    if (!activeTabPanel()->showFilesPanelForData(place, QString::fromLatin1(ksMivNetworkDataName), 0))
        return;
    const auto root = std::dynamic_pointer_cast<MivNetworkRootData>(place->parent());
    const MivServiceDataPtr service = place->serviceData();
    // The tab opened above stays even when there is no root to list the place in, or no service to
    // make the copy from.
    if (!root || !service)
        return;
    // The root lists a copy of its own: the connected item belongs to the tab.
    const auto listed = service->createNetworkFileData();
    // The copy is set up, parent included, before the root lists it, so a reader of that list does
    // not meet it half made.
    listed->setInteractive(false);
    listed->setParent(root);
    root->addNetworkFile(listed);
}


// --- Layout ---

void MivWinController::applyDividerStyle()
{
    // The setting's divider styles: 1 thick, 2 thin, 3 pane splitter.
    auto context = MivContext::context();
    // Style 2 gives a divider of width 1, style 3 gives 9, and any other value gives 5. Without a
    // context the style counts as 1, hence 5.
    const qint64 style = context ? context->dividerThickness() : 1;
    m_filesSplit->setDividerWidth(style == 2 ? 1 : style == 3 ? 9 : 5);
}

bool MivWinController::isLeftPanelCollapsed() const
{
    return m_filesSplit->isSubviewCollapsed(sideView(m_left));
}

bool MivWinController::isRightPanelCollapsed() const
{
    return m_filesSplit->isSubviewCollapsed(sideView(m_right));
}

// A toggle, like its counterpart for the right side: it does not bring about a given state.
// Callers that want one compare the present state first.
void MivWinController::collapseOrExpandLeftPanelWithAnimation(bool animate)
{
    m_filesSplit->collapseOrExpandSubview(sideView(m_left), animate);
}

void MivWinController::collapseOrExpandRightPanelWithAnimation(bool animate)
{
    m_filesSplit->collapseOrExpandSubview(sideView(m_right), animate);
}

void MivWinController::restructureWithAnimation(bool animate)
{
    auto context = MivContext::context();
    if (!context)
        return;
    const bool sideBarVisible = context->sideBarVisible();
    // Collapsed equal to wanted-visible means that the two disagree. With the sidebar collapsed
    // and wanted, true equals true and it is toggled; shown and wanted gives false against true,
    // and nothing moves.
    if (m_mainSplitView->isSubviewCollapsed(m_sidebarSlot) == sideBarVisible) {
        // The files split goes without its divider while the sidebar moves, and the completion
        // brings it back. The weak pointer is for a split destroyed before an animation ends.
        m_filesSplit->hideDivider(true);
        QPointer<MivCollapsibleSplitView> files(m_filesSplit);
        m_mainSplitView->collapseOrExpandSubview(m_sidebarSlot, animate, [files] {
            if (files)
                files->hideDivider(false);
        });
    }
    restructureFilesViewWithAnimation(animate);
    // Hidden rows give their height back to the panels through the layout.
    m_commandLine->setVisible(context->commandLineVisible());
    m_actionBar->setVisible(context->actionBarVisible());
    m_statusBar->setVisible(context->statusBarVisible());
}

bool MivWinController::restructureFilesViewWithAnimation(bool animate)
{
    auto context = MivContext::context();
    if (!context)
        return false;
    // Modes 0 and 1 concern the left side, 2 and 3 the right: in 0 the left one is collapsed, in 2
    // the right one, and the odd modes show both.
    const qint32 mode = context->dualMode();
    qint32 current = 0;
    if (isLeftPanelCollapsed())
        current = 0;
    else if (isRightPanelCollapsed())
        current = 2;
    else
        current = mode >= 0 && mode <= 3 ? (mode | 1) : 0;

    bool turned = false;
    // The setting speaks of the divider and Qt of the row: a vertical divider stands between sides
    // placed next to each other, which is Qt::Horizontal.
    const Qt::Orientation wanted = context->dualVertical() ? Qt::Horizontal : Qt::Vertical;
    if (m_filesSplit->orientation() != wanted) {
        // Turned with both sides shown, so the share survives the turn.
        QWidget* collapsed = isLeftPanelCollapsed() ? sideView(m_left) : (isRightPanelCollapsed() ? sideView(m_right) : nullptr);
        if (collapsed)
            m_filesSplit->collapseOrExpandSubview(collapsed);
        // Read after a collapsed side was opened again and before the turn, then set anew for the
        // new direction. The side is collapsed again last.
        const double position = m_filesSplit->dividerPosition();
        m_filesSplit->setOrientation(wanted);
        m_filesSplit->setDividerPosition(position);
        if (collapsed)
            m_filesSplit->collapseOrExpandSubview(collapsed);
        turned = true;
    }

    // With both sides shown, current is the mode with its lowest bit set. Mode 0 then gives 1,
    // differs, and the left side is toggled away; mode 2 gives 3 and the right one goes; modes 1
    // and 3 equal themselves and nothing moves.
    if (mode != current) {
        if (mode <= 1) {
            // The side about to go never keeps the focus.
            if (!isLeftPanelCollapsed())
                m_right->requestFocusToActivePanel();
            collapseOrExpandLeftPanelWithAnimation(animate);
        } else {
            if (!isRightPanelCollapsed())
                m_left->requestFocusToActivePanel();
            collapseOrExpandRightPanelWithAnimation(animate);
        }
    }
    // Tells whether the split changed its direction; collapsing or expanding a side does not
    // count.
    return turned;
}

// The splits call this when a side or the sidebar has finished moving. Taking the name out of
// m_busyControls lets validateToolbarControl() enable that control again, which updateControls()
// at the end carries out.
void MivWinController::collapseOrExpandDone(MivCollapsibleSplitView* splitView)
{
    auto context = MivContext::context();
    if (splitView == m_mainSplitView) {
        m_busyControls.remove(QStringLiteral("sidebarControl"));
        // The setting may have changed while the sidebar was still moving. If the end state
        // contradicts it, by the same comparison as in restructureWithAnimation(), the sidebar is
        // put into the wanted state.
        if (context && m_mainSplitView->isSubviewCollapsed(m_sidebarSlot) == context->sideBarVisible())
            m_mainSplitView->fixExpand(m_sidebarSlot, context->sideBarVisible());
    } else if (splitView == m_filesSplit) {
        m_busyControls.remove(QStringLiteral("dualSingleControl"));
    }
    updateControls(activePanel());
}

bool MivWinController::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees the event before the split handles it. The split's own width is already the
    // new one, while its sides may still have their old widths.
    if (watched == m_filesSplit && event->type() == QEvent::Resize)
        filesSplitWidthChanged(m_filesSplit->width());
    // The event is passed on in either case: swallowing the resize would keep the split from
    // laying out its sides.
    return QObject::eventFilter(watched, event);
}

// Divides a change of width between the name columns of the two panels. With 90 more pixels, sides
// of 600 and 300 next to each other get 60 and 30. Stacked sides each span the full width, so each
// gets the whole 90.
std::pair<double, double> MivWinController::nameColumnShares(double delta, double activeWidth, double oppositeWidth,
                                                             bool sideBySide, bool synchronised)
{
    double active = delta;
    double opposite = delta;
    if (sideBySide) {
        const double sum = activeWidth + oppositeWidth;
        // Sides that have no width yet share the change in halves, which avoids a division by
        // zero.
        active = sum > 0 ? delta * activeWidth / sum : delta / 2;
        opposite = sum > 0 ? delta * oppositeWidth / sum : delta / 2;
    }
    // With synchronised table settings the opposite share is exactly 0, which
    // filesSplitWidthChanged() takes as a sign to leave that table alone.
    return {active, synchronised ? 0.0 : opposite};
}

void MivWinController::filesSplitWidthChanged(int newWidth)
{
    const int delta = newWidth - m_filesSplitWidth;
    // Stored even when the adjustment is switched off. Growing from 1000 to 1100 while it is off
    // and then to 1120 while it is on gives the columns 20, not 120.
    m_filesSplitWidth = newWidth;
    if (delta == 0 || m_columnSizeAdjusterDisabled)
        return;
    auto context = MivContext::context();
    MivFilesTabViewController* active = activeTabPanel();
    MivFilesTabViewController* opposite = oppositeTabPanel();
    const auto [activeShare, oppositeShare] =
        nameColumnShares(delta, active->width(), opposite->width(), m_filesSplit->orientation() == Qt::Horizontal,
                         context && context->synchPanelTablesSettings());
    // The name column belongs to the panel's file table.
    if (MivFilesViewController* panel = activePanel())
        panel->filesTable()->updateNameColumnSize(activeShare);
    // The opposite side may have no panel, so it is checked apart from the active one.
    if (MivFilesViewController* panel = oppositePanel(); panel && oppositeShare != 0.0)
        panel->filesTable()->updateNameColumnSize(oppositeShare);
}

// --- Toolbar ---

void MivWinController::updateControls(MivFilesViewController* panel)
{
    // A panel that is not active is ignored, but null goes through: it means that there is no
    // panel, and the controls that need one are then disabled.
    if (panel && panel != activePanel())
        return;
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
        it.value()->setEnabled(validateToolbarControl(it.key(), panel));
}

// Tells whether a control is enabled. The first rule that knows the name decides, so a new control
// that depends on a panel needs a rule of its own before the final answer of true.
bool MivWinController::validateToolbarControl(const QString& name, MivFilesViewController* panel) const
{
    // Comes before the other rules: a control that is not built, or whose animation is still
    // running, is disabled whatever the panel allows.
    if (!MivCommandAvailability::isBuilt(name) || m_busyControls.contains(name))
        return false;
    const MivActionStatusHolder& holder = MivActionStatusHolder::sharedInstance();
    // Maps a control to the question asked of the status holder. These controls go by the holder's
    // state alone and not by the panel passed in, so the holder has to be up to date first.
    static const QHash<QString, bool (MivActionStatusHolder::*)() const> fileCommands = {
        {QStringLiteral("removeControl"), &MivActionStatusHolder::removeEnabled},
        {QStringLiteral("cpyControl"), &MivActionStatusHolder::copyEnabled},
        {QStringLiteral("moveControl"), &MivActionStatusHolder::moveEnabled},
        {QStringLiteral("mkdirControl"), &MivActionStatusHolder::mkDirEnabled},
        {QStringLiteral("mkfileControl"), &MivActionStatusHolder::mkFileEnabled},
        {QStringLiteral("editControl"), &MivActionStatusHolder::editEnabled},
        {QStringLiteral("viewControl"), &MivActionStatusHolder::viewEnabled},
        {QStringLiteral("renameControl"), &MivActionStatusHolder::renameEnabled},
        {QStringLiteral("compressControl"), &MivActionStatusHolder::compressHereEnabled},
        {QStringLiteral("uncompressControl"), &MivActionStatusHolder::uncompressHereEnabled},
    };
    if (const auto state = fileCommands.constFind(name); state != fileCommands.cend())
        return (holder.*(*state))();
    if (name == QLatin1String("quickLookControl") || name == QLatin1String("fileViewControl")
        || name == QLatin1String("selectControl") || name == QLatin1String("customViewControl"))
        return panel != nullptr;
    // Asks the same check as the menu command, so the button and the menu entry agree.
    if (name == QLatin1String("shareControl"))
        return panel && validateMenuItem(QStringLiteral("shareSelectedFiles:"));
    if (name == QLatin1String("prevNextControl.back"))
        return panel && panel->prevEnabled();
    if (name == QLatin1String("prevNextControl.forward"))
        return panel && panel->nextEnabled();
    // A null command means that no terminal can be opened for the folder shown.
    if (name == QLatin1String("terminalControl"))
        return panel && !terminalCommandFor(panel->context()).isNull();
    if (name == QLatin1String("searchControl"))
        return panel && searchStartFor(resolvedActiveContext()).has_value();
    // What is left works without a panel: Connect, Info, Sidebar, Panels and Hidden.
    return true;
}

void MivWinController::toolbarActionProgress()
{
    const auto context = MivContext::context();
    // The context hands the list out as a general object. If there is none, or it is of another
    // class, the cast gives null and the click does nothing. The two methods below work in the
    // same way.
    if (auto* list = context ? qobject_cast<MivAsyncProgressViewController*>(context->progressPopover()) : nullptr)
        list->showPopup(m_progressToolbarItem);
}

void MivWinController::showOperationsPanel()
{
    const auto context = MivContext::context();
    if (auto* list = context ? qobject_cast<MivAsyncProgressViewController*>(context->progressPopover()) : nullptr)
        list->showPanel();
}

void MivWinController::showFtpTranscript()
{
    const auto context = MivContext::context();
    if (auto* log = context ? qobject_cast<MivFtpTransWindowController*>(context->ftpTranscript()) : nullptr)
        log->showPanel();
}

void MivWinController::removeAllToolbarItems()
{
    for (MivToolbarButton* button : std::as_const(m_customToolbarItems)) {
        // The button leaves the toolbar at once, though its deletion waits for the event loop.
        m_mainToolbar->removeAction(button);
        // Later: the button may be the one whose press led here.
        button->deleteLater();
    }
    // Emptied right away, so a lookup by name cannot return a button that is waiting for its
    // deletion.
    m_customToolbarItems.clear();
}

void MivWinController::addToolbarItemForDefinition(const MivToolDef& definition)
{
    // One button per definition: two tools of one name keep their own buttons.
    auto* button = new MivToolbarButton(definition, m_mainToolbar);
    button->setObjectName(definition.name);
    // Tried in turn: the definition's own icon file, the icon of the program's file, and a
    // standard icon of the style. Paths that do not exist are passed over, so a tool whose program
    // is gone still gets a visible button.
    QIcon icon;
    if (!definition.iconPath.isEmpty() && QFileInfo::exists(definition.iconPath))
        icon = QIcon(definition.iconPath);
    else if (const std::optional<QString> program = MivProgramPath::file(definition.path);
             program && QFileInfo::exists(*program))
        icon = QFileIconProvider().icon(QFileInfo(*program));
    if (icon.isNull())
        icon = m_window->style()->standardIcon(QStyle::SP_CommandLink);
    button->setIcon(icon);
    // The connection belongs to the button and ends with it, so the pointer captured here is valid
    // whenever the lambda runs.
    connect(button, &QAction::triggered, this, [this, button] { Q_EMIT toolbarButtonTriggered(button); });
    m_customToolbarItems.append(button);
    m_mainToolbar->addAction(button);
}

QStringList MivWinController::toolbarAllowedItemIdentifiers() const
{
    // Names are listed in the order the buttons were added, and a name that two tools share
    // appears twice.
    QStringList names;
    for (const MivToolbarButton* button : m_customToolbarItems)
        names << button->def().name;
    return names;
}

QAction* MivWinController::toolbarItemForIdentifier(const QString& identifier)
{
    MIV_LOG_INFO(QStringLiteral("[MivWinController] Toolbar item: %1").arg(identifier));
    for (MivToolbarButton* button : std::as_const(m_customToolbarItems)) {
        // Of several buttons with one name the first added is returned; the others cannot be
        // reached this way.
        if (button->def().name == identifier)
            return button;
    }
    return nullptr;
}

// --- Shortcuts ---

void MivWinController::setShortcutApplier(ShortcutApplier applier)
{
    // Replaces the applier without running it. Windows already open get the new keys with the next
    // reloadShortcuts().
    ApplierSlot& slot = applierSlot();
    plat::MutexLock lock(slot.lock);
    slot.applier = std::move(applier);
}

void MivWinController::reloadShortcuts()
{
    // Menu actions are the GUI thread's: whoever asks, they change there.
    onGuiThread([this] {
        // The applier is copied under the lock and called after it is released, so an applier that
        // itself calls setShortcutApplier() does not block on the lock.
        ShortcutApplier applier;
        {
            ApplierSlot& slot = applierSlot();
            plat::MutexLock lock(slot.lock);
            applier = slot.applier;
        }
        if (applier)
            applier(m_window.get());
    });
}

// --- Removed network places ---

void MivWinController::closeFilesTable(const void* removedPlace)
{
    // Without a place there is nothing to compare the tabs with, so no tab is closed.
    if (!removedPlace)
        return;
    // Each side closes the tabs below the removed place, keeping its last
    // tab; the quick view keeps what it shows.
    for (MivFilesTabViewController* side : {m_left, m_right})
        side->closeTabsBelowPlace(removedPlace);
}

// --- Start and quit ---

void MivWinController::started()
{
    MIV_LOG_INFO(QStringLiteral("Request focus to active panel in window: MivWinController"));
    // The left side is the default when there is no context or nothing was saved; the value
    // written by saveState(), 1 or 0, reads as left or right.
    bool left = true;
    if (auto context = MivContext::context()) {
        const QVariant saved = context->dict().value(kActiveLeftSideKey);
        if (saved.isValid())
            left = saved.toBool();
    }
    MivFilesTabViewController* side = left ? m_left : m_right;
    // Set by hand because the request below need not lead to a focus change, for instance while
    // the window is not active. activeTabPanel() needs this side when there is no panel to go by.
    m_focusedSide = side;
    side->requestFocusToActivePanel();
    // For the same reason the panel is activated directly and not left to sideFocused().
    if (MivFilesViewController* panel = side->activePanel())
        filesComponentActivated(panel);
    restoreInfoDrawer();
    // Commands run for the user show what they printed over this window
    // (widgets only on the GUI thread, whoever ran the command).
    CommandOutput::setCommandOutputPresenter([window = QPointer<QWidget>(m_window.get())](const QString& output) {
        // The output is copied and the window held weakly: by the time the queued call runs the
        // window may be gone, and the pointer is then null instead of dangling.
        MivExec::runOnMainThreadAsync([window, output] { MivCommandOutputAlert::show(window, output); });
    });
}

// Writes the active side, the window frame, the tabs of both sides, the split positions, the
// sidebar and the command history. The widgets are read directly, so this has to run while the
// window still exists.
void MivWinController::saveState()
{
    auto context = MivContext::context();
    if (!context)
        return;
    context->setDictObject(qint64(activeTabPanel() == m_left ? 1 : 0), kActiveLeftSideKey);
    // Size, place and whether it was maximized, as the window system keeps them.
    context->setDictObject(m_window->saveGeometry(), kWindowFrameKey);
    m_left->saveState();
    m_right->saveState();
    m_mainSplitView->saveState();
    m_filesSplit->saveState();
    m_sidebarDataSource->saveData();
    // An empty history is not written, so the list stored earlier stays in the context.
    const QStringList history = commandLineHistory();
    if (!history.isEmpty())
        context->setDictObject(history, kCommandLineHistoryKey);
}

void MivWinController::restoreFrame()
{
    const auto context = MivContext::context();
    // Without a context or a saved frame the array is empty and no warning is logged; the window
    // then keeps the size its own constructor gave it.
    const QByteArray frame = context ? context->dict().value(kWindowFrameKey).toByteArray() : QByteArray();
    // A frame that cannot be read leaves the first start's size.
    if (!frame.isEmpty() && !m_window->restoreGeometry(frame))
        MIV_LOG_WARN(QStringLiteral("The saved window frame could not be restored"));
}

void MivWinController::shutdown()
{
    // Both sides end their work before the local copies are deleted below. The file opener is made
    // on demand, hence the check for it.
    m_left->shutdown();
    m_right->shutdown();
    // Edited remote copies: the watches stop and the copies go.
    if (m_fileOpener)
        m_fileOpener->shutdown();
    // And every other local copy of a remote file: previews, views.
    MivLocalCopies::removeAll();
}

// The combo box itself is the store: its items, in their order, are what saveState() writes and
// setCommandLineHistory() puts back.
QStringList MivWinController::commandLineHistory() const
{
    QStringList items;
    for (int i = 0; i < m_commandLineComboField->count(); ++i)
        items << m_commandLineComboField->itemText(i);
    return items;
}

void MivWinController::setCommandLineHistory(const QStringList& history)
{
    m_commandLineComboField->clear();
    m_commandLineComboField->addItems(history);
    // Filling an empty combo box selects its first item and so puts that command into the edit
    // line. Index -1 takes it out again, and the field starts empty.
    m_commandLineComboField->setCurrentIndex(-1);
}

void MivWinController::refreshActionButtons()
{
    m_actionBarController->refreshButtons();
}

// The toolbar's file controls come through here with names such as "copyFile:", so a click there
// and the action bar run the same code.
void MivWinController::runFileCommand(const QString& command)
{
    m_actionBarController->runCommand(command);
}
