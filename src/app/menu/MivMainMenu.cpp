#include "app/menu/MivMainMenu.h"

#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivSystemRoots.h"
#include "FileData/Local/MivVolume.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivUtils.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/menu/MivGoInsideHint.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivUserPlaces.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/tools/MivToolRunner.h"
#include "app/tools/MivToolbarButton.h"
#include "app/window/MivActionBarViewController.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivCommandAvailability.h"
#include "app/window/MivFilesPanelForwarding.h"
#include "app/window/MivMainWindow.h"
#include "app/window/MivWinController.h"
#include "platform/KeyCodeAdapter.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/NotificationBus.h"
#include "platform/SerialQueue.h"
#include "platform/SortCriterion.h"
#include "platform/Trash.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <utility>

const QString MivMainMenu::kFilesTableContextNeedChangeNotification = QStringLiteral("FilesTableContextNeedChange");

namespace {

constexpr int kYesAnswer = 1000;

// The volumes whose trash Empty Trash looks at: kernel and memory file
// systems hold no user trash (and looking into an automount point would
// mount it), except the memory ones users write to; network volumes come
// last, so a server that does not answer holds up no local trash.
QList<plat::MountEntry> trashVolumes(QList<plat::MountEntry> entries)
{
    static const QSet<QString> writable = {QStringLiteral("tmpfs"), QStringLiteral("ramfs"), QStringLiteral("overlay")};
    entries.removeIf([](const plat::MountEntry& entry) {
        return MivVolume::isPseudoFileSystem(entry.fsType) && !writable.contains(entry.fsType);
    });
    std::stable_partition(entries.begin(), entries.end(),
                          [](const plat::MountEntry& entry) { return !MivVolume::isNetworkFileSystem(entry.fsType); });
    return entries;
}

// The file commands of the window itself, after the action bar's in the
// file-commands menu; a blank action starts a new group. Make Alias
// ("makeNewAlias:") is left out: aliases mean nothing here, and a key
// stored for it in older settings simply finds no item.
struct WindowCommand
{
    const char* action;
    const char* title;
    QKeySequence key = QKeySequence();
};
const WindowCommand kWindowCommands[] = {
    {"duplicate:", QT_TRANSLATE_NOOP("MivMainMenu", "Duplicate")},
    {"multiRename:", QT_TRANSLATE_NOOP("MivMainMenu", "Multi-Rename…"), QKeySequence(Qt::CTRL | Qt::Key_M)},
    {"changeModDate:", QT_TRANSLATE_NOOP("MivMainMenu", "Change Modification Date…")},
    {"permissions:", QT_TRANSLATE_NOOP("MivMainMenu", "Permissions…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P)},
    {"", ""},
    {"compareDirs:", QT_TRANSLATE_NOOP("MivMainMenu", "Compare Folders")},
    {"compareByContent:", QT_TRANSLATE_NOOP("MivMainMenu", "Compare Files by Content…"),
     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C)},
    {"searchFiles:", QT_TRANSLATE_NOOP("MivMainMenu", "Find Files…"), QKeySequence(Qt::ALT | Qt::Key_F7)},
    {"", ""},
    {"splitFile:", QT_TRANSLATE_NOOP("MivMainMenu", "Split File…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
    {"combineFiles:", QT_TRANSLATE_NOOP("MivMainMenu", "Combine Files…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J)},
    {"calculateChecksum:", QT_TRANSLATE_NOOP("MivMainMenu", "Calculate Checksum…"),
     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
    {"verifyChecksum:", QT_TRANSLATE_NOOP("MivMainMenu", "Verify Checksum…"),
     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V)},
    {"calculateFolderSize:", QT_TRANSLATE_NOOP("MivMainMenu", "Calculate Folder Size")},
    {"calculateAllFoldersSizes:", QT_TRANSLATE_NOOP("MivMainMenu", "Calculate All Folders Sizes")},
    {"", ""},
    // Command identifiers are stored (shortcut settings are keyed by them), so
    // "showFinderInfo:", "revealInFinder:" and "viewInOposite:" keep the
    // spelling earlier versions wrote.
    {"showFinderInfo:", QT_TRANSLATE_NOOP("MivMainMenu", "Show Info…")},
    {"revealInFinder:", QT_TRANSLATE_NOOP("MivMainMenu", "Show in File Manager…")},
    {"copyPathToClipboard:", QT_TRANSLATE_NOOP("MivMainMenu", "Copy Selected Paths to Clipboard")},
    {"copyNameToClipboard:", QT_TRANSLATE_NOOP("MivMainMenu", "Copy Selected Names to Clipboard")},
    {"shareSelectedFiles:", QT_TRANSLATE_NOOP("MivMainMenu", "Share…")},
    {"", ""},
    {"openTerminal:", QT_TRANSLATE_NOOP("MivMainMenu", "Open Terminal")},
};

// The marking commands of the focused file view. The panel's own keys stay
// free: none of these is a default panel key.
struct MarkCommand
{
    const char* action;
    const char* title;
    QKeySequence key;
};
const MarkCommand kMarkCommands[] = {
    {"selectAll:", QT_TRANSLATE_NOOP("MivMainMenu", "Select All"), QKeySequence(Qt::CTRL | Qt::Key_A)},
    {"selectNone:", QT_TRANSLATE_NOOP("MivMainMenu", "Select None"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)},
    {"invertSelection:", QT_TRANSLATE_NOOP("MivMainMenu", "Invert Selection"), QKeySequence(Qt::CTRL | Qt::Key_I)},
    {"selectGroup:", QT_TRANSLATE_NOOP("MivMainMenu", "Select by Pattern…"), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
    {"unselectGroup:", QT_TRANSLATE_NOOP("MivMainMenu", "Unselect by Pattern…"),
     QKeySequence(Qt::CTRL | Qt::Key_Minus)},
    {"selectByExtension:", QT_TRANSLATE_NOOP("MivMainMenu", "Select by Extension"), QKeySequence(Qt::CTRL | Qt::Key_E)},
};

bool isMarkCommand(const QString& name)
{
    return std::any_of(std::begin(kMarkCommands), std::end(kMarkCommands),
                       [&name](const MarkCommand& command) { return name == QLatin1String(command.action); });
}

// Go Inside Archive: the focused file view's cursor item opened as an
// archive by its content whatever its name (a zip named data.bin), as the
// panel's own key does. Ctrl+Return, the panel key's default.
constexpr const char* kGoInsideArchive = "goInsideArchive:";

// Commands the window carries out: without a window they cannot run.
bool isWindowCommand(const QString& name)
{
    static const QSet<QString> names = [] {
        QSet<QString> set = {QStringLiteral("copy:"),
                             QStringLiteral("cut:"),
                             QStringLiteral("paste:"),
                             QStringLiteral("prevAction:"),
                             QStringLiteral("nextAction:"),
                             QStringLiteral("quickViewPanel:"),
                             QStringLiteral("quickLookPreview:"),
                             QStringLiteral("toggleDualVertical:"),
                             QStringLiteral("toolbarActionRefresh:"),
                             QStringLiteral("showSearchPanel:"),
                             QStringLiteral("addNewFolderTab:"),
                             QStringLiteral("openSelectedInNewFolderTab:"),
                             QStringLiteral("prevFolderTab:"),
                             QStringLiteral("nextFolderTab:"),
                             QStringLiteral("closeCurrentTab:"),
                             QStringLiteral("closeOtherTabs:"),
                             QStringLiteral("closeAllTabs:")};
        for (const WindowCommand& command : kWindowCommands) {
            if (*command.action)
                set.insert(QString::fromLatin1(command.action));
        }
        return set;
    }();
    return names.contains(name);
}

} // namespace

MivMainMenu::MivMainMenu(QMenuBar* menuBar, MivWinController* controller, QObject* parent)
    : QObject(parent), m_controller(controller), m_menuBar(menuBar)
{
    buildFileMenu(menuBar);
    // The action bar finds its commands' keys in the second menu.
    buildFileCommandsMenu(menuBar);
    buildEditMenu(menuBar);
    buildViewMenu(menuBar);
    buildGoMenu(menuBar);
    buildTabsMenu(menuBar);
    m_toolsMenu = menuBar->addMenu(tr("Tools"));
    m_toolsMenu->menuAction()->setVisible(false);
    m_toolsMenu->menuAction()->setData(int(ToolsMenu));
    buildPluginsMenu(menuBar);
    if (controller)
        connect(controller, &MivWinController::toolbarButtonTriggered, this, &MivMainMenu::toolbarButtonAction);
    // Validated now, since the key of a disabled item never fires, and again
    // whenever a menu opens.
    for (QMenu* menu : menuBar->findChildren<QMenu*>()) {
        validateMenu(menu);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    }
    // The file commands' keys work only while their items are enabled: the
    // items follow the action state, and the bar's captions the keys.
    QPointer<MivMainMenu> self(this);
    m_stateObserver = plat::NotificationBus::defaultBus().observe(
        MivActionStatusHolder::kActionsStateChangedNotification, nullptr, [self](const plat::Notification&) {
            MivExec::runOnMainThreadAsync([self] {
                if (self && self->m_fileCommandsMenu)
                    self->validateMenu(self->m_fileCommandsMenu);
                if (self && self->m_editMenu)
                    self->validateMenu(self->m_editMenu);
                // Without a panel at start no tab item can run: the menu
                // comes alive with the first panel.
                if (self && self->m_tabsMenu)
                    self->validateMenu(self->m_tabsMenu);
            });
        });
    // The settings transfer follows the cloud account: the account manager
    // posts this notice when it links and unlinks.
    m_accountObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification),
        &MivDropboxManagerV2::dropBoxManager(), [self](const plat::Notification&) {
            MivExec::runOnMainThreadAsync([self] {
                if (self && self->m_fileMenu)
                    self->validateMenu(self->m_fileMenu);
            });
        });
    // Paste follows the clipboard, whoever changed it.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (m_editMenu)
            validateMenu(m_editMenu);
    });
    if (controller) {
        // The View and Sort By items the window carries out, and their ticks.
        connect(this, &MivMainMenu::commandTriggered, controller, &MivWinController::runViewCommand);
        connect(controller, &MivWinController::activePanelViewStateChanged, this,
                &MivMainMenu::mirrorPanel);
        connect(controller, &MivWinController::floatingChanged, this, &MivMainMenu::updateFloatingMenu);
        mirrorPanel(controller->activePanel());
        connect(controller, &MivWinController::prevNextEnabledChanged, this, [this](bool prev, bool next) {
            setPrevEnabled(prev);
            setNextEnabled(next);
        });
        const MivFilesViewController* panel = controller->activePanel();
        setPrevEnabled(panel && panel->prevEnabled());
        setNextEnabled(panel && panel->nextEnabled());
    }
    m_shortcuts.setKeysChangedHandler([self] {
        if (self)
            self->installGoInsideHint();
        if (self && self->m_controller)
            self->m_controller->refreshActionButtons();
    });
    installGoInsideHint();
    if (controller)
        controller->refreshActionButtons();
    // A key is judged when it is pressed, as its item is when its menu opens.
    qApp->installEventFilter(this);
}

bool MivMainMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt offers a key to the focused widget as a shortcut override first and
    // then to the enabled shortcuts: the items with that key are validated
    // in between. The override walks up from the focused widget; only its
    // first stop counts.
    if (event->type() != QEvent::ShortcutOverride || !m_menuBar || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = m_menuBar->window();
    if (widget->window() != window)
        return false;
    QWidget* focus = window->focusWidget();
    if (widget != (focus ? focus : window))
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    validateItemsForKey(key->key(), key->modifiers());
    return false;
}

void MivMainMenu::validateItemsForKey(int key, Qt::KeyboardModifiers modifiers)
{
    const auto sameKey = [](int a, int b) {
        const auto base = [](int k) { return k == Qt::Key_Backtab ? int(Qt::Key_Tab) : k; };
        return base(a) == base(b);
    };
    bool upToDate = false;
    for (QAction* item : m_menuBar->findChildren<QAction*>()) {
        const QKeySequence shortcut = item->shortcut();
        if (shortcut.isEmpty() || !sameKey(shortcut[0].key(), key))
            continue;
        // The stroke acts on the row the cursor is on now, which the action
        // state may not know yet.
        const bool stroke = shortcut[0].keyboardModifiers() == (modifiers & ~Qt::KeypadModifier);
        if (stroke && !std::exchange(upToDate, true))
            MivActionStatusHolder::sharedInstance().bringUpToDate();
        item->setEnabled(validateMenuItem(item));
        if (!item->isEnabled())
            continue;
        // A disabled menu takes its items' keys with it.
        for (QObject* parent = item->parent(); auto* menu = qobject_cast<QMenu*>(parent); parent = menu->parent())
            menu->menuAction()->setEnabled(true);
    }
}

void MivMainMenu::buildFileCommandsMenu(QMenuBar* menuBar)
{
    m_fileCommandsMenu = menuBar->addMenu(tr("Commands"));
    for (const MivActionBarViewController::Command& command : MivActionBarViewController::commands()) {
        QAction* item = addItem(m_fileCommandsMenu, tr(command.title), command.action, command.tag);
        item->setShortcut(command.key);
        connect(item, &QAction::triggered, this, [this, name = QString::fromLatin1(command.action)] {
            if (m_controller)
                m_controller->runFileCommand(name);
        });
    }
    m_fileCommandsMenu->addSeparator();
    QAction* inside = addItem(m_fileCommandsMenu, tr("Go Inside Archive"), kGoInsideArchive);
    inside->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(inside, &QAction::triggered, this, [inside] { MivFilesPanelForwarding::forward(inside->objectName()); });
    m_fileCommandsMenu->addSeparator();
    for (const WindowCommand& command : kWindowCommands) {
        if (!*command.action) {
            m_fileCommandsMenu->addSeparator();
            continue;
        }
        QAction* item = addItem(m_fileCommandsMenu, tr(command.title), command.action);
        item->setShortcut(command.key);
        connect(item, &QAction::triggered, this, [this, item] {
            if (m_controller)
                m_controller->runMenuCommand(item->objectName());
        });
    }
}

void MivMainMenu::buildEditMenu(QMenuBar* menuBar)
{
    m_editMenu = menuBar->addMenu(tr("Edit"));
    // The keys are the desktop's. A text field with the focus takes them
    // first (it claims its editing keys before any menu key), so copying
    // and pasting text keeps working there.
    const std::tuple<const char*, const char*, QKeySequence::StandardKey> items[] = {
        {"cut:", QT_TR_NOOP("Cut"), QKeySequence::Cut},
        {"copy:", QT_TR_NOOP("Copy"), QKeySequence::Copy},
        {"paste:", QT_TR_NOOP("Paste"), QKeySequence::Paste},
    };
    for (const auto& [name, title, key] : items) {
        QAction* item = addItem(m_editMenu, tr(title), name);
        item->setShortcut(QKeySequence(key));
        connect(item, &QAction::triggered, this, [this, item] {
            if (m_controller)
                m_controller->runMenuCommand(item->objectName());
        });
    }
    m_editMenu->addSeparator();
    // The marks of the file view with the focus: the panel behind it.
    for (const MarkCommand& command : kMarkCommands) {
        QAction* item = addItem(m_editMenu, tr(command.title), command.action);
        item->setShortcut(command.key);
        connect(item, &QAction::triggered, this, [item] { MivFilesPanelForwarding::forward(item->objectName()); });
    }
}

void MivMainMenu::buildTabsMenu(QMenuBar* menuBar)
{
    m_tabsMenu = menuBar->addMenu(tr("Tabs"));
    // The active side's tabs; the window carries them out.
    const std::tuple<const char*, const char*, QKeySequence> items[] = {
        {"addNewFolderTab:", QT_TR_NOOP("New Tab"), QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"openSelectedInNewFolderTab:", QT_TR_NOOP("Open Folder in New Tab"),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {nullptr, nullptr, QKeySequence()},
        {"prevFolderTab:", QT_TR_NOOP("Previous Tab"), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        {"nextFolderTab:", QT_TR_NOOP("Next Tab"), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        {nullptr, nullptr, QKeySequence()},
        {"closeCurrentTab:", QT_TR_NOOP("Close Tab"), QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"closeOtherTabs:", QT_TR_NOOP("Close Other Tabs"), QKeySequence()},
        {"closeAllTabs:", QT_TR_NOOP("Close All Tabs"), QKeySequence()},
    };
    for (const auto& [name, title, key] : items) {
        if (!name) {
            m_tabsMenu->addSeparator();
            continue;
        }
        QAction* item = addItem(m_tabsMenu, tr(title), name);
        item->setShortcut(key);
        connect(item, &QAction::triggered, this,
                [this, item] { Q_EMIT commandTriggered(item->objectName(), item->data().toInt()); });
    }
}

void MivMainMenu::buildPluginsMenu(QMenuBar* menuBar)
{
    m_pluginsMenu = menuBar->addMenu(tr("Plug-ins"));
    m_pluginsMenu->menuAction()->setData(int(PluginsMenu));
    QMenu* svn = m_pluginsMenu->addMenu(tr("SVN"));
    // The active panel's Subversion commands; the panel hands them to the plug-in.
    const std::pair<const char*, const char*> items[] = {
        {"svnShowLog:", QT_TR_NOOP("Show Log")},
        {"svnGetInfo:", QT_TR_NOOP("Info")},
        {nullptr, nullptr},
        {"svnUpdate:", QT_TR_NOOP("Update")},
        {"svnCommitFiles:", QT_TR_NOOP("Commit")},
        {"svnCheckout:", QT_TR_NOOP("Checkout")},
        {nullptr, nullptr},
        {"svnAddFiles:", QT_TR_NOOP("Add")},
        {nullptr, nullptr},
        {"svnDelete:", QT_TR_NOOP("Remove")},
        {"svnRevert:", QT_TR_NOOP("Revert")},
        {"svnCleanUp:", QT_TR_NOOP("Clean Up")},
        {"svnGetLock:", QT_TR_NOOP("Get Lock")},
        {"svnReleaseLock:", QT_TR_NOOP("Release Lock")},
    };
    for (const auto& [name, title] : items) {
        if (!name) {
            svn->addSeparator();
            continue;
        }
        QAction* item = addItem(svn, tr(title), name);
        connect(item, &QAction::triggered, this, [this, item] {
            if (MivFilesViewController* panel = activePanel())
                panel->runSvnAction(item->objectName(), item);
        });
    }
    updatePluginsMenu();
    QPointer<MivMainMenu> self(this);
    MivContext::setPluginsChangedHook([self] {
        MivExec::runOnMainThreadAsync([self] {
            if (self)
                self->updatePluginsMenu();
        });
    });
}

void MivMainMenu::updatePluginsMenu()
{
    const auto context = MivContext::context();
    if (m_pluginsMenu)
        m_pluginsMenu->menuAction()->setVisible(context && context->enableSVN());
}

MivMainMenu::~MivMainMenu() { MivGoInsideHint::uninstall(); }

QString MivMainMenu::panelCommandOf(const QAction* item)
{
    if (item && item->objectName() == QLatin1String(kGoInsideArchive))
        return QStringLiteral("file.table.archinside");
    return {};
}

void MivMainMenu::installGoInsideHint()
{
    const QAction* inside = action(QString::fromLatin1(kGoInsideArchive));
    MivGoInsideHint::install(inside ? MivUtils::userString(inside->shortcut()) : QString());
}

QAction* MivMainMenu::addItem(QMenu* menu, const QString& title, const char* name, int tag, bool checkable)
{
    QAction* item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(name));
    item->setData(tag);
    item->setCheckable(checkable);
    // Menu keys win over the panels' own keys, as the desktop's menus do.
    item->setShortcutContext(Qt::WindowShortcut);
    return item;
}

void MivMainMenu::buildFileMenu(QMenuBar* menuBar)
{
    QMenu* menu = menuBar->addMenu(tr("File"));
    m_fileMenu = menu;
    QAction* preferences = addItem(menu, tr("Preferences…"), "showPreferencesDialog:");
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(preferences, &QAction::triggered, this, &MivMainMenu::showPreferencesDialog);
    menu->addSeparator();
    // Enabled while a cloud account is linked (validateMenuItem); the menu
    // is judged again when an account is linked or unlinked.
    QAction* exportSettings = addItem(menu, tr("Export Settings to Dropbox"), "exportSettingsToDropbox:");
    connect(exportSettings, &QAction::triggered, this, [] { MivContext::exportSettingsToDropbox(); });
    QAction* importSettings = addItem(menu, tr("Import Settings from Dropbox"), "importSettingsFromDropbox:");
    connect(importSettings, &QAction::triggered, this, [] { MivContext::importSettingsFromDropbox(); });
    menu->addSeparator();
    QAction* emptyTrash = addItem(menu, tr("Empty Trash"), "emptyTrash:");
    emptyTrash->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    connect(emptyTrash, &QAction::triggered, this, &MivMainMenu::emptyTrash);
    menu->addSeparator();
    QAction* quit = addItem(menu, tr("Quit"), "terminate:");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // From every window of the program: the viewers, the background
    // operations and the preview windows have no menu of their own for it.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    // The application's own way out: the window's state and the settings are
    // saved once its loop has ended. Quitting closes every window first, so
    // an edited document is asked about, and one whose save fails keeps the
    // program running.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MivMainMenu::buildViewMenu(QMenuBar* menuBar)
{
    m_viewMenu = menuBar->addMenu(tr("View"));
    const char* viewTypes[] = {"as List", "as Icons", "as Columns", "as Thumbnails"};
    for (int type = 0; type <= ViewTypeLast - ViewTypeFirst; ++type) {
        QAction* item = addItem(m_viewMenu, tr(viewTypes[type]), "selectFilesView:", ViewTypeFirst + type, true);
        connect(item, &QAction::triggered, this, [this, item] { selectFilesView(item); });
    }
    m_viewMenu->addSeparator();

    m_sortByMenu = m_viewMenu->addMenu(tr("Sort By"));
    const std::pair<int, const char*> sortKeys[] = {
        {SortByName, "Name"}, {SortByExtension, "Extension"}, {SortByDate, "Modification Date"},
        {SortBySize, "Size"}, {SortByPerms, "Permissions"}};
    for (const auto& [tag, title] : sortKeys)
        addItem(m_sortByMenu, tr(title), "changeTableSorting:", tag, true);
    m_sortByMenu->addSeparator();
    addItem(m_sortByMenu, tr("Ascending"), "changeSortOrder:", SortAscending, true);
    addItem(m_sortByMenu, tr("Descending"), "changeSortOrder:", SortDescending, true);

    QAction* flat = addItem(m_viewMenu, tr("Flat Files Structure"), "showFlatFilesStructure:", 0, true);
    connect(flat, &QAction::triggered, this, [this, flat] { showFlatFilesStructure(flat); });
    addItem(m_viewMenu, tr("Only Selected Files"), "showSelectedFiles:", 0, true);
    m_viewMenu->addSeparator();

    const std::pair<int, const char*> toggles[] = {
        {CommandLine, "showHideCommandLine:"}, {PathBar, "showHidePathBar:"}, {DriveBar, "showHideDriveBar:"},
        {TabBar, "showHideTabBar:"}, {SideBar, "showHideSideBar:"}, {StatusBar, "showHideStatusBar:"},
        {HiddenFiles, "showHiddenFiles:"}, {InfoPanel, "showHideInfo:"}, {ActionBar, "showHideActionBar:"}};
    for (const auto& [tag, name] : toggles)
        addItem(m_viewMenu, QString(), name, tag);
    m_viewMenu->addSeparator();
    addItem(m_viewMenu, tr("Swap Panels"), "swapPanels:");
    // A stored identifier (shortcut settings are keyed by it): it keeps the
    // spelling earlier versions wrote.
    addItem(m_viewMenu, tr("Show Folder in Other Panel"), "viewInOposite:");
    // Titled by the arrangement when the menu opens.
    addItem(m_viewMenu, QString(), "toggleDualVertical:")->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    addItem(m_viewMenu, tr("Floating Window"), "setFloating:", 0, true);
    m_viewMenu->addSeparator();
    addItem(m_viewMenu, tr("Refresh"), "toolbarActionRefresh:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The side's floating filter; the filter key of a panel goes to the
    // toolbar's field instead while it is shown.
    addItem(m_viewMenu, tr("Quick Filter"), "showSearchPanel:")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));

    // The window shows and hides hidden files already (its toolbar control).
    QAction* hidden = action(QStringLiteral("showHiddenFiles:"), HiddenFiles);
    connect(hidden, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->showHiddenFiles();
    });

    connect(action(QStringLiteral("showHideInfo:"), InfoPanel), &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->showHideInfo();
    });

    // Items whose work belongs to the window are announced; the ones this
    // menu carries out itself are connected above.
    for (QMenu* menu : {m_viewMenu, m_sortByMenu}) {
        for (QAction* item : menu->actions()) {
            if (item->isSeparator() || item->menu() || item->objectName() == QLatin1String("selectFilesView:")
                || item->objectName() == QLatin1String("showFlatFilesStructure:") || item == hidden)
                continue;
            connect(item, &QAction::triggered, this,
                    [this, item] { Q_EMIT commandTriggered(item->objectName(), item->data().toInt()); });
        }
    }
    // There is no Window menu: the running operations' window opens here.
    QAction* operations = addItem(m_viewMenu, tr("Operations"), "showOperationsPanel:");
    connect(operations, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->showOperationsPanel();
    });
    QAction* transferLog = addItem(m_viewMenu, tr("Transfer Log"), "showFtpTranscript:");
    connect(transferLog, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->showFtpTranscript();
    });
    // The window's two previews.
    m_viewMenu->addSeparator();
    QAction* quickView = addItem(m_viewMenu, tr("Quick View"), "quickViewPanel:");
    connect(quickView, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->showQuickViewPanel();
    });
    QAction* quickLook = addItem(m_viewMenu, tr("Quick Preview"), "quickLookPreview:");
    connect(quickLook, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->quickLookPreview();
    });
    connect(m_viewMenu, &QMenu::aboutToShow, this, &MivMainMenu::updateViewTitles);
    updateViewTitles();
}

