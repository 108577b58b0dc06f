#pragma once

#include "app/controls/IMivSplitViewListener.h"
#include "app/window/IMivFileOperationContext.h"
#include "app/window/IMivMainWindowDelegate.h"
#include "platform/NotificationToken.h"
#include "platform/ObjectTaskQueue.h"
#include "platform/TimerSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class IMivVolumeInfo;
class MivActionBarViewController;
class MivFilesArrangement;
class MivFileOperationData;
class MivCollapsibleSplitView;
class MivFileSearchField;
class MivGoToPathWindowController;
class MivPermsApplyWindowController;
class MivPermsWindowController;
class MivProcessWindowController;
class MivFilesCompareWindowController;
class MivSearchWindowController;
class MivSplittingConfigWindowController;
class MivChecksumWindowController;
class MivCommandLineController;
class MivFilesTabViewController;
class MivFilesViewController;
class MivFileOpenController;
class MivConnectionWindowController;
class MivInfoDrawerController;
class MivMainWindow;
class MivOperationProgressSegmentedCell;
class MivProgressIndicator;
class MivQuickViewController;
class MivCpuUsageIndicator;
class MivSidebarDataSource;
class MivSidebarSourceList;
struct MivToolDef;
class MivToolbarButton;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QToolBar;
class QWidget;

