/*
 * Carries out the window's view commands: sorting, selection, panes, side bar, swapping sides,
 * going to a folder and quick filtering. runViewCommand receives a command name and passes it to a
 * method here, to the active side or to a setting in MivContext. Most methods look up the active
 * panel when called and do nothing without one. m_busyControls is shared by the pane and side bar
 * toggles, which ignore a repeated call while their control is marked.
 */
#include "app/window/MivWinController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "app/filetools/MivGoToPathWindowController.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFileSearchData.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QDir>

#include <QHash>
#include <QPointer>

namespace {

// The sort menu's tags and the columns they sort by.
const char* columnForSortTag(int tag)
{
    // The tag is the index: 2 gives "kol_date", while -1 or 5 gives nullptr, which lets the caller
    // go on to the order tags. A further column needs the bound of 5 raised as well.
    static const char* const columns[] = {"kol_name", "kol_ext", "kol_date", "kol_size", "kol_attr"};
    return tag >= 0 && tag < 5 ? columns[tag] : nullptr;
}

constexpr int kSortAscendingTag = 201;
constexpr int kSortDescendingTag = 202;

} // namespace

// Tries the sorting names first, then the window's commands, the active side's commands and last
// the settings toggles. The first match ends the search, so a name present in two groups would run
// only in the earlier one. The tag matters to sorting alone.
void MivWinController::runViewCommand(const QString& name, int tag)
{
    using Command = void (MivWinController::*)();
    // Built on the first call and kept. Names are matched exactly, including case and the closing
    // colon, so a key must be spelled just as the caller sends it.
    static const QHash<QString, Command> commands = {
        {QStringLiteral("swapPanels:"), &MivWinController::swapPanels},
        {QStringLiteral("showSelectedFiles:"), &MivWinController::showSelectedFiles},
        {QStringLiteral("setFloating:"), &MivWinController::setFloating},
        {QStringLiteral("dualSinglePane:"), &MivWinController::dualSinglePane},
        {QStringLiteral("toggleDualVertical:"), &MivWinController::toggleDualVertical},
        {QStringLiteral("showHideSideBar:"), &MivWinController::showHideSideBar},
        {QStringLiteral("viewInOposite:"), &MivWinController::viewInOpposite},
        {QStringLiteral("toolbarActionRefresh:"), &MivWinController::toolbarActionRefresh},
        {QStringLiteral("goToFolder:"), &MivWinController::goToFolder},
        {QStringLiteral("showEditPathPanel:"), &MivWinController::showEditPathPanel},
    };
    if (name == QLatin1String("changeTableSorting:") || name == QLatin1String("changeSortOrder:")) {
        changeTableSorting(tag);
        return;
    }
    if (const auto command = commands.constFind(name); command != commands.cend()) {
        (this->*(*command))();
        return;
    }
    // The active side's own commands.
    using SideCommand = void (MivFilesTabViewController::*)();
    static const QHash<QString, SideCommand> sideCommands = {
        {QStringLiteral("addNewFolderTab:"), &MivFilesTabViewController::insertNewTab},
        {QStringLiteral("openSelectedInNewFolderTab:"), &MivFilesTabViewController::openSelectedInNewTab},
        {QStringLiteral("prevFolderTab:"), &MivFilesTabViewController::prevTab},
        {QStringLiteral("nextFolderTab:"), &MivFilesTabViewController::nextTab},
        {QStringLiteral("closeCurrentTab:"), &MivFilesTabViewController::closeCurrent},
        {QStringLiteral("closeOtherTabs:"), &MivFilesTabViewController::closeOthers},
        {QStringLiteral("closeAllTabs:"), &MivFilesTabViewController::closeAll},
        {QStringLiteral("showSearchPanel:"), &MivFilesTabViewController::showSearchPanel},
    };
    // A known side command ends here even when there is no active side; it is then dropped without
    // a log line.
    if (const auto command = sideCommands.constFind(name); command != sideCommands.cend()) {
        if (MivFilesTabViewController* side = activeTabPanel())
            (side->*(*command))();
        return;
    }
    const auto context = MivContext::context();
    if (!context)
        return;
    if (name == QLatin1String("showHideStatusBar:"))
        context->setStatusBarVisible(!context->statusBarVisible());
    else if (name == QLatin1String("showHideCommandLine:"))
        context->setCommandLineVisible(!context->commandLineVisible());
    else if (name == QLatin1String("showHideActionBar:"))
        context->setActionBarVisible(!context->actionBarVisible());
    else if (name == QLatin1String("showHideTabBar:"))
        activeTabPanel()->selectControlbarOption(MivFilesTabViewController::kControlTabBar);
    else if (name == QLatin1String("showHideDriveBar:"))
        activeTabPanel()->showHideDriveBar(false);
    else if (name == QLatin1String("showHidePathBar:"))
        activeTabPanel()->showHidePathBar();
    else
        MIV_LOG_INFO(QStringLiteral("The window carries out no view command %1").arg(name));
}