void MivMainMenu::buildGoMenu(QMenuBar* menuBar)
{
    m_goMenu = menuBar->addMenu(tr("Go"));
    QAction* back = addItem(m_goMenu, tr("Back"), "prevAction:", GoBack);
    back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    QAction* forward = addItem(m_goMenu, tr("Forward"), "nextAction:", GoForward);
    forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    connect(back, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->prevAction();
    });
    connect(forward, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->nextAction();
    });
    m_goMenu->addSeparator();
    // Carried out by the window, like the View menu's items.
    for (const auto& [title, name] : {std::pair{"Go to Folder…", "goToFolder:"}, std::pair{"Edit Path…", "showEditPathPanel:"}}) {
        QAction* item = addItem(m_goMenu, tr(title), name);
        connect(item, &QAction::triggered, this,
                [this, item] { Q_EMIT commandTriggered(item->objectName(), item->data().toInt()); });
    }
    m_goMenu->addSeparator();
    for (const MivUserPlaces::Place& place : MivUserPlaces::places()) {
        if (place.tag == 0)
            continue;
        QAction* item = addItem(m_goMenu, tr(place.title), "gotoPathExecuted:", place.tag);
        connect(item, &QAction::triggered, this, [this, item] { gotoPathExecuted(item); });
    }
    QAction* network = addItem(m_goMenu, tr("Connections"), "gotoPathExecuted:", PlaceNetwork);
    connect(network, &QAction::triggered, this, [this, network] { gotoPathExecuted(network); });
    QAction* home = action(QStringLiteral("gotoPathExecuted:"), PlaceFirst);
    home->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(m_goMenu, &QMenu::aboutToShow, this, &MivMainMenu::fillPlaces);
    // Shortcuts of places reach folders before the menu was ever opened.
    fillPlaces();
}

