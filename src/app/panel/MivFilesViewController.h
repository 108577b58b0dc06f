#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/files-table/IMivFilesTableColumnsHost.h"
#include "app/files-table/IMivFilesTableDragDelegate.h"
#include "app/files-table/IMivFilesTableViewDelegate.h"
#include "app/filetools/MivColorLabelMenuItemViewDelegate.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFileSearchData.h"
#include "app/panel/MivFilesArrangement.h"
#include "app/panel/MivPopulateData.h"
#include "app/panel/MivSelector.h"
#include "app/panel/MivTotalInfoModel.h"
#include "app/pathbar/MivEditPathCombo.h"
#include "app/pathbar/MivPathBar.h"
#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/NotificationToken.h"
#include "platform/SortCriterion.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IMivFileDataUpdateDelegate;
class IMivFileWatcherContextDelegate;
class IMivFilesTabContainer;

class MivContext;
class MivContextEntry;
class MivFavsEntryData;
class MivFavsReorderController;
class MivFilesDataLoader;
class MivFilesTableColumnsHandler;
class MivFilesTableView;
class MivFilesTableDataController;
class MivPendingFolderView;
class MivColorLabelMenuItemView;
class MivImageBrowserView;
class MivMaxConcurrentTasksQueue;
class MivSvnPlugin;
class MivMultiRenameWindowController;
class MivSelectPatternWindowController;
class QImage;
class QMimeData;
class QAction;
class QLabel;
class QMenu;
class QPoint;
class QRect;
class QWidget;

namespace plat {
class OperationQueue;
class SerialQueue;
} // namespace plat