// Serves both sorting commands, since column tags and order tags do not overlap. Tag 3 sorts by
// "kol_size", 201 sets order 0 and 202 sets order 1. Another tag leaves the table as it is, but
// the state signal is still sent.
void MivWinController::changeTableSorting(int tag)
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    MivFilesTableView* table = panel->filesTable();
    if (const char* column = columnForSortTag(tag))
        table->sortByColumnWithName(QString::fromLatin1(column));
    else if (tag == kSortAscendingTag || tag == kSortDescendingTag)
        table->changeSortOrder(tag == kSortAscendingTag ? 0 : 1);
    Q_EMIT activePanelViewStateChanged(panel);
}

// Segments count from 0 to 4 in the order of the cases; another number is ignored.
void MivWinController::selectAction(int segment)
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    switch (segment) {
    case 0:
        panel->selectAll();
        break;
    case 1:
        panel->selectGroup();
        break;
    case 2:
        panel->selectByExtension();
        break;
    case 3:
        panel->invertSelection();
        break;
    case 4:
        panel->selectNone();
        break;
    default:
        break;
    }
}

void MivWinController::dualSinglePane()
{
    const QString control = QStringLiteral("dualSingleControl");
    if (m_busyControls.contains(control))
        return;
    // Enabled again when the side's collapse or expand has ended.
    m_busyControls.insert(control);
    // The mark is set before this call, so the controls are updated with the toggle already
    // counted as busy.
    updateControls(activePanel());
    if (auto context = MivContext::context())
        context->toggleDualMode();
}

void MivWinController::toggleDualVertical()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    const qint32 mode = context->dualMode();
    // In modes 0 and 2 the dual mode is toggled before the orientation is flipped; in mode 1, for
    // example, only the orientation changes. If the toggle is still busy, dualSinglePane returns
    // early and the orientation flips all the same.
    if (mode == 0 || mode == 2)
        dualSinglePane();
    context->setDualVertical(!context->dualVertical());
}

void MivWinController::showHideSideBar()
{
    const QString control = QStringLiteral("sidebarControl");
    const auto context = MivContext::context();
    if (!context || m_busyControls.contains(control))
        return;
    // Read before the controls are updated, so the value written below is the opposite of what was
    // visible when the command came.
    const bool visible = context->sideBarVisible();
    m_busyControls.insert(control);
    updateControls(activePanel());
    context->setSideBarVisible(!visible);
}

// Exchanges the panel objects themselves, so each keeps its own state instead of being loaded
// again from a path. Everything needed from both sides is collected before either is cleared.
void MivWinController::swapPanels()
{
    MivFilesTabViewController* active = activeTabPanel();
    MivFilesTabViewController* other = oppositeTabPanel();
    if (!active || !other || active == other)
        return;
    // Both sides are asked first: a side that refuses after the other was
    // cleared would leave a blank tab and a panel shown nowhere.
    if (!active->canTakePanel() || !other->canTakePanel()) {
        MIV_LOG_INFO(QStringLiteral("Swap refused: a side cannot show a panel now"));
        return;
    }
    // These shared pointers keep both panels alive between clearView, when the sides give them up,
    // and swapPanel, when they are taken in again.
    const std::shared_ptr<MivFilesViewController> activeSidePanel = active->activePanel()->shared_from_this();
    const std::shared_ptr<MivFilesViewController> otherSidePanel = other->activePanel()->shared_from_this();
    const QString activeKey = active->activeContext();
    const QString otherKey = other->activeContext();
    const QVariantMap activeColumns = activeSidePanel->filesTable()->columnConfiguration();
    const QVariantMap otherColumns = otherSidePanel->filesTable()->columnConfiguration();
    const std::optional<QVariantMap> activeLock = active->lockConfiguration();
    const std::optional<QVariantMap> otherLock = other->lockConfiguration();

    const auto context = MivContext::context();
    // The synchronising setting is off during the exchange, while different column layouts are
    // given to the two tables, and gets its earlier value back afterwards. A return added in
    // between would leave it off.
    const bool synchronised = context && context->synchPanelTablesSettings();
    if (context)
        context->setSynchPanelTablesSettings(false);
    active->clearView();
    other->clearView();
    // The panel, its context key and its lock move across, but the columns are those of the
    // receiving side. If the active side had wide columns and the other narrow ones, the active
    // panel arrives with the narrow ones and the layouts stay where they were.
    other->swapPanel(activeSidePanel, activeKey, otherColumns, activeLock);
    active->swapPanel(otherSidePanel, otherKey, activeColumns, otherLock);
    other->requestFocusToActivePanel();
    if (context)
        context->setSynchPanelTablesSettings(synchronised);
    // The window's idea of the active side follows the panel.
    tryUpdateActivePanel(activeSidePanel.get());
}