QAction* MivMainMenu::action(const QString& name, int tag) const
{
    if (!m_menuBar)
        return nullptr;
    const QList<QAction*> items = m_menuBar->findChildren<QAction*>(name);
    for (QAction* item : items) {
        if (item->data().toInt() == tag)
            return item;
    }
    return nullptr;
}

QList<QAction*> MivMainMenu::toolActions() const
{
    QList<QAction*> items;
    for (QAction* item : m_toolsMenu->actions()) {
        if (item->objectName() == QLatin1String("toolsMenuSelected:"))
            items << item;
    }
    return items;
}

QMenuBar* MivMainMenu::menuBar() const
{
    return m_menuBar;
}

QList<QAction*> MivMainMenu::topLevelItems() const
{
    return m_menuBar ? m_menuBar->actions() : QList<QAction*>();
}

void MivMainMenu::updateToolsMenu()
{
    const auto context = MivContext::context();
    const QList<MivToolDef> tools = context ? context->tools() : QList<MivToolDef>();
    m_toolsMenu->menuAction()->setVisible(!tools.isEmpty());
    // The menu owns its items: clearing deletes them.
    m_toolsMenu->clear();
    if (m_controller)
        m_controller->removeAllToolbarItems();
    for (const MivToolDef& def : tools) {
        QAction* item = addItem(m_toolsMenu, def.name, "toolsMenuSelected:");
        if (def.shortcut) {
            item->setShortcut(plat::KeyCodeAdapter::keySequence(
                plat::VirtualKeyStroke{quint16(def.shortcut->keyCode), def.shortcut->modifierFlags}));
        }
        item->setProperty("def", QVariant::fromValue(def));
        connect(item, &QAction::triggered, this, [this, item] {
            const MivToolDef def = item->property("def").value<MivToolDef>();
            MIV_LOG_INFO(QStringLiteral("Tools item selected: %1 - def: %2").arg(item->text(), def.path));
            executeDefAction(def);
        });
        if (m_controller)
            m_controller->addToolbarItemForDefinition(def);
    }
    validateMenu(m_toolsMenu);
    Q_EMIT toolsChanged();
}