// Controller of the main window: builds the window (the sidebar slot and
// both sides in split views, then the command line, action bar and status
// bar as rows), tracks the active panel, carries out the window's control
// keys, keeps the status bar and toolbar in step with the active panel, and
// keeps the window's state in the settings context. It hands the file
// commands to the operations controller, shows the panels' busy state and
// refreshes the panels after an operation. One per process, owned by the
// application delegate; GUI thread only (notification handlers and the
// refresh callbacks that run elsewhere hop to it).
class MivWinController : public QObject,
                         public IMivFileOperationContext,
                         private IMivSplitViewListener,
                         private IMivMainWindowDelegate
{
    Q_OBJECT

public:
    // Makes one side; tests hand in stand-ins for the sides.
    using SideFactory = std::function<MivFilesTabViewController*(QWidget* parent)>;

    // General-store keys of the window's state.
    static const QString kActiveLeftSideKey;
    static const QString kCommandLineHistoryKey;
    // The window's size, place and maximized state (QWidget::saveGeometry).
    static const QString kWindowFrameKey;
    // Fixed heights of the rows under the panels.
    static constexpr int kStatusBarHeight = 28;
    static constexpr int kActionBarHeight = 30;
    static constexpr int kCommandLineHeight = 33;
    static constexpr int kSidebarFirstWidth = 200;
    // The toolbar's filter field never gets narrower.
    static constexpr int kSearchFieldMinimumWidth = 160;

    explicit MivWinController(SideFactory sideFactory = {});
    ~MivWinController() override;

    MivMainWindow* window() const;
    void showWindow();

    MivFilesTabViewController* leftController() const { return m_left; }
    MivFilesTabViewController* rightController() const { return m_right; }

    // --- The active panel, derived on every request ---
    MivFilesViewController* activePanel() const override;
    MivFilesViewController* lastActiveTable() const;
    MivFilesViewController* oppositePanel() const override;
    MivFilesViewController* oppositePanelFor(const MivFilesViewController* panel) const override;
    MivFileDataPtr activeContext() const override;
    // The side holding the active panel; without one, the side that last held
    // the focus, else the right side.
    MivFilesTabViewController* activeTabPanel() const;
    MivFilesTabViewController* oppositeTabPanel() const;
    // A panel of either side became the focus: it becomes the active one.
    void filesComponentActivated(MivFilesViewController* panel);
    // Makes the candidate active when it is a side's panel (else none) and
    // tells the observers.
    void tryUpdateActivePanel(MivFilesViewController* candidate);

    // --- Control keys (the user info of the panel's notification) ---
    void tableControlKeyPressed(const QVariantMap& userInfo);
    // The window's own targets.
    void goUpFolder();
    void showHiddenFiles();
    bool checkRemove() const override;
    void deleteFile() override;
    void openSelectedInTargetPanel(bool left);
    // The hidden-files control follows the panel's side.
    void updateHiddenControl(MivFilesViewController* panel) override;

    // --- File operations ---
    // The drag operations of a drop.
    static constexpr quint64 kDragOperationCopy = 1;
    static constexpr quint64 kDragOperationMove = 16;
    static constexpr quint64 kDragOperationDelete = 32;
    // The operation kind of a drop's drag operation; none for an operation
    // that is neither copy, move nor delete.
    static std::optional<qint32> kindForDragOperation(quint64 dragOperation);
    void performFileOperation(qint32 kind, bool toOpposite) override;
    void performFileOperation(qint32 kind, MivFilesViewController* sourcePanel, bool toOpposite) override;
    void performFileOperation(qint32 kind, const QList<MivFileDataPtr>& sources, const MivFileDataPtr& dest,
                              const MivFileDataPtr& sourceContext, bool useWindow,
                              const std::shared_ptr<IMivFileOperationRefreshDelegate>& refreshDelegate,
                              const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate, const QString& destName,
                              bool recursive, QObject* sourcePanel, QObject* destPanel) override;
    // The window for the operation's dialogs: none for a move to the trash
    // and for unpacking in place.
    QWidget* windowForOperation(qint32 kind, bool toOpposite) const;
    // "FilesTableDropCompleteNotification": the destination panel (object)
    // and the user info "source", "operation", "draggingSource", "dest".
    void dropOperationComplete(const void* object, const QVariantMap& userInfo);
    void mainWindowToFront(QObject* sender) override;
    // The object the operations engine hands the window's refresh to: it
    // outlives nothing, and forwards to the window while the window lives.
    std::shared_ptr<IMivFileOperationRefreshDelegate> refreshDelegate() const { return m_refreshForwarder; }

    // IMivFileOperationRefreshDelegate (any thread). A panel as object is
    // its busy state, shown after a delay; none is the status bar's spinner.
    void notifyStart(QObject* notification) override;
    void notifyStop(QObject* notification) override;
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation) override;
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>& operation) override;
    // The delay before a panel shows its busy state.
    static constexpr std::chrono::milliseconds kSpinnerDelay{200};
    // Running loads of the panel (its busy count).
    int spinCount(const MivFilesViewController* panel) const;
    QWidget* statusSpinner() const;

    // --- Action bar ---
    MivActionBarViewController* actionBarController() const { return m_actionBarController; }
    void refreshActionButtons() override;

    // --- Panel notifications ---
    // The active panel's focused item changed: the status bar shows it. Late
    // news of an item the panel has moved away from is ignored.
    void fileSelectionChanged(const MivFileDataPtr& item);
    // Controls that depend on the panel, when it is the active one.
    void doUpdatePanelUI(MivFilesViewController* panel, bool updateSpace);
    // The panel's quick filter changed: the toolbar's field follows the active panel.
    void tableFilterChanged(MivFilesViewController* panel);
    // Opens the folder in the active side and focuses its panel; a place that
    // cannot be opened as a folder is refused with an error.
    void changeContextForActiveTable(const MivFileDataPtr& item);
    // A network place was connected: it gets a tab in the active side and,
    // as a copy that never asks for credentials, a row in the network root.
    void addNetObjectView(const MivFileDataPtr& item);

    // --- Status bar ---
    struct SpaceInfo
    {
        double level = 0.0;
        QString text;
    };
    // Level and caption for a volume record; none gives the empty level and "---".
    static SpaceInfo spaceInfoFor(const IMivVolumeInfo* volume);
    void updateSpaceInfo(MivFilesViewController* panel);
    QLabel* contextPath() const { return m_contextPath; }
    MivProgressIndicator* levelProgress() const { return m_levelProgress; }
    MivCpuUsageIndicator* cpuIndicator() const { return m_cpuIndicator; }

    // --- Layout ---
    MivCollapsibleSplitView* mainSplitView() const { return m_mainSplitView; }
    MivSidebarSourceList* sidebar() const { return m_sidebar; }
    MivSidebarDataSource* sidebarDataSource() const { return m_sidebarDataSource; }
    MivCollapsibleSplitView* filesSplit() const { return m_filesSplit; }
    QWidget* commandLine() const { return m_commandLine; }
    QWidget* actionBar() const { return m_actionBar; }
    QWidget* statusBar() const { return m_statusBar; }
    QComboBox* commandLineComboField() const { return m_commandLineComboField; }
    MivCommandLineController* commandLineController() const { return m_commandLineController; }
    // Brings sidebar, sides and bars to the settings.
    void restructureWithAnimation(bool animate);
    // Sides and orientation only; answers whether the orientation changed.
    bool restructureFilesViewWithAnimation(bool animate);
    bool isLeftPanelCollapsed() const;
    bool isRightPanelCollapsed() const;
    void collapseOrExpandLeftPanelWithAnimation(bool animate);
    void collapseOrExpandRightPanelWithAnimation(bool animate);
    // The side split changed width: the panels' name columns take the change.
    void filesSplitWidthChanged(int newWidth);
    // The share of a width change each panel's name column takes: the
    // active one's first. The opposite one gets none while the tables keep
    // their settings in step (it follows the active one).
    static std::pair<double, double> nameColumnShares(double delta, double activeWidth, double oppositeWidth,
                                                      bool sideBySide, bool synchronised);

    // --- Toolbar ---
    QToolBar* mainToolbar() const { return m_mainToolbar; }
    // One of the toolbar's named controls ("cpyControl", "hiddenControl", ...).
    QAction* toolbarControl(const QString& name) const { return m_controls.value(name); }
    MivFileSearchField* searchField() const { return m_searchField; }
    // The menu of the toolbar's Select control: its segments in order.
    QMenu* selectMenu() const { return m_selectMenu; }
    // The menu of the toolbar's view-type control: as List, as Thumbnails.
    QMenu* viewTypeMenu() const { return m_viewTypeMenu; }
    // The user tools' buttons, one per definition in list order; pressing
    // one emits toolbarButtonTriggered.
    void removeAllToolbarItems();
    void addToolbarItemForDefinition(const MivToolDef& definition);
    QStringList toolbarAllowedItemIdentifiers() const;
    // The button of the first tool with that name; null when no tool has it.
    QAction* toolbarItemForIdentifier(const QString& identifier);
    // Enables the controls by validateToolbarControl, for the active panel.
    void updateControls(MivFilesViewController* panel);
    // Whether the named control's command can run now: built
    // (MivCommandAvailability), not waiting for its last change to end, and
    // possible for the panel (the action state holder's flags, the panel's
    // history, a local folder for the terminal).
    bool validateToolbarControl(const QString& name, MivFilesViewController* panel) const;
    // The toolbar item whose ring shows the background operations' progress.
    MivOperationProgressSegmentedCell* progressToolbarItem() const { return m_progressToolbarItem; }

    // --- View type (MivWinController_ViewType.cpp) ---
    // The active panel shows its thumbnails (0) or its list (1); the View
    // menu's tick, the toolbar's "File View" and its view-type control
    // follow. "File View" flips between the two; the view-type control is a
    // menu of both.
    void mainViewAction(int viewType);
    void toggleFileView();
    // The View menu's tick and the toolbar's state for the panel's type.
    void updateViewTypeControls(MivFilesViewController* panel);

    // --- Connecting to a server (MivWinController_Connect.cpp) ---
    // A new connection dialog as a sheet on the window; it stays until the
    // next Connect replaces it.
    void toolbarActionConnect();
    MivConnectionWindowController* connections() const;

    // --- Background operations list (the settings' progressPopover) ---
    // As a popover under the toolbar's progress item.
    void toolbarActionProgress();
    // As its floating window.
    void showOperationsPanel();

    // --- The network transfer log (the settings' ftpTranscript) ---
    void showFtpTranscript();

    // --- Shortcuts ---
    // Applies the user's menu shortcuts. Callable from any thread: menu
    // actions change on the GUI thread only.
    using ShortcutApplier = std::function<void(MivMainWindow* window)>;
    static void setShortcutApplier(ShortcutApplier applier);
    void reloadShortcuts();

    // --- Start and quit ---
    // Once the window is on screen: focuses the side that was active at the last quit.
    void started();
    // Writes the window's state into the settings context (at quit, before
    // shutdown), its frame and maximized state included; the next window
    // comes back with them.
    void saveState();
    // Closes both sides, left then right.
    void shutdown();

    void setColumnSizeAdjusterDisabled(bool disabled) { m_columnSizeAdjusterDisabled = disabled; }
    bool columnSizeAdjusterDisabled() const { return m_columnSizeAdjusterDisabled; }

    // The command line's remembered entries, newest first.
    QStringList commandLineHistory() const;
    void setCommandLineHistory(const QStringList& history);

    // MivFileDataOpener (_Open.cpp). openFile may be called on any thread:
    // the opening goes on on the GUI thread.
    void openFile(const MivFileDataPtr& file, qint32 forOperation) override;
    void openFileFor(qint32 operation) override;
    MivFileOpenController* fileOpener();
    // The info drawer, made on first use (_Open.cpp).
    MivInfoDrawerController* infoDrawer();
    void showHideInfo();
    bool infoShowed() const;
    // Opens the drawer when it was open at the last quit.
    void restoreInfoDrawer();
    // The toolbar's and the menu's file commands reach the action bar.
    void runFileCommand(const QString& command);

    // --- Menu validation and the window's own file commands (_FileCommands.cpp) ---
    // Whether the main menu's item of that command may run now, judged from
    // the action state's flags and the active and opposite panels, read
    // afresh. Make Alias, which has no meaning here, answers false. Items the
    // window has no rule for answer true (the menu judges them). Whether a
    // command is built at all is MivCommandAvailability's to say.
    bool validateMenuItem(const QString& name) const;
    // Runs the window's command of a menu item (Edit's copy and paste, the
    // file commands the window carries out itself).
    void runMenuCommand(const QString& name);
    // The active panel's text, share and file-manager commands; false for any other name.
    bool runPanelTextCommand(const QString& name);
    // The active panel's selection to the clipboard, and the clipboard's
    // items into the active panel's folder.
    void copyToClipboard();
    void pasteFromClipboard();
    // A copy of the item under the cursor in its own folder, under a free
    // "-cpy" name. The name and a second connection to the folder are found
    // on a worker; the copy goes to the operations controller without a
    // window. A folder that cannot be reached again is reported, not copied.
    void duplicate();
    // A free name for a copy of the item in the folder: "-cpy" goes before
    // the extension until no child of that name exists. Null when none was
    // found (a folder that claims every name). Asks the folder: not for the
    // GUI thread when the folder is remote.
    static QString resolveDuplicateName(const MivFileDataPtr& item, const MivFileDataPtr& folder);
    // Marks, in both panels, every shown file that the other panel lacks or
    // has older. The comparison runs on a worker; the marks are set on the
    // GUI thread, unless a panel has shown other rows meanwhile. `done` runs
    // on the GUI thread in any case.
    void compareDirs(std::function<void()> done = {});
    // The marks of a comparison: the rows of each side to mark, in display
    // order. Folders and the ".." row never take part. Any thread.
    struct CompareResult
    {
        QList<MivFileDataPtr> active;
        QList<MivFileDataPtr> opposite;
    };
    static CompareResult compareFolders(const MivFilesArrangement& active, const MivFilesArrangement& opposite);
    // The modification-date dialog on the selection; the panel does not
    // reload while it is open, and reloads after OK.
    void changeModDate();
    // The permissions dialog on the selection; the panel does not reload
    // while it is open or its change is applied, and reloads afterwards.
    // Returns at once: the dialog and the job end on their own.
    void permissions();
    MivPermsWindowController* permsController() const { return m_permsController.get(); }
    MivPermsApplyWindowController* permsApplyController() const { return m_permsApply.get(); }
    // Split and combine (MivWinController_SplitCombine.cpp). The split asks
    // for the part size and writes the active panel's focused file into the
    // other panel's folder (or the local folder chosen in the sheet); the
    // combine joins the parts of the focused file into its own folder. Both
    // return at once; the report and the refresh come once the work ended,
    // also after a Cancel.
    void splitFile();
    void combineFiles();
    MivSplittingConfigWindowController* splitConfigController() const { return m_splitConfig.get(); }
    // The split or combine that runs, until its work ended and was reported.
    MivProcessWindowController* splitCombineJob() const { return m_splitCombineJob.get(); }
    // The checksum window (MivWinController_Checksums.cpp) as a sheet of the
    // main window: calculating over the active panel's selection, or
    // verifying against its folder. Returns at once; the window goes when
    // its sheet ends.
    void calculateChecksum();
    void verifyChecksum();
    MivChecksumWindowController* checksumWindow() const { return m_checksumWindow.get(); }
    void showChecksumWindow(const QList<MivFileDataPtr>& items, bool verify);
    // The compare window (MivWinController_Compare.cpp) with the last
    // selected file of the other panel on the left and of the active panel
    // on the right, each through a local copy when it is remote (made on a
    // worker first); a folder or a declined copy leaves its side empty.
    void compareByContent();
    MivFilesCompareWindowController* compareController() const { return m_compareWindow.get(); }
    // The find-files dialog (MivWinController_Search.cpp) as a sheet, over
    // the active panel's folder when it takes part in copying. It ends by
    // showing a found file selected in its folder in the active panel, or by
    // opening the handed-over items as a search-result folder in a new tab.
    void searchFiles();
    MivSearchWindowController* searchController() const { return m_searchWindow.get(); }
    // The URL the dialog starts from for a panel's folder; none when its
    // files cannot be read.
    static std::optional<QUrl> searchStartFor(const MivFileDataPtr& folder);
    // A terminal in the active folder.
    void openTerminal();
    // What starts a terminal: the program (looked up along PATH), its
    // arguments, one element each, and the folder it starts in.
    struct TerminalCommand
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        bool isNull() const { return program.isEmpty(); }
    };
    static constexpr const char* kTerminalProgram = "x-terminal-emulator";
    // For a folder: a local one opens a terminal there; an SFTP folder
    // (an item whose URL has the "ssh" scheme) opens ssh to its server;
    // anything else nothing.
    static TerminalCommand terminalCommandFor(const MivFileDataPtr& folder);
    // A terminal running ssh to the URL's server. User, host and port are
    // arguments of their own, never parts of a command line a shell reads.
    static TerminalCommand sshTerminalCommand(const QUrl& url);

    // --- Previews (_QuickView.cpp) ---
    // The quick view panel in place of the side that is not active, or
    // that side back again.
    void showQuickViewPanel();
    // The preview window on the active panel's selected items, or closed.
    void quickLookPreview();
    MivQuickViewController* quickView() const { return m_quickView; }

    // --- Back and forward (_Navigation.cpp) ---
    void prevAction();
    void nextAction();
    // An entry chosen in the back or forward history menu.
    void prevNextMenuAction(const MivFileDataPtr& entry);
    // The toolbar's back and forward controls and the menu's items follow
    // the panel's history, when it is the active one.
    void updatePrevNextControlsForPanel(MivFilesViewController* panel);
    // The menus of the toolbar's back and forward controls (press and hold).
    QMenu* backHistoryMenu() const { return m_backHistoryMenu; }
    QMenu* forwardHistoryMenu() const { return m_forwardHistoryMenu; }
    // Fills a history menu as it opens: the active panel's earlier or later
    // entries while its control is enabled; emptied without an active panel.
    void menuNeedsUpdate(QMenu* menu);

    // --- View, layout and navigation commands (_ViewCommands.cpp) ---
    // A View or Sort By item of the menu: its command name and tag.
    void runViewCommand(const QString& name, int tag);
    // Tags 0 to 4 sort the active panel by name, extension, date, size or
    // permissions (a second time flips the direction); 201 and 202 set the
    // order ascending and descending on the current key; others nothing.
    void changeTableSorting(int tag);
    // The selection segments: all, group, by extension, invert, none.
    void selectAction(int segment);
    // One panel or two; ignored while the last change still animates.
    void dualSinglePane();
    // Side by side or stacked; from one panel both come back first.
    void toggleDualVertical();
    // The sidebar; ignored while its last change still animates.
    void showHideSideBar();
    // Exchanges the selected tabs' panels of the two sides: each side keeps
    // its columns, the tab locks travel with the panels, and the focus
    // stays with the panel that had it. Nothing changes unless both sides
    // can take a panel.
    void swapPanels();
    // The active panel shows only its marked items, or its whole folder again.
    void showSelectedFiles();
    // The window floats over the others, or no longer does.
    void setFloating();
    // The active panel's folder, with its focused item, in the other side.
    void viewInOpposite();
    // Lists the active panel's folder again, dropping cached items.
    void toolbarActionRefresh();
    // The go-to-folder sheet on the main window, starting at the active
    // panel's folder (else the home folder); the folder chosen opens in the
    // active panel.
    void goToFolder();
    MivGoToPathWindowController* goToPathController() const { return m_gotoWinCtrl.get(); }
    // The active panel's path editor.
    void showEditPathPanel();
    // The toolbar field's text and mode filter the panel last made active,
    // even while the focus is in the field.
    void doSearch();