void MivWinController::showSelectedFiles()
{
    if (MivFilesViewController* panel = activePanel())
        panel->setOnlySelected(!panel->onlySelected());
}

void MivWinController::setFloating()
{
    MivMainWindow* shown = window();
    if (!shown)
        return;
    const bool floating = !shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // Read before the flag changes, so that a window that was hidden is not brought up by this
    // command.
    const bool visible = shown->isVisible();
    shown->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    // Changing a window flag hides the window.
    if (visible)
        shown->show();
    Q_EMIT floatingChanged(floating);
}

// Opens the active panel's folder on the other side with the same file selected. With no selected
// file the key is empty. The focus is not moved.
void MivWinController::viewInOpposite()
{
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr folder = panel ? panel->context() : nullptr;
    if (!folder)
        return;
    const MivFileDataPtr focused = panel->selectedFile();
    oppositeTabPanel()->changeFilesPanelForData(folder, focused ? focused->pathKey() : QString(), std::nullopt);
}

void MivWinController::toolbarActionRefresh()
{
    if (MivFilesViewController* panel = activePanel()) {
        MIV_LOG_INFO(QStringLiteral("Action refresh for panel: %1").arg(panel->identifier()));
        panel->reloadPanel();
    }
}

// Starts the sheet at the shown folder's address, or at an empty one when the folder has none. The
// kept log-in must be taken from the old sheet before the reset below releases it.
void MivWinController::goToFolder()
{
    QUrl start;
    const MivFileDataPtr shown = resolvedActiveContext();
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(shown.get()))
        start = addressed->realURL();
    // A log-in the last sheet kept (a password typed for a folder the
    // server refused) serves the next one.
    const MivFileDataPtr keptLogIn = m_gotoWinCtrl ? m_gotoWinCtrl->keptLogIn() : nullptr;
    // Let go on the GUI thread's loop: the sheet may be ending right now.
    m_gotoWinCtrl.reset(new MivGoToPathWindowController(start),
                        [](MivGoToPathWindowController* sheet) { sheet->deleteLater(); });
    m_gotoWinCtrl->setContextItem(shown);
    m_gotoWinCtrl->setKeptLogIn(keptLogIn);
    QPointer<MivWinController> self(this);
    // The answer comes after the sheet has ended and the focus has come back
    // in whatever order: it goes to the side that asked. A file is shown
    // selected in its folder.
    QPointer<MivFilesTabViewController> asking(activeTabPanel());
    m_gotoWinCtrl->setOpener([self, asking](const MivFileDataPtr& item) {
        if (!self)
            return;
        // The side that asked may have been removed by the time the answer comes; the side active
        // then takes its place.
        MivFilesTabViewController* side = asking ? asking.data() : self->activeTabPanel();
        const MivFileDataPtr folder = item->folder() ? nullptr : item->parent();
        // A folder is opened itself, and so is a file without a parent. For a file "b.txt" in
        // folder "a", the side changes to "a" with the file's path key as the selection, and takes
        // the focus only if that change succeeded.
        if (!folder) {
            self->changeContextForSide(side, item);
        } else if (side && side->changeFilesPanelForData(folder, item->pathKey(), std::nullopt)) {
            side->requestFocusToActivePanel();
        }
    });
    m_gotoWinCtrl->performOnSheetForWindow(window());
}

void MivWinController::showEditPathPanel()
{
    if (MivFilesViewController* panel = activePanel())
        panel->showEditPathPanel();
}

// The filter goes to the last active table, not to activePanel(). A refused filter is only logged,
// so the user gets no message.
void MivWinController::doSearch()
{
    MivFilesViewController* panel = lastActiveTable();
    if (!panel)
        return;
    plat::Error error;
    if (!panel->setFilter(std::make_shared<MivFileSearchData>(m_searchField->request()), &error))
        MIV_LOG_INFO(QStringLiteral("Quick filter refused: %1").arg(error.localizedDescription()));
}

// Works only as a slot, because sender() is null in a direct call. Signals from a panel that is
// not active are dropped, so listeners hear about the active one alone.
void MivWinController::panelViewStateChanged()
{
    auto* panel = qobject_cast<MivFilesViewController*>(sender());
    if (panel && panel == activePanel())
        Q_EMIT activePanelViewStateChanged(panel);
}