std::optional<MivToolPanelSelection> MivMainMenu::selectionOf(MivFilesViewController* panel) const
{
    if (!panel)
        return std::nullopt;
    return MivToolPanelSelection{panel->selectedContext(), panel->context()};
}

MivFilesViewController* MivMainMenu::activePanel() const
{
    MivFilesTabViewController* side = m_controller ? m_controller->activeTabPanel() : nullptr;
    return side ? side->activePanel() : nullptr;
}

MivFilesViewController* MivMainMenu::oppositePanel() const
{
    MivFilesTabViewController* side = m_controller ? m_controller->oppositeTabPanel() : nullptr;
    return side ? side->activePanel() : nullptr;
}

void MivMainMenu::toolbarButtonAction(const MivToolbarButton* button)
{
    if (button)
        executeDefAction(button->def());
}

void MivMainMenu::executeDefAction(const MivToolDef& def)
{
    MivToolRunner::executeDefAction(def, selectionOf(activePanel()), selectionOf(oppositePanel()));
}

void MivMainMenu::updateFlatStateForPanel(const MivFilesViewController* panel)
{
    if (QAction* item = action(QStringLiteral("showFlatFilesStructure:")))
        item->setChecked(panel && panel->flatStructure());
}

void MivMainMenu::mirrorPanel(MivFilesViewController* panel)
{
    updateFlatStateForPanel(panel);
    updateOnlySelectedState(panel && panel->onlySelected());
    // Only the list view exists: a panel shows as a list.
    updateViewState(panel ? 0 : -1);
    sortCriterionUpdated(panel ? panel->sortData() : std::nullopt);
}