// One file panel: the folder it shows, its listing, focus, marks, history
// and totals. A controller; the views attach to it with the file table.
//
// Threads. Requests come from any thread. A listing runs on the populate
// queue under the load lock (listings of one panel never overlap); its
// ordered steps run on the serial populate queue; the listed rows are put in
// and the focus is moved on the GUI thread, which the serial steps wait for
// while holding no lock. Whether a listing is running is read through an
// atomic pointer, so no request ever waits for the load lock.
//
// Made with create() and owned through a shared_ptr: queued work holds the
// panel weakly.
class MivFilesViewController : public QObject,
                               public IFilesViewDataSource,
                               public IMivFilesTableViewDelegate,
                               public IMivFilesTableColumnsHost,
                               public IMivFilesTableDragDelegate,
                               public MivColorLabelMenuItemViewDelegate,
                               public std::enable_shared_from_this<MivFilesViewController>
{
    Q_OBJECT

public:
    using CompletionHandler =
        std::function<void(const std::shared_ptr<MivFilesViewController>& panel, bool success, const plat::Error& error)>;
    using Rows = std::vector<MivFileDataPtr>;
    static constexpr qsizetype NotFound = -1;

    static std::shared_ptr<MivFilesViewController> create();
    ~MivFilesViewController() override;

    // --- Set-up ---
    void setIdentifier(const QString& identifier);
    void clearIdentifier();
    QString identifier() const;
    void setEntry(const std::shared_ptr<MivContextEntry>& entry);
    std::shared_ptr<MivContextEntry> entry() const { return m_entry.lock(); }
    void close();
    bool closed() const { return m_closed.load(); }

    // --- Listing parameters read by the loader ---
    // The first sort descriptor of the list model; any thread.
    std::optional<plat::SortCriterion> sortData() const;
    bool showHidden() const { return m_showHidden.load(); }
    bool flatStructure() const { return m_flatStructure.load(); }
    void setFlatStructure(bool flat) { m_flatStructure.store(flat); }
    // The list model: its order and filter arrange every listing on the
    // listing's worker. GUI thread, but for its any-thread lookups.
    MivFilesTableDataController* arrayController() const { return m_arrayController.get(); }

    // --- Populate requests (any thread) ---
    void populateTableData(const MivFileDataPtr& data);
    void populateAsyncTableData(const MivFileDataPtr& data, CompletionHandler handler);
    void populateTableData(const MivFileDataPtr& data, const MivSelectTarget& select);
    void populateTableDataInNavigation(const MivFileDataPtr& data);
    void populateTableData(const MivFileDataPtr& data, bool force, const MivSelectTarget& select, bool inNav,
                           CompletionHandler handler = {});

    void refreshPanel(bool force);
    void refreshWithSelectionOfContext(const MivFileDataPtr& item);
    void cancelLoadingData();
    // The item when it exists, else its nearest existing ancestor.
    static MivFileDataPtr contextToSet(const MivFileDataPtr& item);
    // Blocks the folder's change notices and the panel's watch around a file
    // operation (true), or lets them through again.
    void setFSNotifyDisabled(bool disabled, const MivFileDataPtr& folder);
    void setRefreshLocked(bool locked) { m_refreshLocked.store(locked); }
    bool refreshLocked() const { return m_refreshLocked.load(); }
    void setDirty(bool dirty) { m_dirty.store(dirty); }
    bool dirty() const { return m_dirty.load(); }

    MivFileDataPtr context() const;
    MivFileDataPtr tmpContext() const;
    void setTmpContext(const MivFileDataPtr& item);

    // --- Quick filter (GUI thread) ---
    // Filters the rows by name. An equal request is only stored again; one
    // that gives no predicate (no phrase, unknown mode) removes the filter.
    // A refused one (an invalid mode-2000 expression) changes nothing and
    // answers false with the error. Once the filtered rows are shown, a focused
    // row that was filtered out gives the focus to the first row.
    bool setFilter(const MivFileSearchDataPtr& request, plat::Error* error = nullptr);
    // The request in force; null when none. Any thread.
    MivFileSearchDataPtr filter() const;
    // Every listed item, filtered or not; any thread.
    QList<MivFileDataPtr> files() const;
    qsizetype dataObjectsCount() const;

    // --- Focus (the list model's highlight) and row navigation ---
    // Read on the GUI thread; from another thread they wait for it, so the
    // caller must hold nothing the GUI thread may need.
    qsizetype selectionIndex() const;
    MivFileDataPtr lastSelected() const;
    MivFileDataPtr selectedFile() const { return lastSelected(); }
    void gotoRow(const MivFileDataPtr& item);
    bool gotoRowForContext(const MivFileDataPtr& item);
    bool gotoRowForPath(const QString& pathKey);
    MivFileDataPtr fileDataForContext(const MivFileDataPtr& item) const;
    MivFileDataPtr dataForPathKey(const QString& pathKey) const;
    void invalidateDataCache();

    // --- Marks ---
    MivSelector& selector() { return m_selector; }
    bool addToSelection(const MivFileDataPtr& item);
    bool removeFromSelection(const MivFileDataPtr& item);
    void deselect(const MivFileDataPtr& item);
    bool updateSelection(const MivFileDataPtr& item);
    void clearSelectionData();
    void clearSelection();
    QList<MivFileDataPtr> resolveSelection() const { return m_selector.resolveSelection(); }
    // The marks, else the focused item when it can be marked, else nothing.
    QList<MivFileDataPtr> selectedContext() const;
    bool hasFolderSelected() const;

    // --- Totals ---
    MivTotalInfoModel& total() { return m_total; }
    // A marked item's size changed: the marked totals count its size now.
    void recountMark(const MivFileDataPtr& item);
    void refreshTotals();
    void updateTotalDataView();
    QString totalText() const;

    // --- Footer and focus (GUI thread; MivFilesViewController_Footer.cpp) ---
    // The panel's view: the list view over the footer, whose right text
    // (object "totalInfoB") follows totalTextChanged and whose left text
    // ("extraInfo") tells about the focused item. Made on first use; whoever
    // places it owns it, a view never placed goes with the panel.
    QWidget* panelView();
    // The focused item's short info in the footer; empty for the ".." row.
    void updateShortFileInfo();
    // The list view becomes the window's focus, when the side is loaded and
    // the view is shown.
    void requestFocus();
    void redisplay();
    // "FilesTableOpenFileForContext" (any thread): opens "ctx", inside
    // unless "inside" says false, and takes the focus.
    void openFileForContextReceived(const QVariantMap& userInfo);

    // --- Folder sizes (GUI thread; MivFilesViewController_Footer.cpp) ---
    // Toggles the item's mark; when it toggled, a folder's size is
    // calculated in the background and arrives at didUpdateSizeData.
    bool selectDataObject(const MivFileDataPtr& item);
    // The folders of the operation set, or every listed folder, are
    // calculated again; the other folders keep their known sizes.
    void calculateFolderSize();
    void calculateAllFoldersSizes();
    void processCalculateSizesForArray(const QList<MivFileDataPtr>& items);
    // A folder's calculated size (or null after a batch of marks): the
    // totals, the focused item's line, the footer and the rows follow (for
    // a size, on the next turn of the loop, once for a burst). A size of an
    // item no longer listed (the folder was listed again since) adds nothing.
    void didUpdateSizeData(const MivFileDataPtr& item);

    // --- In-place rename (GUI thread; MivFilesViewController_Rename.cpp) ---
    bool shouldEditDataAtIndex(int index) const;
    // The text the editor starts with; null when there is no item.
    QString editValueForRow(int index) const;
    // The focused row's name opens for editing.
    void editCurrentFileName();
    // With several items marked the multi-rename dialog opens; otherwise
    // the focused row's name is edited.
    void renameSelection();
    // The multi-rename dialog for the selected items (the marked ones, else
    // the focused one). The panel's refreshing is locked while it is open;
    // when it closes the panel is refreshed. Returns at once.
    void multirename();
    MivMultiRenameWindowController* multiRenameController() const { return m_multiRenameController.get(); }
    // Ends an open edit without renaming and gives the panel the focus.
    void abortEditing();

    // --- History ---
    void updateHistory();
    void setBlockHistory(bool block) { m_blockHistory.store(block); }
    bool blockHistory() const { return m_blockHistory.load(); }
    QList<MivFileDataPtr> historyList() const;
    qsizetype currentIndex() const;
    bool prevEnabled() const;
    bool nextEnabled() const;

    // --- Back and forward, history and favourites menus, row steps (_History.cpp) ---
    // Back and forward check on the serial populate queue that the folders
    // still exist; the GUI thread never waits for that. The handler gets,
    // on the GUI thread, whether a folder is being shown (a deleted one is
    // skipped; with none left the index stays where it was). historyChanged
    // follows whenever the list or its index changed.
    using NavigationHandler = std::function<void(bool shown)>;
    void prevContext(NavigationHandler done = {});
    void nextContext(NavigationHandler done = {});
    // Shows an entry of the list and makes it the current one, when it still exists.
    void updateNavContext(const MivFileDataPtr& item, NavigationHandler done = {});
    QList<MivFileDataPtr> prevHistory() const;
    QList<MivFileDataPtr> nextHistory() const;
    MivFileDataPtr currentHistoryContext() const;
    // A new menu on every call: its items are made and checked on the
    // serial populate queue, the menu is built on the GUI thread and handed
    // to the caller, who owns it. Not called when the panel went first.
    using MenuHandler = std::function<void(QMenu* menu)>;
    void createHistoryMenu(MenuHandler done);
    void createFavsMenu(MenuHandler done);
    // Pops the menu up at the anchor (GUI thread); a null anchor: the list
    // view's parent, which stands in until the path bar has its buttons.
    void showFavsMenu(QWidget* anchor);
    void showHistoryMenu(QWidget* anchor);
    // The menus' actions (GUI thread); the item's data is what it stands for.
    void favsMenuClicked(QAction* item);
    void addFavMenuClicked(QAction* item);
    void removeFavMenuClicked(QAction* item);
    void clearFavMenuClicked(QAction* item);
    // Opens the dialog that reorders and prunes the side's favourites; the
    // list it ends with is stored on OK only.
    void configFavMenuClicked(QAction* item);
    MivFavsReorderController* favsReorderController() const { return m_favsReorderController.get(); }
    void gotoPrevRow();
    void gotoNextRow();

    // --- Text, share and file-manager commands (GUI thread) ---
    // The operation set's names, path keys or URLs, one a line, as the
    // clipboard's text; nothing is written for an empty text.
    void copyNameToClipboard();
    void copyPathToClipboard();
    void copyURLToClipboard();
    // The local files of the operation set as mail attachments.
    static constexpr const char* kShareProgram = "xdg-email";
    static QStringList shareArguments(const QList<MivFileDataPtr>& items);
    void shareSelectedFiles();
    // The focused item's properties, or the item shown in the desktop's file manager.
    void showItemProperties();
    void revealInFileManager();

    // --- Path bar and path editor (GUI thread) ---
    // Above the table in panelView(); made with it.
    MivPathBar* pathBar() const { return m_pathBar; }
    MivEditPathCombo* editPathCombo() const { return m_editPathCombo; }
    // The footer's texts (null until panelView() made them).
    QLabel* totalInfoB() const;
    QLabel* extraInfo() const;
    void showHidePathBar(bool hidden);
    bool isPathBarHidden() const { return m_pathBarHidden; }
    // The editor in the path bar's place, on the shown folder.
    void showEditPathPanel();
    // The path bar back in the editor's place, the focus in the table.
    void hideEditPathPanel();
    bool isEditingPath() const;
    // A segment of the path bar: lists the folder it stands for.
    void pathControlClick(int index);
    // A double click on a segment shows its folder in the desktop's file manager.
    void pathControlDoubleClicked(int index);
    // The folder a segment stands for: the bar's folder walked up to that
    // level, else, when an ancestor is not reachable by parent, the folder
    // key cut to that level, or the nearest existing folder above it. May
    // wait on the disk: not for the GUI thread.
    static MivFileDataPtr dataForPath(const MivFileDataPtr& base, const QString& folderKey, int index, int count);
    // The path bar looks active while the panel's table has the focus in
    // the active window.
    bool shouldPathControlBeActive() const;
    // The item a typed path names when it exists and, for a local folder,
    // can be listed; otherwise null, and with presentError the reason is
    // shown as an error of the program. May wait on the disk.
    static MivFileDataPtr openableItem(const QString& path, bool presentError);
    // Return in the path editor: an existing folder other than the shown one
    // is listed; a missing one is an error and the panel stays.
    void editPathOpenRequested(const QString& text);

    // --- Only the marked items (GUI thread) ---
    // true shows only the marked items (the focused one when none is
    // marked); false lists the folder again. The next listing ends it.
    void setOnlySelected(bool onlySelected);
    bool onlySelected() const { return m_onlySelected.load(); }

    // --- Change notices (any thread) ---
    // The shown folder's content changed. An empty list, or several items,
    // re-lists the folder keeping the focus and the marks (other programs
    // add files a re-sort never shows); one item that is listed is read
    // again and its row redrawn in place; one that is not listed re-lists.
    // A panel whose tab is not its side's selected one only remembers that
    // it is stale (`staleContent`), and its side re-lists it when the tab is
    // selected again.
    void processContentChange(const QList<MivFileDataPtr>& changed);
    // The folder knows which item to focus afterwards (a rename): re-lists
    // with it focused, or only marks the panel stale as above.
    void processRefreshWithSelection(const MivFileDataPtr& select);
    // "DnsSdChangedNotification": a panel showing the local-network root lists
    // the services again, as a change notice does.
    void dnsSdDataChanged();
    bool staleContent() const { return m_staleContent.load(); }
    // Answers whether the panel was stale, and clears the mark.
    bool takeStaleContent() { return m_staleContent.exchange(false); }

    // The adapter through which watched folders reach this panel.
    std::shared_ptr<IMivFileWatcherContextDelegate> watcherDelegate() const { return m_watcher; }

    // --- The list view (GUI thread) ---
    // Made on first use; the panel owns it (and through it the column handler).
    MivFilesTableView* filesTable();
    // Applies a saved column configuration without posting column notices,
    // then sorts, arranges and redraws by it.
    void applyColumnConfiguration(const QVariantMap& configuration);
    // The main window's active panel; until it tells, every panel is active.
    void setActivePanel(bool active) { m_activePanel.store(active); }

    // IMivFilesTableColumnsHost
    const void* tabContainer() const override;
    bool inSynchronization() const override { return m_inSynchronization; }
    void updateColumnBindings() override;
    void resolveHiddenColumnsForLoading() override;
    void reloadPanel() override;
    void refreshPanel() override { refreshPanel(false); }
    bool isActivePanel() const override { return m_activePanel.load(); }
    void sortCriterionUpdated(const std::optional<plat::SortCriterion>& descriptor) override;
    QSet<QString> hiddenColumnsForLoading() const;

    // IMivFilesTableViewDelegate
    void redisplayPathBar() override;
    void tableViewSelectionDidChange(MivFilesTableView* view) override;
    QColor textColorForItem(const MivFilesTableView* view, const MivFileDataPtr& item, bool highlighted) const override;
    bool shouldEditTableColumn(MivFilesTableView* view, const QString& columnId, int row) override;
    void prepareEditor(MivEditTextField* editor, int row) override;
    void setObjectValue(const QString& value, int row) override;

    // --- Keys (GUI thread) ---
    // IFilesViewDataSource
    void selectAll() override;
    void selectNone() override;
    void invertSelection() override;
    void selectByExtension() override;
    void selectGroup() override;
    void unselectGroup() override;
    void processPaste() override;
    void processCopy() override;
    void flagsChanged(QWidget* view, QKeyEvent* event) override;
    bool processKeyDown(QWidget* view, QKeyEvent* event) override;
    void processInsertKey(QWidget* view) override;
    bool processValidateMenuItem(QWidget* view, const QAction* item) override;
    void processControlKey(const QString& key, const QVariantMap& data = {}) override;
    // The panel's own reaction to its control keys.
    void tableControlKeyPressed(const QVariantMap& userInfo);
    // Marks or unmarks the focused item, then moves one row down.
    void selectAndCountSize();
    void selectAndGo(bool next);

    // --- Selection commands (GUI thread) ---
    // Each brackets its mark changes with one "changing" and one "changed".
    void updateBeforeSelectionChange();
    void updateAfterSelectionChanged();
    // The shown items whose whole name matches: a wildcard pattern ("*",
    // "?"), or a regular expression; case-sensitive, diacritics ignored.
    QList<MivFileDataPtr> dataByNameFilter(const QString& pattern, bool useRegExp) const;
    // With a pattern, marks (unmarks) the matches and keeps the other marks;
    // without one, marks every row (clears every mark).
    void selectRowsWithFilter(const std::optional<QString>& pattern, bool useRegExp);
    void unselectRowsWithFilter(const std::optional<QString>& pattern, bool useRegExp);
    // Marks every shown item whose extension equals the focused item's, ignoring case.
    void selectAllWithCurrentExtension();
    void processInvertSelection();
    // The items become the marks, in their order (as marking them one by
    // one after clearing the marks would).
    void setSelectionFromArray(const QList<MivFileDataPtr>& items);
    // The same in two steps, for many items: the marks are made on any
    // thread (a path key and a table entry per item), then put in place on
    // the GUI thread at once.
    static MivSelector::Marks prepareSelection(const QList<MivFileDataPtr>& items);
    void setPreparedSelection(MivSelector::Marks marks);

    // --- Type-to-select and the highlight handling (GUI thread) ---
    // The first row at or after the reference index (a negative one: the
    // rows from the top down to its magnitude) whose name the typed text leads to.
    int searchIndexFor(const QString& typed, int referenceIndex) const;
    bool shouldTypeSelect(MivFilesTableView* view) override;
    int nextTypeSelectMatch(MivFilesTableView* view, int fromRow, const QString& typed) override;
    // A highlight that rested for the delay posts "FilesTableSelectionChanged".
    void scheduleSelectionHandling();
    void handleSelectionChanged();

    // --- Opening (any thread) ---
    // How a file that is no folder is opened with its application; tests
    // record instead of launching. The default asks the item (doOpen).
    using FileOpener = std::function<bool(const MivFileDataPtr& file)>;
    static void setFileOpener(FileOpener opener);
    void openFileForContext(const MivFileDataPtr& item);
    void openFile(const MivFileDataPtr& item, bool inside);
    void openFolderForContext(const MivFileDataPtr& item);
    // Shows a folder, or a saved location, through the side's tab container,
    // which diverts a hard-locked tab's change to a new tab. A panel outside
    // a side lists the folder itself.
    void populate(const MivFileDataPtr& item, const std::optional<QVariantMap>& dataContext,
                  const MivSelectTarget& selection);
    void goUp();
    // A ".." row whose folder is gone leads to its nearest existing ancestor.
    static MivFileDataPtr moveContextUp(const MivFileDataPtr& item);
    static MivFileDataPtr goUpData(const MivFileDataPtr& item);

    // --- Clipboard, drag and drop (GUI thread; MivFilesViewController_DragDrop.cpp) ---
    // The folder a drop lands in: a folder row, the folder the ".." row
    // leads to; null between rows and on a file row.
    MivFileDataPtr draggingContextForOperation(DropPosition position, int row) const;
    // The drop's operation by the drag's source, the row, and the move keys
    // (Alt or Shift: window managers take Alt-drags for themselves).
    quint64 operationForDrop(IMivItemDragView* view, const Drop& drop, bool entered);
    // The folder files another program makes on request land in: the
    // folder dropped on, else the panel's.
    MivFileDataPtr promiseFolder(const Drop& drop) const;
    // A direct-save drop: the file the other program saves becomes the one
    // dropped item of a drop notice. False when nothing came.
    bool receiveDirectSave(const Drop& drop, const MivFileDataPtr& folder);
    // Posts the drop notice for the items, with the folder as "dest" when
    // given and the panel dragged from as "draggingSource" when given.
    void performDropOperation(quint64 operation, const QList<MivFileDataPtr>& items, const MivFileDataPtr& folder,
                              MivFilesViewController* source);
    // The drag image: the last item's icon at 64 x 64, with a count badge
    // for more than one item.
    void setDraggingImageForView(IMivItemDragView* view, const QList<MivFileDataPtr>& items) const;
    static void drawDraggingBadge(int count, QImage& image);
    // IMivFilesTableDragDelegate
    QMimeData* writeSelectionForDrag(IMivItemDragView* view) override;
    void draggingEnded(IMivItemDragView* view, Qt::DropAction action) override;
    quint64 validateDrop(IMivItemDragView* view, const Drop& drop, bool entered) override;
    quint64 acceptDrop(IMivItemDragView* view, const Drop& drop) override;
    void dropExited(IMivItemDragView* view) override;

    // --- Context menus and the open-with menu (GUI thread; MivFilesViewController_ContextMenu.cpp) ---
    // A view's context menu, about to show: emptied, then given the items of
    // the clicked row's menu. A click outside the rows (a negative row)
    // leaves it empty, and an empty menu is not shown.
    void menuNeedsUpdate(QMenu* menu, int clickedRow);
    // The row under the click in the current view; -1 for none.
    int clickedViewIndex() const { return m_clickedViewIndex; }
    // The menu of a row, built afresh; the focused item's for a row without
    // one. The caller owns it. Each item's objectName is its command.
    QMenu* createContextMenuForRow(int row);
    // "Open File With ..." for the row's item (the focused one for -1); null
    // without an item or for an item that is not local. The caller owns it.
    QMenu* createOpenFileWithMenu(int row);
    // The cloud account's group for an item in its folder: share link,
    // view on the web, earlier versions (files) or share (folders); greyed
    // while no account is linked. Nothing for an item outside the folder.
    void addCloudItems(QMenu* menu, const MivFileDataPtr& item);
    // The open-with menu at the lower left of the focused item in the current view.
    void showOpenFileWithAppMenu();
    // The focused row's context menu at the row's lower left, as the
    // keyboard asks for it (the Menu key, Shift+F10) in the view.
    void showContextMenuForFocusedRow(QWidget* view);
    // Opens the operation set's files with the item's application (its data:
    // a desktop entry's path, or kOtherApplication to pick one).
    void openFileWithApp(QAction* item);
    static constexpr const char* kOtherApplication = "##OTHER##";
    // How "Other ..." asks for an application; tests answer instead of a
    // dialog. Answers a path, empty when cancelled.
    using ApplicationChooser = std::function<QString(QWidget* parent)>;
    static void setApplicationChooser(ApplicationChooser chooser);
    // The Subversion plug-in of the loaded plug-ins, remembered once found;
    // null while there is none.
    static std::shared_ptr<MivSvnPlugin> svnPlugin();
    // A Subversion command of the panel ("svnShowLog:", ...): the sender's
    // data becomes the panel and the plug-in carries it out. Nothing
    // happens without a plug-in.
    void runSvnAction(const QString& action, QAction* sender);
    // The frame of the focused item in the current view, in that view's
    // coordinates; empty when there is none.
    QRect frameRectForSelectedItem();

    // --- Thumbnail view (GUI thread; MivFilesViewController_Thumbnails.cpp) ---
    static constexpr int kViewTypeThumbnails = 0;
    static constexpr int kViewTypeList = 1;
    // Made on first use, inside the panel's view, hidden until shown.
    MivImageBrowserView* imageBrowser();
    int viewType() const { return m_viewType; }
    // Shows the list view (1) or the thumbnail view (0), carrying the focus
    // over; any other type is refused.
    void setViewType(int type);
    // The view of the current type; the list view until the thumbnails exist.
    QWidget* currentView();
    // The per-tab view state saved with the tab: "viewType" and "zoom".
    QVariantMap profileData() const;
    // A zoom of 1 or more, a negative one or none becomes 0; an unknown or
    // missing view type becomes the list.
    void setProfileData(const QVariantMap& profile);
    float thumbnailZoom() const { return m_thumbnailZoom; }
    void setThumbnailZoom(float zoom);
    // The thumbnails follow the list model's focus and are drawn again.
    void reloadImageBrowser();
    // A double click on a thumbnail's name, and the end of its edit.
    void editThumbnailTitle(int index);
    void imageBrowserTitleEdited(int index, const QString& text);

    // --- Colour labels, tags and lazy row data (MivFilesViewController_Labels.cpp) ---
    // Row queries (GUI thread): a row without item gives the empty answer.
    // The label of an item (0: none), read from the item.
    qint64 labelColorForData(const MivFileDataPtr& item) const;
    // What the rows draw: the values the row's lazy loading cached, so that
    // drawing never reads the disk. Numbers that are no label answer 0.
    qint64 labelColorForRow(int row) const override;
    QStringList tagsForRow(int row) const;
    std::optional<MivTagsAndLabelColor> tagsAndLabelForRow(int row) const override;
    // The mark colour for a marked row that is not highlighted while marks
    // show as backgrounds ("negativeSelection"); invalid otherwise.
    QColor rowSelectedBgColor(int row) const override;
    // The list view's right-clicked row, else its highlighted row (-1: none).
    int rowForLabelCommands() const;
    // MivColorLabelMenuItemViewDelegate: the label and tags of that row.
    qint64 currentlySelectedLabel(MivColorLabelMenuItemView* view) const override;
    QStringList currentlySelectedTags(MivColorLabelMenuItemView* view) const override;
    // Appends the "Label" item: a colour-label picker that labels the
    // right-clicked row (else the highlighted one), whatever is marked.
    void addColorLabelMenuItems(QMenu* menu);
    void applyLabelToSelectedRows(MivColorLabelMenuItemView* picker);

    // Lazy row data: loaded on the row-data loading queue for rows the list
    // view draws, applied on the GUI thread only while the row still holds
    // the item (a row of -1: wherever the item is).
    void updateRow(int row) override;
    bool isRowVisible(int row) const;
    void updateVisibleRows();
    void lazyUpdateData(const MivFileDataPtr& item);
    void asyncUpdateData(const MivFileDataPtr& item, qsizetype row);
    // Any thread: hands the loaded data to the GUI thread. Data loaded under
    // an older plug-ins generation is not kept: the row is asked again.
    void refreshLazyLoadData(const MivFileDataPtr& item, const MivLazyLoadDataPtr& prepared, qsizetype row,
                             std::optional<quint64> pluginsGeneration = std::nullopt);
    // On the loading queue: the item's lazy data, less the sort column
    // (loaded with the listing) and the hidden columns.
    MivLazyLoadDataPtr lazyLoad(const MivFileDataPtr& item);
    void refreshAsyncAfterLazyLoadData(qsizetype row);
    // Operations waiting or running on the row-data loading queue (tests).
    qsizetype pendingRowDataLoads() const;

signals:
    // GUI thread: the footer text changed.
    void totalTextChanged(const QString& text);
    // GUI thread: the back/forward list or its current index changed.
    void historyChanged();
    // GUI thread: a committed in-place edit has been handled; renamed tells
    // whether the item has its new name (a failure has been shown).
    void renameFinished(const MivFileDataPtr& item, bool renamed);
    // GUI thread: the order, the flat mode or the only-selected view changed;
    // the menu's ticks follow the active panel.
    void viewStateChanged();

private:
    struct StepState;
    class Watcher;
    class SizeDelegate;

    MivFilesViewController();
    void init();

    void runAsyncOnPopulateQueue(std::function<void(MivFilesViewController&)> step);
    void processPopulateForData(const MivPopulateData& request, CompletionHandler handler);
    // What to tell of the folders a listing of the folder left out unread:
    // one error for those not told at the last listing of that folder, or
    // nothing.
    std::optional<plat::Error> unreadFoldersToTell(const MivFileDataPtr& folder, const QList<plat::Error>& unread);
    // Sizes while listing (the setting, for local folders): the listed
    // folders without a size, calculated in the background once the listing's
    // rows are counted (MivFilesViewController_Footer.cpp; any thread).
    static bool calculatesSizesWhileListing(const MivFileDataPtr& folder);
    static QList<MivFileDataPtr> foldersWithoutSize(const MivFilesArrangement& arrangement);
    void calculateListedFolderSizes(const QList<MivFileDataPtr>& folders);
    void takePendingRefresh();

    void setContext(const MivFileDataPtr& item);
    void beforeChangeContextTo(const MivFileDataPtr& item);
    void afterChangeContext();
    void processFileDataContext(const MivFileDataPtr& item);

    void populateSaveSelectionForData(const MivFileDataPtr& data);
    void updateFilesData(const MivFilesArrangementPtr& arrangement);
    void finishFilterChange();
    void scrollToVisibleIndex(qsizetype index);
    // The side's tab container, through the side's saved state; null for a
    // panel outside a side. Its calls belong to the GUI thread.
    std::shared_ptr<IMivFilesTabContainer> sideContainer() const;
    // The path bar over its editor, for panelView().
    QWidget* makePathRow(QWidget* parent);
    // GUI thread: whether the panel's tab is its side's selected one (a
    // panel outside a side always is).
    bool shownInSide() const;
    // The label the rows draw for an item (see labelColorForRow).
    static qint64 cachedLabelForData(const MivFileDataPtr& item);
    // The panel's state; tells nothing when the folder is gone.
    void applyLazyLoadData(const MivFileDataPtr& item, const MivLazyLoadDataPtr& prepared, qsizetype row,
                           std::optional<quint64> pluginsGeneration);
    // GUI thread: a stale panel that is not shown remembers it and answers false.
    bool acceptsChangeNotice();
    // Before a non-forced change to another folder: a hard-locked tab sends
    // the folder to a new tab, and this panel keeps its own.
    bool divertedToNewTab(const MivFileDataPtr& data);
    // The target, or an empty path key when the row it names by path is not
    // listed or no longer exists. A worker's: asking an item may wait for a
    // server. Focusing by path then asks nothing.
    static MivSelectTarget existingTarget(const MivSelectTarget& target, const MivFilesArrangement& listed);
    void updatePopulateSelection(const MivSelectTarget& target);
    void populateRestoreHighlightSelection();
    void restoreSelectionForContext(const MivFileDataPtr& data);
    void populateRestoreSelectionForData(const MivFileDataPtr& data);

    void postNotification(const char* name, const QVariantMap& userInfo = {});
    // The focused item's line, the footer and the rows, after size changes.
    void refreshSizeDisplay();
    void processOpenContext(const MivPopulateData& request);
    // Leaving a plug-in's root for another folder: the plug-in closes it and
    // the archive file becomes the focus. On the panel's queue.
    static void closePluginFileDataForContext(MivPopulateData& request);
    // Entering a file a plug-in opens as a folder: the request's item becomes
    // the plug-in's root. False when nothing is to be opened (a declined
    // fetch). On the panel's queue: a plug-in may copy a remote file first.
    static bool openPluginFileDataForContext(MivPopulateData& request, bool* entered);
    void toggleMarksOfRange(int from, int to);
    // The quick-filter step of a key: true when the side's quick filter took it.
    bool processQuickFilterKey(const MivContext& settings, quint16 keyCode, QKeyEvent* event);

    // History steps (_History.cpp). On the serial populate queue.
    bool stepHistory(int step);
    void runNavigation(std::function<bool(MivFilesViewController&)> navigation, NavigationHandler done);
    // Posts historyChanged to the GUI thread.
    void notifyHistoryChanged();
    void popUpMenu(QMenu* menu, QWidget* anchor);
    QWidget* menuAnchor(QWidget* anchor);
    // Adds or removes the favourite of the action's folder.
    using FavsChange = std::function<void(QList<MivFavsEntryData>& favs, const MivFavsEntryData& fav)>;
    void changeFavsFor(QAction* item, FavsChange change);

    QString m_identifier MIV_GUARDED_BY(m_stateLock);
    std::weak_ptr<MivContextEntry> m_entry;

    // Guards the listing itself and the creation of its loader: held for a
    // whole listing. Nobody waits for the GUI thread while holding it.
    plat::Mutex m_loadLock;
    std::shared_ptr<MivFilesDataLoader> m_dataLoader MIV_GUARDED_BY(m_loadLock);
    // The loader of the listing under way, read without the lock.
    std::atomic<std::shared_ptr<MivFilesDataLoader>> m_runningLoader;

    // A non-forced request for the folder already shown that came while a
    // listing ran: issued once that listing has ended (latest wins).
    struct PendingRequest
    {
        MivFileDataPtr data;
        MivSelectTarget select;
        CompletionHandler handler;
    };
    plat::Mutex m_pendingLock;
    std::optional<PendingRequest> m_pending MIV_GUARDED_BY(m_pendingLock);

    mutable plat::Mutex m_stateLock;  // the fields that several threads use
    MivFileDataPtr m_context MIV_GUARDED_BY(m_stateLock);
    MivFileDataPtr m_tmpContext MIV_GUARDED_BY(m_stateLock);
    MivSelectTarget m_populateSelectAct MIV_GUARDED_BY(m_stateLock);
    MivFileSearchDataPtr m_filter MIV_GUARDED_BY(m_stateLock);
    MivFileDataPtr m_populateSelectedObject MIV_GUARDED_BY(m_stateLock);
    qsizetype m_populateSelectionIndex MIV_GUARDED_BY(m_stateLock) = NotFound;
    QString m_totalText MIV_GUARDED_BY(m_stateLock);
    // The folders the last flat listing of m_unreadListedKey left out
    // unread: a later listing of that folder tells only those newly left out.
    QString m_unreadListedKey MIV_GUARDED_BY(m_stateLock);
    QSet<QString> m_toldUnreadFolders MIV_GUARDED_BY(m_stateLock);

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_showHidden{false};
    std::atomic<bool> m_refreshLocked{false};
    std::atomic<bool> m_flatStructure{false};
    std::atomic<bool> m_dirty{false};
    std::atomic<bool> m_staleContent{false};
    std::atomic<bool> m_blockHistory{false};
    std::atomic<bool> m_inPrevNext{false};
    std::atomic<bool> m_onlySelected{false};

    std::unique_ptr<MivFilesTableDataController> m_arrayController;
    // What the panel shows while a new folder lists (GUI thread).
    std::unique_ptr<MivPendingFolderView> m_pendingFolder;

    mutable plat::Mutex m_historyLock;
    QList<MivFileDataPtr> m_history MIV_GUARDED_BY(m_historyLock);
    qsizetype m_currentIndex MIV_GUARDED_BY(m_historyLock) = 0;

    MivSelector m_selector;
    MivTotalInfoModel m_total;

    std::shared_ptr<plat::OperationQueue> m_rowDataLoadingQueue;
    // The hidden lazily loaded columns, copied from the list view on the
    // GUI thread for the loading queue.
    QSet<QString> m_hiddenColumnsForLoading MIV_GUARDED_BY(m_stateLock);
    std::shared_ptr<plat::OperationQueue> m_dispatchQueue;
    std::shared_ptr<plat::SerialQueue> m_populateSerialQueue;
    std::shared_ptr<MivMaxConcurrentTasksQueue> m_populateConcurrentQueue;

    std::shared_ptr<IMivFileWatcherContextDelegate> m_watcher;
    // Folder sizes report here; it holds the panel weakly.
    std::shared_ptr<IMivFileDataUpdateDelegate> m_sizeDelegate;

    // GUI thread. Owned; deleted with the panel.
    QPointer<MivFilesTableView> m_filesTable;
    QPointer<MivFilesTableColumnsHandler> m_columnsHandler;
    QPointer<QWidget> m_panelView;
    QPointer<QLabel> m_extraInfo;
    QPointer<QWidget> m_pathRow;
    QPointer<MivPathBar> m_pathBar;
    QPointer<MivEditPathCombo> m_editPathCombo;
    bool m_pathBarHidden = false;
    QPointer<QLabel> m_totalInfoB;
    // GUI thread: the thumbnail view with its zoom slider, and the view type.
    QPointer<MivImageBrowserView> m_imageBrowser;
    QPointer<QWidget> m_imageScrollView;
    int m_viewType = kViewTypeList;
    float m_thumbnailZoom = 0.0f;
    // GUI thread: folder sizes that came in since the last count; a count
    // and a redraw are queued while it is not empty.
    QList<MivFileDataPtr> m_sizeResultsPending;
    plat::NotificationToken m_openForContextToken;
    bool m_inSynchronization = false;
    // A filter change waiting for its rows to be shown: the predicate they
    // are filtered by and the row focused before.
    struct FilterFocus
    {
        MivFilePredicatePtr predicate;
        MivFileDataPtr focused;
    };
    std::optional<FilterFocus> m_filterFocus;
    std::atomic<bool> m_activePanel{true};
    plat::NotificationToken m_controlKeyToken;
    plat::NotificationToken m_dnsSdToken;

    // GUI thread: the row under the last context-menu click (-1: none).
    int m_clickedViewIndex = -1;
    // A command of the context menu, by its objectName.
    void runContextCommand(const QString& name, QAction* item);
    // The views' context-menu requests (list and thumbnails).
    void contextMenuRequested(QWidget* view, int row, const QPoint& at);

    // GUI thread: the select-by-pattern sheet shown last, and the pending
    // delayed handling of a highlight change (0: none).
    std::shared_ptr<MivSelectPatternWindowController> m_selectController;
    // GUI thread: the multi-rename dialog while it is open.
    std::shared_ptr<MivMultiRenameWindowController> m_multiRenameController;
    // GUI thread: the favourites dialog shown last.
    std::shared_ptr<MivFavsReorderController> m_favsReorderController;
    quint64 m_selectionHandleDelayTimer = 0;
    // GUI thread: the items of a drag from another program, resolved from
    // its data once while it is over the view (the data only tags them).
    const QMimeData* m_dropData = nullptr;
    QList<MivFileDataPtr> m_dropItems;
};