Q_SIGNALS:
    // The active panel, or its order, flat mode or only-selected view,
    // changed: the menu's ticks follow (null: no panel).
    void activePanelViewStateChanged(MivFilesViewController* panel);
    // The window's level changed.
    void floatingChanged(bool floating);
    // A tool's toolbar button was pressed; the main menu runs its tool.
    void toolbarButtonTriggered(MivToolbarButton* button);
    // Whether the active panel can go back and forward now (for the menu).
    void prevNextEnabledChanged(bool prevEnabled, bool nextEnabled);

private Q_SLOTS:
    // A panel's history changed (its signal).
    void panelHistoryChanged();
    // A panel's order, flat mode or only-selected view changed (its signal).
    void panelViewStateChanged();

private:
    // As changeContextForActiveTable, for the given side.
    void changeContextForSide(MivFilesTabViewController* side, const MivFileDataPtr& item);
    MivFilesTabViewController* makeSide(const QString& ident, QWidget* parent);
    void buildHistoryMenus();
    // The active panel's folder, a root replaced by its root item.
    MivFileDataPtr resolvedActiveContext() const;
    // Shows a found file selected in its folder (none: the panel's folder)
    // on the side that asked. The folder's item, when the search has it,
    // is shown as it is; else it is made from its address.
    void showFoundFile(const QPointer<MivFilesTabViewController>& side,
                       const std::weak_ptr<MivFilesViewController>& weakPanel, const QUrl& folderUrl,
                       const MivFileDataPtr& folderItem, const QString& selected);
    void startDuplicate(const std::shared_ptr<MivFilesViewController>& panel, const MivFileDataPtr& item,
                        const MivFileDataPtr& folder);
    void buildContent();
    void buildSidebar();
    void buildToolbar();
    // The menu of the toolbar's Select control.
    void buildSelectMenu();
    void buildViewTypeMenu();
    void restoreFrame();
    void installNotificationHandlers();
    void sideFocused(QWidget* now);
    MivFilesViewController* panelForObject(const void* object) const;
    // The side with the panel in one of its tabs; null for no side's panel.
    MivFilesTabViewController* sideHolding(const MivFilesViewController* panel) const;
    void closeFilesTable(const void* removedPlace);
    void updateContextPath(MivFilesViewController* panel);
    // IMivMainWindowDelegate
    bool closeQuickViewPanel() override;
    void menusClosed() override;
    // What stands in the side split for the side: the quick view panel
    // while it replaces the side, else the side itself.
    QWidget* sideView(MivFilesTabViewController* side) const;
    void buildQuickView();
    // Runs the work on the GUI thread: at once when called there.
    void onGuiThread(std::function<void()> work);
    void collapseOrExpandDone(MivCollapsibleSplitView* splitView) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void applyDividerStyle();
    // Busy state of panels, GUI thread.
    MivFilesViewController* panelForAnyObject(const void* object) const;
    // A start or stop notice, on the GUI thread: a panel's own, else the window's.
    void notifyBusy(QObject* notification, bool started);
    void panelStarted(MivFilesViewController* panel);
    void panelStopped(MivFilesViewController* panel);
    void runSpinner(const QPointer<MivFilesViewController>& panel);
    void doRefreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation);
    MivFilesViewController* panelOf(const QPointer<QObject>& object) const;
    static std::shared_ptr<IMivFileOperationRefreshDelegate> makeRefreshForwarder(MivWinController* window);

    SideFactory m_sideFactory;
    std::unique_ptr<MivMainWindow> m_window;
    MivCollapsibleSplitView* m_mainSplitView = nullptr;
    MivCollapsibleSplitView* m_filesSplit = nullptr;
    QWidget* m_sidebarSlot = nullptr;
    MivSidebarSourceList* m_sidebar = nullptr;
    MivSidebarDataSource* m_sidebarDataSource = nullptr;
    QWidget* m_commandLine = nullptr;
    QComboBox* m_commandLineComboField = nullptr;
    MivCommandLineController* m_commandLineController = nullptr;
    QWidget* m_actionBar = nullptr;
    QWidget* m_statusBar = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_contextPath = nullptr;
    MivProgressIndicator* m_levelProgress = nullptr;
    MivCpuUsageIndicator* m_cpuIndicator = nullptr;
    QToolBar* m_mainToolbar = nullptr;
    QToolBar* m_filterToolbar = nullptr;
    QMenu* m_selectMenu = nullptr;
    QMenu* m_viewTypeMenu = nullptr;
    MivFileSearchField* m_searchField = nullptr;
    MivOperationProgressSegmentedCell* m_progressToolbarItem = nullptr;
    QHash<QString, QAction*> m_controls;
    // Controls whose last change (a side or the sidebar collapsing) runs still.
    QSet<QString> m_busyControls;
    // The last go-to-folder sheet, replaced by the next.
    std::shared_ptr<MivGoToPathWindowController> m_gotoWinCtrl;
    std::shared_ptr<MivPermsWindowController> m_permsController;
    std::shared_ptr<MivPermsApplyWindowController> m_permsApply;
    std::shared_ptr<MivSplittingConfigWindowController> m_splitConfig;
    std::shared_ptr<MivProcessWindowController> m_splitCombineJob;
    std::shared_ptr<MivFilesCompareWindowController> m_compareWindow;
    std::shared_ptr<MivChecksumWindowController> m_checksumWindow;
    std::shared_ptr<MivSearchWindowController> m_searchWindow;
    QList<MivToolbarButton*> m_customToolbarItems;
    MivFilesTabViewController* m_left = nullptr;
    MivFilesTabViewController* m_right = nullptr;
    QPointer<MivFilesViewController> m_activeTable;
    QPointer<MivFilesViewController> m_lastActiveTable;
    // The side that last held the focus, for sides without panels.
    QPointer<MivFilesTabViewController> m_focusedSide;
    int m_filesSplitWidth = 0;
    bool m_columnSizeAdjusterDisabled = false;
    // Carries notices from other threads to the window; a child, so notices
    // still on their way when the window goes are dropped with it.
    plat::ObjectTaskQueue* m_guiTasks = new plat::ObjectTaskQueue(this);
    std::vector<plat::NotificationToken> m_observers;
    MivActionBarViewController* m_actionBarController = nullptr;
    std::shared_ptr<IMivFileOperationRefreshDelegate> m_refreshForwarder;
    // Per panel: running loads and the side showing its busy state.
    struct SpinState
    {
        QPointer<MivFilesViewController> panel;
        int count = 0;
        QPointer<MivFilesTabViewController> control;
    };
    std::map<const MivFilesViewController*, SpinState> m_spinStates;
    // The one pending delayed busy indicator of the window.
    plat::SingleShotTimer m_spinnerTimer;
    QMenu* m_backHistoryMenu = nullptr;
    QMenu* m_forwardHistoryMenu = nullptr;
    QPointer<MivFileOpenController> m_fileOpener;
    QPointer<MivConnectionWindowController> m_connections;
    QPointer<MivInfoDrawerController> m_infoDrawer;
    MivQuickViewController* m_quickView = nullptr;
};