void MivMainMenu::updateOnlySelectedState(bool onlySelected)
{
    if (QAction* item = action(QStringLiteral("showSelectedFiles:")))
        item->setChecked(onlySelected);
}

void MivMainMenu::updateViewState(int viewType)
{
    for (int tag = ViewTypeFirst; tag <= ViewTypeLast; ++tag) {
        if (QAction* item = action(QStringLiteral("selectFilesView:"), tag))
            item->setChecked(viewType == tag - ViewTypeFirst);
    }
}

void MivMainMenu::sortCriterionUpdated(const std::optional<plat::SortCriterion>& descriptor)
{
    for (QAction* item : m_sortByMenu->actions())
        item->setChecked(false);
    if (!descriptor)
        return;
    static const QMap<QString, int> tags = {{QStringLiteral("name"), SortByName},
                                            // The sort keys are stored ones: "extenssion" keeps its spelling.
                                            {QStringLiteral("extenssion"), SortByExtension},
                                            {QStringLiteral("modificationDate"), SortByDate},
                                            {QStringLiteral("size"), SortBySize},
                                            {QStringLiteral("perms"), SortByPerms}};
    const auto tag = tags.constFind(descriptor->key);
    if (tag != tags.constEnd()) {
        if (QAction* item = action(QStringLiteral("changeTableSorting:"), *tag))
            item->setChecked(true);
    }
    if (QAction* item = action(QStringLiteral("changeSortOrder:"), descriptor->ascending ? SortAscending : SortDescending))
        item->setChecked(true);
}

