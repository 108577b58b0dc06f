#pragma once

#include "app/menu/MivMenuShortcuts.h"
#include "app/tools/MivToolDef.h"
#include "app/tools/MivToolPanelSelection.h"
#include "platform/NotificationToken.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class MivFilesViewController;
class MivToolbarButton;
class MivWinController;
class QAction;
class QMenu;
class QMenuBar;

namespace plat {
class SerialQueue;
struct SortCriterion;
}

// The main menu: its View, Sort By and Go items mirror the active panel, its
// Edit items mark in the focused file view, its Tabs items work on the active
// side, its Tools menu is built from the user's tools, and a few commands
// belong to the application as a whole (preferences, empty trash, settings
// transfer, quit). Each action's objectName is the command's name and its
// data the item's tag; the pair names the item in stored menu shortcuts.
// Commands that the window carries out are announced by commandTriggered and
// change nothing here. An item is enabled only while validateMenuItem says
// so: never for a command that is not built (MivCommandAvailability). Items
// are validated when their menu opens and when their key is pressed. GUI
// thread only; the menu bar owns the menus.
class MivMainMenu : public QObject
{
    Q_OBJECT

public:
    // Item tags.
    enum Tag : int {
        SortByName = 0, SortByExtension = 1, SortByDate = 2, SortBySize = 3, SortByPerms = 4,
        SortAscending = 201, SortDescending = 202,
        ViewTypeFirst = 450, ViewTypeLast = 453, ViewAsList = 450, ViewAsThumbnails = 453,
        CommandLine = 85, PathBar = 86, DriveBar = 87, TabBar = 88,
        SideBar = 91, StatusBar = 92, HiddenFiles = 93, InfoPanel = 94, ActionBar = 95,
        PlaceFirst = 220, PlaceNetwork = 228, GoBack = 230, GoForward = 231,
        // The top-level menus whose items change at run time.
        ToolsMenu = 499, PluginsMenu = 556,
    };

    // The notification that asks the window to open an item in the active
    // panel; its object is the item.
    static const QString kFilesTableContextNeedChangeNotification;

    // The panel command a menu item stands for and whose default key it
    // shows (Go Inside Archive: the panel's own key), else empty: the two
    // are one command, not two that share a key.
    static QString panelCommandOf(const QAction* item);

    // The controller gives the active and opposite panels; it may be null
    // (then the panel-dependent commands do nothing).
    MivMainMenu(QMenuBar* menuBar, MivWinController* controller, QObject* parent = nullptr);
    ~MivMainMenu() override;

    // The action with that command name and tag; null when none.
    QAction* action(const QString& name, int tag = 0) const;
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu* viewMenu() const { return m_viewMenu; }
    QMenu* goMenu() const { return m_goMenu; }
    QMenu* fileCommandsMenu() const { return m_fileCommandsMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* sortByMenu() const { return m_sortByMenu; }
    QMenu* tabsMenu() const { return m_tabsMenu; }
    // The plug-ins' commands, shown while Subversion support is on.
    QMenu* pluginsMenu() const { return m_pluginsMenu; }
    void updatePluginsMenu();
    // The Tools menu's items, one per tool in list order.
    QList<QAction*> toolActions() const;
    QList<QAction*> topLevelItems() const;
    QMenuBar* menuBar() const;
    MivMenuShortcuts& shortcuts() { return m_shortcuts; }

    // Rebuilds the Tools menu and the window's tool buttons from the
    // settings' tools; the menu is hidden without any.
    void updateToolsMenu();
    // A tool button of the window was pressed: runs its tool.
    void toolbarButtonAction(const MivToolbarButton* button);
    // Runs a tool with the active panel as source and the opposite as target.
    void executeDefAction(const MivToolDef& def);

    // Mirrors of the active panel (null: no panel): the window tells on
    // activation, on a change of order or mode, and on header clicks.
    void mirrorPanel(MivFilesViewController* panel);
    void updateFlatStateForPanel(const MivFilesViewController* panel);
    void updateOnlySelectedState(bool onlySelected);
    void updateViewState(int viewType);
    void sortCriterionUpdated(const std::optional<plat::SortCriterion>& descriptor);
    void setPrevEnabled(bool enabled);
    void setNextEnabled(bool enabled);
    void goBack();
    void goForward();
    // Ticks the floating-window item while the main window stays on top;
    // the window calls it when it changes its level.
    void updateFloatingMenu();

    // Titles of the View menu's show/hide items by the current state; run
    // each time the menu opens.
    void updateViewTitles();
    // Fills the Go menu's places once, the first time it opens.
    void fillPlaces();

    // Whether the item's command can run now: built, and possible now (the
    // action bar's state, Back and Forward by the active panel's history,
    // the window's rules for the commands it carries out).
    bool validateMenuItem(const QAction* item) const;
    // Enables the menu's items by validateMenuItem.
    void validateMenu(QMenu* menu);

    // Asks, then, when the answer is true, empties the home trash and the
    // user's trash on every mounted volume on a worker; trashEmptied follows.
    void emptyTrash();
    void showPreferencesDialog();

    // Stored menu shortcuts reach the live menu (start-up).
    void reloadShortcuts() { m_shortcuts.reloadShortcuts(topLevelItems()); }

Q_SIGNALS:
    // A command of another part of the window: its name and tag.
    void commandTriggered(const QString& name, int tag);
    // The Tools menu and the tool buttons were rebuilt.
    void toolsChanged();
    void preferencesRequested();
    // Emptying the trash ended; a failure has been shown.
    void trashEmptied(bool emptied);

private:
    // Enter on a file no application opens names Go Inside Archive with
    // this menu's key for it.
    void installGoInsideHint();
    QAction* addItem(QMenu* menu, const QString& title, const char* name, int tag = 0, bool checkable = false);
    void buildFileMenu(QMenuBar* menuBar);
    // Cut, copy and paste of the active panel's items; the marks of the
    // focused file view.
    void buildEditMenu(QMenuBar* menuBar);
    // The file commands (the action bar's), second of the menu bar.
    void buildFileCommandsMenu(QMenuBar* menuBar);
    void buildViewMenu(QMenuBar* menuBar);
    void buildGoMenu(QMenuBar* menuBar);
    // The active side's tabs.
    void buildTabsMenu(QMenuBar* menuBar);
    void buildPluginsMenu(QMenuBar* menuBar);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The items whose key is that key, validated now: a key fires exactly
    // when its command can run, whatever happened since its menu last opened.
    void validateItemsForKey(int key, Qt::KeyboardModifiers modifiers);
    void gotoPathExecuted(QAction* item);
    void showFlatFilesStructure(QAction* item);
    void selectFilesView(QAction* item);
    std::optional<MivToolPanelSelection> selectionOf(MivFilesViewController* panel) const;
    MivFilesViewController* activePanel() const;
    MivFilesViewController* oppositePanel() const;

    QPointer<MivWinController> m_controller;
    QPointer<QMenuBar> m_menuBar;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_fileCommandsMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_sortByMenu = nullptr;
    QMenu* m_goMenu = nullptr;
    QMenu* m_tabsMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_pluginsMenu = nullptr;
    bool m_backEnabled = false;
    bool m_nextEnabled = false;
    std::shared_ptr<plat::SerialQueue> m_trashQueue;
    MivMenuShortcuts m_shortcuts;
    plat::NotificationToken m_stateObserver;
    plat::NotificationToken m_accountObserver;
};