void MivMainMenu::setPrevEnabled(bool enabled)
{
    m_backEnabled = enabled;
    QAction* item = action(QStringLiteral("prevAction:"), GoBack);
    item->setEnabled(validateMenuItem(item));
}

void MivMainMenu::setNextEnabled(bool enabled)
{
    m_nextEnabled = enabled;
    QAction* item = action(QStringLiteral("nextAction:"), GoForward);
    item->setEnabled(validateMenuItem(item));
}

bool MivMainMenu::validateMenuItem(const QAction* item) const
{
    if (!item || item->isSeparator())
        return true;
    // A submenu opens only to something it can do.
    if (const QMenu* submenu = item->menu()) {
        const QList<QAction*> items = submenu->actions();
        return std::any_of(items.cbegin(), items.cend(),
                           [this](const QAction* child) { return !child->isSeparator() && validateMenuItem(child); });
    }
    const QString name = item->objectName();
    if (!MivCommandAvailability::isBuilt(name))
        return false;
    // Of the views, only the list and the thumbnails are built.
    if (name == QLatin1String("selectFilesView:"))
        return m_controller && m_controller->activePanel()
               && (item->data().toInt() == ViewAsList || item->data().toInt() == ViewAsThumbnails);
    if (MivActionBarViewController::command(name))
        return MivActionBarViewController::commandEnabled(name);
    if (isWindowCommand(name) && !m_controller)
        return false;
    // While a file view has the focus, the panel behind it decides its edit items.
    if (name == QLatin1String("cut:") || name == QLatin1String("copy:") || name == QLatin1String("paste:")) {
        QWidget* focus = QApplication::focusWidget();
        if (IFilesViewDataSource* source = MivFilesPanelForwarding::resolveDataSource(focus))
            return source->processValidateMenuItem(focus, item);
    }
    // The active panel decides its Subversion items.
    if (name.startsWith(QLatin1String("svn"))) {
        MivFilesViewController* panel = activePanel();
        return panel && panel->processValidateMenuItem(QApplication::focusWidget(), item);
    }
    // The marks belong to the file view with the focus; elsewhere (the
    // command line, the toolbar's field) they do nothing, and are greyed.
    if (isMarkCommand(name) || name == QLatin1String(kGoInsideArchive))
        return MivFilesPanelForwarding::resolveDataSource(QApplication::focusWidget()) != nullptr;
    if (name == QLatin1String("exportSettingsToDropbox:") || name == QLatin1String("importSettingsFromDropbox:"))
        return MivDropboxManagerV2::dropBoxManager().isLinked();
    if (name == QLatin1String("prevAction:"))
        return m_backEnabled;
    if (name == QLatin1String("nextAction:"))
        return m_nextEnabled;
    return m_controller ? m_controller->validateMenuItem(name) : true;
}

void MivMainMenu::validateMenu(QMenu* menu)
{
    for (QAction* item : menu->actions())
        item->setEnabled(validateMenuItem(item));
    // The plug-ins menu always opens: what its items can do follows the
    // active panel's cursor, which moves without a word to the menu bar, and
    // a greyed menu of the bar would never open to be judged again.
    if (menu == m_pluginsMenu)
        return;
    // The menu's own item too: a disabled menu takes its items' keys with
    // it, and the bar's overflow menu, which judges it, seldom opens.
    menu->menuAction()->setEnabled(validateMenuItem(menu->menuAction()));
}

void MivMainMenu::goBack()
{
    action(QStringLiteral("prevAction:"), GoBack)->trigger();
}

void MivMainMenu::goForward()
{
    action(QStringLiteral("nextAction:"), GoForward)->trigger();
}

void MivMainMenu::updateFloatingMenu()
{
    const QWidget* window = m_controller ? static_cast<QWidget*>(m_controller->window()) : nullptr;
    if (QAction* item = action(QStringLiteral("setFloating:")))
        item->setChecked(window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void MivMainMenu::updateViewTitles()
{
    const auto context = MivContext::context();
    MivFilesTabViewController* side = m_controller ? m_controller->activeTabPanel() : nullptr;
    const auto entry = side ? side->entry() : nullptr;
    struct Row
    {
        int tag;
        const char* name;
        std::optional<bool> shown;
        const char* hide;
        const char* show;
    };
    const auto fromContext = [&context](bool (MivContext::*getter)() const) -> std::optional<bool> {
        return context ? std::optional<bool>(((*context).*getter)()) : std::nullopt;
    };
    const Row rows[] = {
        {CommandLine, "showHideCommandLine:", fromContext(&MivContext::commandLineVisible), "Hide Command Line", "Show Command Line"},
        {ActionBar, "showHideActionBar:", fromContext(&MivContext::actionBarVisible), "Hide Action Bar", "Show Action Bar"},
        {InfoPanel, "showHideInfo:", m_controller ? m_controller->infoShowed() : false, "Hide Info Panel",
         "Show Info Panel"},
        {HiddenFiles, "showHiddenFiles:", entry ? std::optional<bool>(entry->showHidden()) : std::optional<bool>(false),
         "Hide Hidden Files", "Show Hidden Files"},
        {TabBar, "showHideTabBar:", side ? std::optional<bool>(!side->isTabBarHidden()) : std::optional<bool>(true),
         "Hide Tab Bar", "Show Tab Bar"},
        {DriveBar, "showHideDriveBar:", side ? std::optional<bool>(!side->isDriveBarHidden()) : std::optional<bool>(true),
         "Hide Drive Bar", "Show Drive Bar"},
        {PathBar, "showHidePathBar:", side ? std::optional<bool>(!side->isPathBarHidden()) : std::optional<bool>(true),
         "Hide Path Bar", "Show Path Bar"},
        {StatusBar, "showHideStatusBar:", fromContext(&MivContext::statusBarVisible), "Hide Status Bar", "Show Status Bar"},
        {SideBar, "showHideSideBar:", fromContext(&MivContext::sideBarVisible), "Hide Side Bar", "Show Side Bar"},
    };
    for (const Row& row : rows) {
        QAction* item = action(QString::fromLatin1(row.name), row.tag);
        if (item)
            item->setText(tr(row.shown.value_or(true) ? row.hide : row.show));
    }
    if (QAction* item = action(QStringLiteral("toggleDualVertical:")))
        // A vertical divider: the panels stand side by side.
        item->setText(!context || context->dualVertical() ? tr("Stack Panels") : tr("Panels Side by Side"));
    updateFlatStateForPanel(activePanel());
}

void MivMainMenu::fillPlaces()
{
    QAction* home = action(QStringLiteral("gotoPathExecuted:"), PlaceFirst);
    if (!home || home->property("place").isValid())
        return;
    for (const MivUserPlaces::Place& place : MivUserPlaces::places()) {
        if (place.tag == 0)
            continue;
        QAction* item = action(QStringLiteral("gotoPathExecuted:"), place.tag);
        QString path = place.folder();
        if (!item || path.isEmpty() || !QFileInfo(path).isDir()) {
            if (item)
                item->setVisible(false);
            continue;
        }
        if (place.realPath)
            path = MivContext::realFileSystemPathFor(path);
        item->setText(QFileInfo(path).fileName().isEmpty() ? tr(place.title) : QFileInfo(path).fileName());
        item->setIcon(QIcon::fromTheme(QString::fromLatin1(place.icon)));
        item->setProperty("place", path);
    }
    if (QAction* network = action(QStringLiteral("gotoPathExecuted:"), PlaceNetwork)) {
        const QString root = QStringLiteral("NETWORK");
        const bool known = MivFileDataManager::makeInstanceForString(root, false) != nullptr;
        network->setVisible(known);
        if (known) {
            network->setText(tr("Connections"));
            network->setIcon(QIcon::fromTheme(QStringLiteral("network-workgroup")));
            network->setProperty("place", root);
        }
    }
}

void MivMainMenu::gotoPathExecuted(QAction* item)
{
    const QString place = item->property("place").toString();
    if (place.isEmpty())
        return;
    const MivFileDataPtr data = MivFileDataManager::makeInstanceForString(place, true);
    if (!data)
        return;
    plat::NotificationBus::defaultBus().post(kFilesTableContextNeedChangeNotification, data.get(),
                                             {{QStringLiteral("item"), QVariant::fromValue(data)}});
}

void MivMainMenu::showFlatFilesStructure(QAction* item)
{
    // The tick may be stale (entering a folder leaves flat mode, another
    // panel may be active): the panel's own mode is what is switched.
    Q_UNUSED(item);
    MivFilesViewController* panel = activePanel();
    if (panel) {
        panel->setFlatStructure(!panel->flatStructure());
        panel->refreshPanel(true);
    }
    updateFlatStateForPanel(panel);
}

void MivMainMenu::selectFilesView(QAction* item)
{
    updateViewState(item->data().toInt() - ViewTypeFirst);
    if (m_controller && (item->data().toInt() == ViewAsList || item->data().toInt() == ViewAsThumbnails))
        m_controller->mainViewAction(item->data().toInt() == ViewAsList ? 1 : 0);
    Q_EMIT commandTriggered(item->objectName(), item->data().toInt());
}

void MivMainMenu::emptyTrash()
{
    const int answer = MivAlertUtils::runYesNoAlertWithMessage(
        tr("Do you really want to empty trash ?"),
        tr("Files in trash will be deleted permanently if you choose YES."), QString());
    if (answer != kYesAnswer)
        return;
    // A large trash, or one on a slow volume, takes long: the window goes on.
    if (!m_trashQueue)
        m_trashQueue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo-empty-trash");
    QPointer<MivMainMenu> self(this);
    m_trashQueue->async([self] {
        plat::Error error;
        QList<plat::MountEntry> table = plat::MountTable::read(MivSystemRoots::current().procRoot, &error).value_or(QList<plat::MountEntry>());
        if (!error.isNull())
            MIV_LOG_WARN(QStringLiteral("Emptying the trash without the mount table: %1").arg(error.localizedDescription()));
        // A root that is no mount point of its own (a container) has a trash too.
        plat::MountTable::addRootIfMissing(&table);
        error = plat::Error();
        const bool emptied = plat::Trash::emptyTrash(trashVolumes(std::move(table)), &error);
        MivExec::runAsyncOnMainThread([self, emptied, error] {
            if (!emptied)
                MivErrorPresenter::presentError(error);
            if (self)
                Q_EMIT self->trashEmptied(emptied);
        });
    });
}

void MivMainMenu::showPreferencesDialog()
{
    Q_EMIT preferencesRequested();
}
