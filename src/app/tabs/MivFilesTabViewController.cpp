/*
 * Runs one side of the window: control buttons, drive strip, tab bar and one page for each tab.
 * m_tabs, the tab bar and the page view hold the same tab at the same index, so adding or removing
 * a tab must change them together. Slow work on locations goes to the serial load queue and
 * returns to the GUI thread, where the side and the tab are tested again before use. Until
 * start-up marks the entry as loaded, a change of tab only turns the page and lists nothing.
 */
#include "app/tabs/MivFilesTabViewController.h"

#include "app/files-table/MivFilesTableColumnsHandler.h"
#include "app/files-table/MivFilesTableView.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataDescriptor.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/NetFileData/MivMountDataFile.h"
#include "app/panel/IMivFilesTabContainer.h"
#include "app/panel/MivFileSearchData.h"
#include "app/panel/MivFileSearchField.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/IMivContextEntryController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivSearchPanel.h"
#include "app/tabs/MivTabBarView.h"
#include "app/tabs/MivTabView.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/SerialQueue.h"

#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QMenu>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The side's adapter on its saved state: panels of the side find their
// container through it. The side owns it; the entry and a panel in the middle
// of a call hold it only for that long, so the side is reached through a
// guarded pointer, on the GUI thread where the side dies.
class EntryController final : public IMivContextEntryController, public IMivFilesTabContainer
{
public:
    explicit EntryController(MivFilesTabViewController* side) : m_side(side) {}

    bool handleLockedTab(MivFilesViewController* panel, const MivFileDataPtr& data) override
    {
        // True when the folder went into another tab, so the caller can tell that this panel was
        // passed over; false once the side is gone.
        return m_side && m_side->handleLockedTab(panel, data) != nullptr;
    }
    void changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data, const MivSelectTarget& selection,
                          const std::optional<QVariantMap>& dataContext) override
    {
        if (m_side)
            m_side->changeFilesPanel(panel, data, selection, dataContext);
    }
    void hideSearchPanel() override
    {
        if (m_side)
            m_side->hideSearchPanel();
    }
    bool isPanelShown(const MivFilesViewController* panel) const override
    {
        return m_side && m_side->activePanel() == panel;
    }

    // IMivContextEntryController: the side's quick filter.
    bool isSearchPanelShown() const override { return m_side && m_side->isSearchPanelShown(); }
    void showSearchPanel() override
    {
        if (m_side)
            m_side->showSearchPanel();
    }
    bool processSearchKeyEvent(QKeyEvent* event) override { return m_side && m_side->processSearchKeyEvent(event); }

private:
    QPointer<MivFilesTabViewController> m_side;
};

// An empty key names nothing to focus.
MivSelectTarget selectTarget(const QString& selection)
{
    return selection.isEmpty() ? MivSelectTarget() : MivSelectTarget(selection);
}

// Must stay equal to the name MivDriveButtonBar posts when a place goes away.
const QString kDriveButtonRemoved = QStringLiteral("DriveButtonRemoved");
const QString kDriveImageResolved = QStringLiteral("DriveImageResolvedNotification");

MivFileDataPtr itemOf(const QVariant& value)
{
    // A notice without the key gives an invalid variant, and from it a null item, which the
    // handlers test for.
    return value.value<MivFileDataPtr>();
}

// The sides alive now, on the GUI thread: a column notice names its side
// only by address, which is looked up here and never read.
QList<MivFilesTabViewController*>& liveSides()
{
    static QList<MivFilesTabViewController*> sides;
    return sides;
}

} // namespace

MivFilesTabViewController::MivFilesTabViewController(QWidget* parent)
    : QWidget(parent),
      m_loadQueue(MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo-tab-load-queue")),
      m_controlBar(new QButtonGroup(this)),
      m_tabBar(new MivTabBarView(this)),
      m_driveToolbar(new QWidget(this)),
      m_tabView(new MivTabView(this))
{
    // The buttons are switches independent of each other, so several may be down at once.
    m_controlBar->setExclusive(false);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    const QString controlTitles[] = {QStringLiteral("\u2191"), QStringLiteral("."), QStringLiteral("\u2630")};
    const QString controlTips[] = {tr("Up one folder"), tr("Hidden files"), tr("Tab bar")};
    // The array position becomes the button's id and arrives in actionPerformed as the segment, so
    // the order of both arrays has to agree with the kControl constants.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(this);
        button->setText(controlTitles[i]);
        button->setToolTip(controlTips[i]);
        button->setCheckable(true);
        button->setAutoRaise(true);
        m_controlBar->addButton(button, i);
        top->addWidget(button);
    }
    // idClicked follows clicks but not setChecked, so code can set a check mark without starting
    // the action.
    connect(m_controlBar, &QButtonGroup::idClicked, this, &MivFilesTabViewController::actionPerformed);

    m_driveSegments = new MivDriveButtonBar(m_driveToolbar);
    auto* strip = new QHBoxLayout(m_driveToolbar);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(m_driveSegments);
    m_driveToolbar->setFixedHeight(kDriveStripHeight);
    top->addWidget(m_driveToolbar, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_tabView, 1);
    m_tabView->setFrameShape(QFrame::StyledPanel);
    m_tabView->setBackgroundRole(QPalette::Base);
    m_tabView->setAutoFillBackground(true);

    // Left out of the layouts on purpose: the panel floats over the side, and showSearchPanel
    // gives it its place.
    m_searchPanel = new MivSearchPanel(this);
    connect(m_searchPanel, &MivSearchPanel::filterRequested, this, &MivFilesTabViewController::applyQuickFilter);

    liveSides().append(this);
    connect(m_tabBar, &QTabBar::currentChanged, this, &MivFilesTabViewController::tabBarCurrentChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &MivFilesTabViewController::tabCloseRequested);
    connect(m_tabBar, &QTabBar::tabMoved, this, &MivFilesTabViewController::tabMoved);
    connect(m_tabBar, &MivTabBarView::addTabRequested, this, &MivFilesTabViewController::insertNewTab);
    m_tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tabBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int index = m_tabBar->tabAt(at);
        // tabAt gives -1 beside the tabs, where no menu opens.
        if (index < 0 || index >= m_tabs.size())
            return;
        QMenu* menu = tabMenu(m_tabs.at(index));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tabBar->mapToGlobal(at));
    });
}

MivFilesTabViewController::~MivFilesTabViewController()
{
    // Taken out first, so a column notice can no longer find a side that is being torn down.
    liveSides().removeOne(this);
    m_observers.clear();
    // A listing still running holds its panel and may drop it last, off the
    // GUI thread: the pages, which own the panels' list views, go first, here.
    for (const TabItemPtr& tab : std::as_const(m_tabs)) {
        QWidget* page = tab->view();
        // The tab lets go of its page before the page is deleted, because the tab may live on in
        // work still waiting on the load queue.
        tab->setView(nullptr);
        m_tabView->removeWidget(page);
        delete page;
    }
    m_tabs.clear();
}

void MivFilesTabViewController::setIdentifier(const QString& ident)
{
    m_ident = ident;
    setObjectName(ident);
}

void MivFilesTabViewController::setEntry(const std::shared_ptr<MivContextEntry>& entry)
{
    m_entry = entry;
    if (!entry)
        return;
    // Made once and kept when the entry changes: sideForContainer recognises the side by this
    // object's address.
    if (!m_entryController)
        m_entryController = std::make_shared<EntryController>(this);
    entry->setController(m_entryController);
}

// --- Start-up ---

void MivFilesTabViewController::queueOnLoadQueue(std::function<void()> work)
{
    // The queue is serial, so pieces of work run in the order they were queued. Start-up and
    // insertNewTabAsCopyOf depend on that.
    m_loadQueue->async(std::move(work));
}

// Start-up runs once and in this order: observers for folders and drives, strip, saved tabs, then
// the titles off the GUI thread. Only when the titles are back is the side marked as loaded and do
// the observers for columns and preferences start.
void MivFilesTabViewController::didBuildControls()
{
    if (m_awake)
        return;
    m_awake = true;
    if (!m_ident.isEmpty())
        setObjectName(m_ident);
    const auto side = entry();
    if (side && side->showHidden())
        m_controlBar->button(kControlHidden)->setChecked(true);

    observe(QString::fromLatin1(ksFilesTableContextChanged), [this](const plat::Notification& note) {
        fileContextChanged(note.object, itemOf(note.userInfo.value(QStringLiteral("context"))));
    });
    observe(kDriveButtonRemoved, [this](const plat::Notification& note) {
        driveButtonRemoved(itemOf(note.userInfo.value(QStringLiteral("context"))));
    });
    // The volume is taken hold of on the posting thread, while the poster still holds it.
    QPointer<MivFilesTabViewController> self(this);
    m_observers.push_back(plat::NotificationBus::defaultBus().observe(
        kDriveImageResolved, nullptr, [self](const plat::Notification& note) {
            const auto* object = static_cast<const MivFileData*>(note.object);
            // The notice carries a bare address; the shared pointer made from it keeps the volume
            // alive until the posted call has run.
            MivFileDataPtr volume = object ? const_cast<MivFileData*>(object)->shared_from_this() : nullptr;
            MivExec::runOnMainThreadAsync([self, volume] {
                if (self)
                    self->driveImageResolved(volume);
            });
        }));

    // The strip's constructor filled only its model. Buttons and signal must be ready before the
    // tabs, since setupTabView selects a segment and counts on the signal to list its folder.
    m_driveSegments->reload();
    connect(m_driveSegments, &MivDriveButtonBar::selectedSegmentChanged, this,
            &MivFilesTabViewController::segmentSelected);

    tabsPreferencesChanged();
    const QList<TabItemPtr> rest = loadTabs();
    // No saved tab could be made. The side counts as loaded before the first tab opens, because a
    // panel lists nothing until then.
    if (m_tabs.isEmpty()) {
        if (side)
            side->setLoaded(true);
        setupTabView();
    }
    // Queued after the work loadSelected put on the same queue, so the selected tab's location is
    // resolved, and m_startupListing filled, before the final step below runs.
    queueOnLoadQueue([self, rest] {
        // The other tabs' titles come from their saved locations, resolved here, off the GUI thread.
        QList<QPair<TabItemPtr, MivFileDataPtr>> roots;
        for (const TabItemPtr& tab : rest) {
            if (const auto state = tab->stateData())
                roots.append({tab, MivFileDataManager::rootDataForEntry(*state)});
        }
        MivExec::runAsyncOnMainThread([self, roots] {
            if (!self)
                return;
            for (const auto& [tab, root] : roots) {
                // A tab may have been closed while the titles were read.
                if (root && self->m_tabs.contains(tab))
                    self->updateVisualData(root, tab);
            }
            if (auto side = self->entry())
                side->setLoaded(true);
            const TabItemPtr selected = self->selectedTabViewItem();
            // The held listing is emptied whatever is selected now. If the user has moved to
            // another tab it is dropped, and its own tab resolves again when it is next selected.
            const StartupListing resolved = std::exchange(self->m_startupListing, {});
            if (selected && resolved.tab == selected && self->m_tabs.contains(selected))
                self->listResolved(resolved.tab, resolved.descriptor, true);
            // A tab the user selected while the side was loading was not listed then.
            if (selected && !selected->stateLoaded() && !selected->retrieving())
                self->onSelectTabViewItem(selected, false);
            self->refreshTabBar();
            self->registerObservers();
        });
    });
}

// Makes the saved tabs with empty panels and starts loading the selected one. It returns the other
// tabs, whose titles the caller still has to resolve.
QList<MivFilesTabViewController::TabItemPtr> MivFilesTabViewController::loadTabs()
{
    m_notLoadedStateEntries.clear();
    QList<TabItemPtr> rest;
    TabItemPtr selected;
    const auto side = entry();
    if (!side)
        return rest;
    const QList<QVariantMap> saved = side->items();
    for (int i = 0; i < saved.size(); ++i) {
        // No item is given, so nothing is listed yet, and -1 appends, which keeps the saved order.
        TabItemPtr tab = createTabForFile(nullptr, saved.at(i), -1);
        if (tab && tab->panel()) {
            // The saved position counts saved items, not tabs. With item 0 lost and position 2
            // saved, the tab made from item 2 is still found, though it now sits at index 1.
            if (i == side->selectedItem())
                selected = tab;
            else
                rest.append(tab);
        } else {
            // An item whose segment is not on the strip, such as a volume not mounted now, gives
            // no tab; it is noted with its saved position.
            m_notLoadedStateEntries.append({i, saved.at(i)});
            MIV_LOG_DEBUG(QStringLiteral("Cannot load data for item: %1").arg(i));
        }
    }
    loadUISettings();
    if (!saved.isEmpty())
        loadSelected(selected);
    // The first tab stands in for a selected position that gave no tab.
    if (!selected && !m_tabs.isEmpty())
        rest.removeOne(selectedTabViewItem());
    return rest;
}

void MivFilesTabViewController::loadUISettings()
{
    const auto side = entry();
    if (!side)
        return;
    // tabMode set means a hidden tab bar, and driveMode below a hidden strip. Only a difference
    // from the present state is applied.
    if (side->tabMode() != m_tabBar->isHidden()) {
        m_tabBar->setHidden(side->tabMode());
        m_controlBar->button(kControlTabBar)->setChecked(side->tabMode());
    }
    if (side->driveMode() != m_driveBarHidden) {
        m_driveBarHidden = side->driveMode();
        // Height and visibility are set together, which leaves the strip as a finished run of
        // showHideDriveBar would.
        m_driveToolbar->setMaximumHeight(m_driveBarHidden ? 0 : kDriveStripHeight);
        m_driveToolbar->setHidden(m_driveBarHidden);
    }
}

void MivFilesTabViewController::loadSelected(TabItemPtr tab)
{
    // Without a tab for the saved position, the tab that is current in the bar is loaded instead.
    if (!tab)
        tab = selectedTabViewItem();
    if (!tab)
        return;
    // The side is not loaded yet: the selection handler ignores this.
    selectTab(tab);
    // With true, the result is dropped if another tab is selected by the time the location is
    // resolved.
    retrieveDataForItem(tab, true);
}

void MivFilesTabViewController::setupTabView()
{
    openTabForData(nullptr, QString(), -1, false, {});
    // The segment reaction lists the home folder in the new tab. No user
    // chose the drive, so the listing leaves the focus where it is: this
    // side's reaction may end after the other side took the focus.
    const QScopedValueRollback<bool> quiet(m_segmentTakesFocus, false);
    // Cleared first, because selecting a segment that is selected already emits nothing. The
    // clearing itself is not reported, so exactly one reaction follows.
    m_driveSegments->setSelectedSegment(-1);
    m_driveSegments->setSelectedSegment(0);
}

void MivFilesTabViewController::observe(const QString& name,
                                        std::function<void(const plat::Notification& note)> handler)
{
    QPointer<MivFilesTabViewController> self(this);
    // Shared, so that the copies of the callback passed between threads all use one handler.
    auto shared = std::make_shared<std::function<void(const plat::Notification&)>>(std::move(handler));
    m_observers.push_back(
        plat::NotificationBus::defaultBus().observe(name, nullptr, [self, shared](const plat::Notification& note) {
            // The notice is copied for a later turn of the GUI thread, and its object may be gone
            // by then. Handlers given to observe may compare that address but must not read
            // through it.
            MivExec::runOnMainThreadAsync([self, shared, note] {
                if (self)
                    (*shared)(note);
            });
        }));
}

void MivFilesTabViewController::registerObservers()
{
    // Changes made while the side restores its tabs are not applied to it.
    for (const QString& name : {MivFilesTableColumnsHandler::kSortChangedNotification,
                                MivFilesTableColumnsHandler::kColumnMovedNotification,
                                MivFilesTableColumnsHandler::kColumnResizedNotification,
                                MivFilesTableColumnsHandler::kColumnHiddenNotification}) {
        observe(name, [this](const plat::Notification& note) { columnChanged(note.object); });
    }
    observe(MivContext::notificationName(MivContext::Notify::Font),
            [this](const plat::Notification&) { fontPreferencesChanged(); });
    observe(MivContext::notificationName(MivContext::Notify::FileTable),
            [this](const plat::Notification&) { tablePreferencesChanged(); });
    observe(MivContext::notificationName(MivContext::Notify::FileTableRefresh),
            [this](const plat::Notification&) { tableRefreshPreferencesChanged(); });
    observe(MivContext::notificationName(MivContext::Notify::Tabs),
            [this](const plat::Notification&) { tabsPreferencesChanged(); });
}

MivFilesTabViewController* MivFilesTabViewController::sideForContainer(const void* container)
{
    if (!container)
        return nullptr;
    for (MivFilesTabViewController* side : liveSides()) {
        // A notice may name the side itself or its adapter, so both addresses are compared. A side
        // already destroyed is not in the list, and a late notice gives null.
        if (side == container || (side->m_entryController && side->m_entryController.get() == container))
            return side;
    }
    return nullptr;
}

void MivFilesTabViewController::columnChanged(const void* container)
{
    MivFilesTabViewController* source = sideForContainer(container);
    if (!source)
        return;
    const auto context = MivContext::context();
    // A change on the other side is followed only while the tables of both sides are set to be
    // kept alike.
    if (source != this && !(context && context->synchPanelTablesSettings()))
        return;
    // The source side's selected tab is taken as the one whose columns changed: its configuration
    // is the pattern, and it is left out of the loop below.
    const TabItemPtr changed = source->selectedTabViewItem();
    MivFilesViewController* panel = changed ? changed->panel().get() : nullptr;
    if (!panel)
        return;
    const QVariantMap configuration = panel->filesTable()->columnConfiguration();
    for (const TabItemPtr& tab : m_tabs) {
        // The panel applies it without posting a notice, so the sides do not echo each other.
        if (tab != changed && tab->panel())
            tab->panel()->applyColumnConfiguration(configuration);
    }
}

void MivFilesTabViewController::fontPreferencesChanged()
{
    for (const TabItemPtr& tab : m_tabs) {
        if (tab->panel())
            tab->panel()->filesTable()->updateFontPreferences();
    }
}

void MivFilesTabViewController::tablePreferencesChanged()
{
    for (const TabItemPtr& tab : m_tabs) {
        if (!tab->panel())
            continue;
        // The preferences go in before the refresh, so the rows are listed again under the new
        // ones.
        tab->panel()->filesTable()->updatePreferences();
        tab->panel()->refreshPanel();
    }
}

void MivFilesTabViewController::tableRefreshPreferencesChanged()
{
    for (const TabItemPtr& tab : m_tabs) {
        if (tab->panel())
            tab->panel()->refreshPanel();
    }
}

void MivFilesTabViewController::tabsPreferencesChanged()
{
    const auto context = MivContext::context();
    if (!context)
        return;
    m_tabBar->setTabWidths(context->tabVariableSize(), context->tabConstantSize());
    m_tabBar->setAnimatesTabChanges(context->openTabAnimation());
    m_tabBar->setStyleNamed(context->tabStyle());
}

void MivFilesTabViewController::refreshTabBar()
{
    // Only a side that holds the focus passes it to its panel: the side that
    // ends loading last must not take it from the active one.
    QWidget* focused = QApplication::focusWidget();
    // isAncestorOf is false for the widget itself, so focus on the side needs its own test.
    if (focused && (focused == this || isAncestorOf(focused)))
        requestFocusToActivePanel();
    m_tabBar->update();
}

// --- Tabs ---

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::selectedTabViewItem() const
{
    const int index = m_tabBar->currentIndex();
    // The tab bar is the one record of the selection. Its index is tested against the list because
    // the two change one after the other when a tab is removed.
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index) : nullptr;
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::tabViewItemForPanel(
    const MivFilesViewController* panel) const
{
    for (const TabItemPtr& tab : m_tabs) {
        // The null test keeps a missing panel from matching a tab that has none.
        if (panel && tab->panel().get() == panel)
            return tab;
    }
    return nullptr;
}

void MivFilesTabViewController::setProcessingForPanel(const MivFilesViewController* panel, bool value)
{
    if (const TabItemPtr tab = tabViewItemForPanel(panel))
        setProcessingForTab(indexOfTab(tab), value);
}

void MivFilesTabViewController::setProcessingForTab(int index, bool value)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs.at(index)->model().processing = value;
    // The close button takes the tab's left side.
    QWidget* shown = m_tabBar->tabButton(index, QTabBar::RightSide);
    // Start and stop may come more than once: a second start finds the spinner in place, and a
    // second stop finds none.
    if (value && !shown) {
        auto* spinner = new QProgressBar(m_tabBar);
        spinner->setObjectName(QStringLiteral("tabSpinner"));
        // An empty range makes the progress bar a busy indicator without an end.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(14, 14);
        m_tabBar->setTabButton(index, QTabBar::RightSide, spinner);
    } else if (!value && shown) {
        // Taking the widget off the tab only hides it; it would stay a child of the bar, so it is
        // deleted as well.
        m_tabBar->setTabButton(index, QTabBar::RightSide, nullptr);
        shown->deleteLater();
    }
}

void MivFilesTabViewController::selectTab(const TabItemPtr& tab, bool takeFocus)
{
    const int index = indexOfTab(tab);
    if (index < 0)
        return;
    // setCurrentIndex runs tabBarCurrentChanged before it returns, and that reads the flag; the
    // former value comes back when this method ends.
    const QScopedValueRollback<bool> focusing(m_selectionTakesFocus, takeFocus);
    // Selecting the tab that is current already emits nothing, so in that case no focus is passed
    // either.
    m_tabBar->setCurrentIndex(index);
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::openTabForData(const MivFileDataPtr& data,
                                                                                const QString& context, int index,
                                                                                bool, TabCompletion completionHandler)
{
    // A new tab starts from the same kind of state a saved one has, so both take the same way
    // through createTabForFile.
    const std::optional<QVariantMap> state = MivContextEntry::savedDataForTabItem(nullptr, data, context);
    // Without a state the tab goes to the end, whatever the index, and the completion handler is
    // not called.
    if (!state)
        return showFilesPanelForData(data, QString(), -1);
    TabItemPtr tab = insertNewTabForFile(data, *state, index);
    if (tab && completionHandler)
        completionHandler(tab);
    return tab;
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::insertNewTabForFile(const MivFileDataPtr& data,
                                                                                    const QVariantMap& state,
                                                                                    int index)
{
    TabItemPtr tab = createTabForFile(data, state, index);
    // With an item the tab lists it at once; the saved location is only resolved without one.
    if (tab && !data)
        retrieveDataForItem(tab, false);
    return tab;
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::createTabForFile(const MivFileDataPtr& data,
                                                                                 const QVariantMap& state, int index)
{
    TabItemPtr tab =
        showFilesPanelForData(data, state.value(QStringLiteral("context")).toString(), index, nullptr);
    if (!tab)
        return nullptr;
    // Stored before initLockForItem, which reads the lock marks back from the tab's state.
    tab->setStateData(state);
    initLockForItem(tab);
    // The view type and zoom the tab was saved with.
    if (const QVariant profile = state.value(QStringLiteral("panelProfileData")); profile.isValid() && tab->panel())
        tab->panel()->setProfileData(profile.toMap());
    return tab;
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::showFilesPanelForData(const MivFileDataPtr& data,
                                                                                      const QString& context,
                                                                                      int index,
                                                                                      const MivFileDataPtr& populateData)
{
    // A key without a segment (a volume not mounted now) gives no tab.
    if (!context.isEmpty() && m_driveSegments->buttonForKey(context) < 0)
        return nullptr;
    // An item listed under the network segment gets the network root as its parent before the
    // panel sees it.
    if (context == QLatin1String(ksMivNetworkDataName))
        assignNetworkRootFor(m_driveSegments, data);
    PanelPtr panel = MivFilesViewController::create();
    if (!m_ident.isEmpty())
        panel->setIdentifier(m_ident);
    // The entry is set before anything is listed, because the panel finds its way back to this
    // side through it.
    panel->setEntry(entry());
    // The segment key serves as the label until updateVisualData puts the item's name there.
    TabItemPtr tab = addTab(panel, index, context, context);
    if (data)
        retrieveData(data, tab, populateData);
    return tab;
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::addTab(const PanelPtr& panel, int index,
                                                                       const QString& label, const QString& context)
{
    auto tab = std::make_shared<MivFileTabViewItem>(panel, context);
    if (panel) {
        if (const auto side = entry())
            panel->showHidePathBar(side->pathBarHidden());
    }
    // The page owns the panel's view (list view and footer) from here on,
    // so it goes with the tab.
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    if (panel) {
        if (QWidget* view = panel->panelView()) {
            pageLayout->addWidget(view);
            // Focus given to the page goes on to the list; requestFocusToActivePanel relies on
            // this.
            page->setFocusProxy(panel->filesTable());
        }
    }
    tab->setView(page);
    tab->setLabel(label);
    tab->setChangeHandler([this](MivFileTabViewItem* item) { tabLabelChanged(item); });
    // With three tabs, -1 and 4 both become 3 and append, while 0 to 3 are taken as they are.
    if (index < 0 || index > m_tabs.size())
        index = static_cast<int>(m_tabs.size());
    m_tabs.insert(index, tab);
    m_tabView->insertWidget(index, page);
    // The first tab becomes current by being inserted, which would run tabBarCurrentChanged from
    // here; the page is turned by hand below instead.
    const QSignalBlocker blocker(m_tabBar);
    const int current = m_tabBar->currentIndex();
    m_tabBar->insertTab(index, tab->label());
    if (current < 0)
        m_tabBar->setCurrentIndex(0);
    // A tab inserted in front of the current one shifts it: with 1 current and a new tab at 0, the
    // bar stands at 2, and the page view has to follow.
    m_tabView->setCurrentIndex(m_tabBar->currentIndex());
    updateTabBarControls();
    return tab;
}

void MivFilesTabViewController::tabLabelChanged(MivFileTabViewItem* item)
{
    // Found by address, since a tab does not know its index. An item not in the list changes
    // nothing.
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i).get() == item) {
            m_tabBar->setTabText(i, item->label());
            m_tabBar->setTabToolTip(i, item->toolTip());
            m_tabBar->setTabLocked(i, item->locked() || item->softLocked());
        }
    }
}

void MivFilesTabViewController::retrieveDataForItem(const TabItemPtr& tab, bool onlyWhileSelected)
{
    // The retrieving mark lasts until the result is back, so a tab has at most one resolving under
    // way.
    if (!tab || !tab->stateData() || !tab->panel() || tab->retrieving())
        return;
    // A state that names no location (the first start's tab, which the drive
    // strip fills) has nothing to resolve: what the tab shows is saved instead.
    if (!tab->stateData()->contains(QLatin1String(kMivLocationPathKey))) {
        tab->setStateLoaded(true);
        return;
    }
    tab->setRetrieving(true);
    QPointer<MivFilesTabViewController> self(this);
    // Copied here, so the worker does not read the tab while the GUI thread may change it.
    const QVariantMap state = *tab->stateData();
    // Each start needs its stop. The stop is posted below before the tests that may return early,
    // so it comes even for a tab closed meanwhile.
    postOperation(ksFilesTableStartOperationNotification, tab);
    queueOnLoadQueue([self, tab, state, onlyWhileSelected] {
        // Resolving may connect a share or wait for a dead mount: never on the GUI thread.
        const auto descriptor = MivFileDataManager::fileDataDescriptorForEntry(state);
        MivExec::runAsyncOnMainThread([self, tab, descriptor, onlyWhileSelected] {
            if (!self)
                return;
            self->postOperation(ksFilesTableStopOperationNotification, tab);
            tab->setRetrieving(false);
            if (!self->m_tabs.contains(tab))
                return;
            // A selection made meanwhile wins: the tab resolves again when selected.
            if (onlyWhileSelected && self->selectedTabViewItem() != tab)
                return;
            tab->setStateLoaded(true);
            if (!descriptor) {
                MIV_LOG_ERROR(QStringLiteral("[Tab For Data] Failed descriptor for entry: %1").arg(tab->context()));
                return;
            }
            if (!descriptor->root()) {
                MIV_LOG_ERROR(QStringLiteral("[Tab For Data] ROOT Data doesn't exist: %1").arg(tab->context()));
                return;
            }
            const auto side = self->entry();
            // The resolved descriptor is kept, so the end of start-up can list it without
            // resolving the location a second time.
            if (onlyWhileSelected && side && !side->loaded()) {
                // A panel lists nothing before its side is loaded: the side
                // lists the tab when its start-up ends, if it is still selected.
                self->m_startupListing = {tab, descriptor};
                return;
            }
            self->listResolved(tab, descriptor, onlyWhileSelected);
        });
    });
}

void MivFilesTabViewController::listResolved(const TabItemPtr& tab, const std::shared_ptr<MivFileDataDescriptor>& descriptor,
                                             bool onlyWhileSelected)
{
    // A tab listed on its selection is selected already; selecting it again
    // when the listing ends would undo a selection made meanwhile.
    retrieveData(descriptor->root(), tab, descriptor->data(), !onlyWhileSelected);
    if (onlyWhileSelected) {
        // The strip shows the selected tab's segment without listing it again.
        m_reloadOnSegmentSelection = false;
        // The strip emits its signal during this call, so the flag read by segmentSelected needs
        // to be off only around it.
        m_driveSegments->selectSegmentWithContext(tab->context());
        m_reloadOnSegmentSelection = true;
    }
}

void MivFilesTabViewController::retrieveData(const MivFileDataPtr& data, const TabItemPtr& tab,
                                             const MivFileDataPtr& populateData, bool selectWhenListed)
{
    if (!tab)
        return;
    // data is the root of the location and populateData the folder inside it; the folder wins when
    // it is given. The tab is labelled before the listing starts.
    updateVisualData(populateData ? populateData : data, tab);
    const auto side = entry();
    // Before the side is loaded a finished listing does not select its tab, so tabs being restored
    // cannot move the selection.
    populate(tab, populateData ? populateData : data, selectWhenListed && side && side->loaded());
}

void MivFilesTabViewController::populate(const TabItemPtr& tab, const MivFileDataPtr& data, bool selectWhenListed)
{
    if (!tab->panel())
        return;
    QPointer<MivFilesTabViewController> self(this);
    // Held weakly, so a long listing does not keep a closed tab alive; if the tab is gone, nothing
    // is selected.
    std::weak_ptr<MivFileTabViewItem> weakTab = tab;
    tab->panel()->populateAsyncTableData(data, [self, weakTab, selectWhenListed](const PanelPtr&, bool success,
                                                                                 const plat::Error&) {
        if (!success || !selectWhenListed)
            return;
        // Tab bar and side may be touched only on the GUI thread, so the selection is posted
        // there.
        MivExec::runOnMainThreadAsync([self, weakTab] {
            if (auto listed = weakTab.lock(); listed && self)
                self->selectTab(listed);
        });
    });
}

// Returns where a new tab goes: 2 means the end, 3 right after the current tab, and other values
// the front.
int MivFilesTabViewController::openNewTabIndex() const
{
    const auto context = MivContext::context();
    const qint64 placement = context ? context->openTabPlacementOption() : 1;
    if (placement == 2)
        return -1;
    if (placement == 3) {
        const int next = m_tabBar->currentIndex() + 1;
        // With four tabs and 1 current the result is 2. With 3 current, 4 lies past the last tab
        // and becomes -1, which addTab takes as the end.
        return next < numberOfTabs() ? next : -1;
    }
    return 0;
}

bool MivFilesTabViewController::checkCloseTabItem(const TabItemPtr& tab)
{
    // More than a test: when the tab may go, its panel is closed here. The last tab is refused, so
    // the side keeps one, and so is a tab that was removed before.
    if (m_tabs.size() <= 1 || !m_tabs.contains(tab))
        return false;
    if (tab->panel())
        tab->panel()->close();
    return true;
}

// The tab is taken by value: a reference into m_tabs would dangle once removeAt drops the entry.
bool MivFilesTabViewController::removeTabItem(TabItemPtr tab)
{
    if (!checkCloseTabItem(tab))
        return false;
    const int index = indexOfTab(tab);
    // The list and the page view give up the tab before the tab bar does. The index removeTab
    // reports for the neighbour then already fits both.
    m_tabs.removeAt(index);
    QWidget* page = tab->view();
    tab->setView(nullptr);
    m_tabView->removeWidget(page);
    // The close request may come from a widget inside the page, in the
    // middle of its own event handling.
    if (page) {
        page->hide();
        page->deleteLater();
    }
    // Removing the current tab selects a neighbour, which the selection handling takes.
    m_tabBar->removeTab(index);
    if (m_tabs.isEmpty())
        setupTabView();
    updateTabBarControls();
    return true;
}

bool MivFilesTabViewController::canInsertNewTab() const
{
    // The add-tab command stops at six tabs; cloning from the tab menu does not.
    constexpr int kMaxTabsBeforeInsert = 5;
    if (numberOfTabs() > kMaxTabsBeforeInsert)
        return false;
    // The new tab copies the selected one's saved state.
    const TabItemPtr tab = selectedTabViewItem();
    // A folder that cannot be saved gives no state a new tab could be made from.
    return tab && MivContextEntry::savesFolder(tab->folder().get());
}

void MivFilesTabViewController::insertNewTab()
{
    if (!canInsertNewTab())
        return;
    insertNewTabAsCopyOf(selectedTabViewItem());
}

void MivFilesTabViewController::closeTabsBelowPlace(const void* removedPlace)
{
    if (!removedPlace)
        return;
    // The poster may hand the item as its base or as its complete object.
    const auto below = [removedPlace](const MivFileDataPtr& folder) {
        // The root is only compared by address. The cast to const void* gives the start of the
        // complete object, which may differ from the address of its MivFileData part.
        const MivFileDataPtr root = MivFileDataManager::rootData(folder);
        return root && (root.get() == removedPlace || dynamic_cast<const void*>(root.get()) == removedPlace);
    };
    // Goes through a copy, since removeTabItem shortens m_tabs. If all tabs lie below the place,
    // the last one stays, because removeTabItem refuses it.
    for (const TabItemPtr& tab : QList<TabItemPtr>(m_tabs)) {
        const auto& panel = tab->panel();
        // A tab still listing the place has not shown it yet, and must go too.
        if (panel && (below(panel->context()) || below(panel->tmpContext())))
            removeTabItem(tab);
    }
}

// --- Locks and clones ---

void MivFilesTabViewController::processLock(bool soft, const TabItemPtr& tab)
{
    // The soft command switches a soft lock on or off as a whole. The hard one turns a soft lock
    // into a hard lock, and otherwise switches the hard lock on or off.
    if (!tab)
        return;
    const bool wasLocked = tab->locked();
    if (soft) {
        if (tab->softLocked()) {
            tab->setLocked(false);
        } else {
            tab->setLocked(true);
            tab->setSoftLocked(true);
        }
    } else if (tab->softLocked()) {
        tab->setSoftLocked(false);
    } else {
        tab->setLocked(!tab->locked());
    }
    // Going from soft to hard or back leaves the tab locked, so it keeps the place noted when it
    // was first locked.
    if (tab->locked() == wasLocked)
        return;
    if (tab->locked()) {
        const MivFileDataPtr shown = tab->panel() ? tab->panel()->context() : nullptr;
        // onSelectTabViewItem compares this saving key with the folder shown to decide whether the
        // tab has to go back.
        tab->setLockContext(shown ? shown->savingKey() : QString());
        tab->setLockContextData(MivContextEntry::savedDataForTabItem(tab.get(), nullptr, QString()));
    } else {
        tab->setLockContext(QString());
        tab->setLockContextData(std::nullopt);
    }
}

void MivFilesTabViewController::setLockedForItem(const TabItemPtr& tab, bool locked, bool softLocked,
                                                 const QString& lockContext,
                                                 const std::optional<QVariantMap>& lockData)
{
    if (!tab)
        return;
    tab->setLocked(locked);
    // The soft mark is set second, because setLocked(false) clears it.
    tab->setSoftLocked(softLocked);
    if (tab->locked() || tab->softLocked()) {
        tab->setLockContext(lockContext);
        tab->setLockContextData(lockData);
        // A locked tab that came without its place takes the folder it shows now. If it shows
        // none, both values stay empty and a later selection does not send it back.
        if (tab->locked() && (lockContext.isEmpty() || !lockData)) {
            const MivFileDataPtr shown = tab->panel() ? tab->panel()->context() : nullptr;
            tab->setLockContext(shown ? shown->savingKey() : QString());
            tab->setLockContextData(shown ? MivContextEntry::savedDataForTabItem(tab.get(), nullptr, QString())
                                          : std::nullopt);
        }
    } else {
        tab->setLockContext(QString());
        tab->setLockContextData(std::nullopt);
    }
}

void MivFilesTabViewController::initLockForItem(const TabItemPtr& tab)
{
    if (!tab || !tab->stateData())
        return;
    // Missing keys read as false and empty, so a state without lock marks leaves the tab unlocked.
    // isValid tells missing lock data from an empty map.
    const QVariantMap state = *tab->stateData();
    const QVariant data = state.value(QStringLiteral("lockContextData"));
    setLockedForItem(tab, state.value(QStringLiteral("locked")).toBool(),
                     state.value(QStringLiteral("softLocked")).toBool(),
                     state.value(QStringLiteral("lockContext")).toString(),
                     data.isValid() ? std::optional<QVariantMap>(data.toMap()) : std::nullopt);
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::handleLockedTab(MivFilesViewController* panel,
                                                                                 const MivFileDataPtr& data)
{
    const auto side = entry();
    // While tabs are being restored nothing is diverted, so a locked tab can take its own saved
    // folder.
    if (!data || !side || !side->loaded())
        return nullptr;
    const TabItemPtr tab = tabViewItemForPanel(panel);
    // Only a hard lock sends the folder to another tab. A soft-locked tab may be moved, and goes
    // back to its place when it is selected again.
    if (!tab || !tab->locked() || tab->softLocked())
        return nullptr;
    return openTabForData(data, QString(), openNewTabIndex(), true, {});
}

MivFilesTabViewController::TabItemPtr MivFilesTabViewController::insertNewTabAsCopyOf(const TabItemPtr& tab)
{
    if (!tab)
        return nullptr;
    const std::optional<QVariantMap> state = MivContextEntry::savedDataForTabItem(tab.get(), nullptr, QString(), true);
    if (!state)
        return nullptr;
    const MivFileDataPtr shown = tab->panel() ? tab->panel()->context() : nullptr;
    // With a folder shown the copy lists that very item; without one, insertNewTabForFile resolves
    // the saved location instead.
    TabItemPtr copy = insertNewTabForFile(shown, *state, openNewTabIndex());
    if (!copy)
        return nullptr;
    // The clone unlocks after the work its load queued, so that work cannot lock it again.
    QPointer<MivFilesTabViewController> self(this);
    queueOnLoadQueue([self, copy] {
        MivExec::runAsyncOnMainThread([self, copy] {
            if (self)
                self->setLockedForItem(copy, false, false, QString(), std::nullopt);
        });
    });
    return copy;
}

std::optional<QVariantMap> MivFilesTabViewController::lockConfiguration() const
{
    const TabItemPtr tab = selectedTabViewItem();
    return tab ? std::optional<QVariantMap>(tab->lockState()) : std::nullopt;
}

// --- Folder changes and selection ---

MivFilesViewController* MivFilesTabViewController::changeFilesPanelForData(
    const MivFileDataPtr& data, const QString& selection, const std::optional<QVariantMap>& dataContext)
{
    const TabItemPtr tab = selectedTabViewItem();
    MivFilesViewController* panel = tab ? tab->panel().get() : nullptr;
    changeFilesPanel(panel, data, tab, selectTarget(selection), dataContext);
    // This is the panel of the tab that was selected on entry, even when a lock sent the folder to
    // another tab: changeFilesPanel redirects only its own copy of the pointer.
    return panel;
}

MivFilesViewController* MivFilesTabViewController::changeFilesPanelForData(
    const MivFileDataPtr& data, const TabItemPtr& tab, const QString& selection,
    const std::optional<QVariantMap>& dataContext)
{
    MivFilesViewController* panel = tab ? tab->panel().get() : nullptr;
    changeFilesPanel(panel, data, tab, selectTarget(selection), dataContext);
    return panel;
}

void MivFilesTabViewController::changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data,
                                                 const MivSelectTarget& selection,
                                                 const std::optional<QVariantMap>& dataContext)
{
    // The panel's own tab takes the folder's label, even when it is not the
    // selected one.
    const TabItemPtr own = tabViewItemForPanel(panel);
    changeFilesPanel(panel, data, own ? own : selectedTabViewItem(), selection, dataContext);
}

void MivFilesTabViewController::changeFilesPanel(MivFilesViewController* panel, const MivFileDataPtr& data,
                                                 const TabItemPtr& tabItem, const MivSelectTarget& selection,
                                                 const std::optional<QVariantMap>& dataContext)
{
    TabItemPtr tab = tabItem;
    if (data) {
        // A hard-locked tab keeps its folder. From here on label, key and listing go to the tab
        // that was opened for it.
        if (TabItemPtr diverted = handleLockedTab(panel, data)) {
            tab = diverted;
            panel = diverted->panel().get();
        }
        if (tab) {
            // The label changes before the listing has succeeded; tabRestoredOnFailure takes it
            // back if the listing fails.
            tab->setLabel(data->name());
            tab->setToolTip(data->displayInfo());
        }
    }
    if (!tab || !panel)
        return;
    // Saved data wins over the plain item: showData resolves the location first and makes no use
    // of the selection.
    if (dataContext) {
        showData(*dataContext, tab);
        return;
    }
    updateDriveSegmentContextForData(data, tab);
    const QString* key = std::get_if<QString>(&selection);
    // An empty key would ask for a row without a name, so it becomes no selection; the other kinds
    // of target pass unchanged.
    panel->populateTableData(data, false, key && key->isEmpty() ? MivSelectTarget() : selection, false,
                             tabRestoredOnFailure(tab, data));
}

// Returns a completion for a listing. On success it does nothing; on failure it labels the tab
// after the folder that is still shown.
MivFilesTabViewController::ListingCompletion MivFilesTabViewController::tabRestoredOnFailure(const TabItemPtr& tab,
                                                                                          const MivFileDataPtr& data)
{
    QPointer<MivFilesTabViewController> self(this);
    std::weak_ptr<MivFileTabViewItem> weakTab = tab;
    return [self, weakTab, data](const PanelPtr&, bool success, const plat::Error&) {
        if (success)
            return;
        MivExec::runOnMainThreadAsync([self, weakTab, data] {
            const TabItemPtr tab = weakTab.lock();
            if (!self || !tab || !self->m_tabs.contains(tab) || !tab->panel())
                return;
            const PanelPtr panel = tab->panel();
            const MivFileDataPtr shown = panel->context();
            // With nothing shown there is no label to go back to, and if the failed folder is the
            // one shown, the label fits already.
            if (!shown || (data && shown->isEqual(data.get())))
                return;
            // A request for another folder made since labels the tab itself.
            const MivFileDataPtr listing = panel->tmpContext();
            // Say A is shown, B failed and C was asked for meanwhile: C differs from both, so its
            // label stays. If A, B or nothing is being listed, the tab is labelled A again.
            if (listing && !listing->isEqual(shown.get()) && !(data && listing->isEqual(data.get())))
                return;
            self->updateVisualData(shown, tab);
            self->updateTabBarControls();
        });
    };
}

void MivFilesTabViewController::updateDriveSegmentContextForData(const MivFileDataPtr& data, const TabItemPtr& tab)
{
    if (!data || !tab)
        return;
    // A folder that belongs to no segment leaves label and key as they are.
    if (const MivFileDataPtr drive = m_driveSegments->driveContextForKey(data->pathKey())) {
        updateVisualData(data, tab);
        // updateVisualData looks the drive up by saving key, this method by path key; the drive
        // found by path key has the last word.
        tab->updateContext(drive);
    }
}

void MivFilesTabViewController::updateVisualData(const MivFileDataPtr& data, const TabItemPtr& tab)
{
    if (!tab || !data)
        return;
    tab->setLabel(data->name());
    tab->setToolTip(data->displayInfo());
    const MivFileDataPtr drive = m_driveSegments->driveContextForKey(data->savingKey());
    // The key and the strip change only when the folder belongs to another segment than before; an
    // unknown drive leaves both alone.
    if (!drive || drive->pathKey().isEmpty() || tab->context() == drive->pathKey())
        return;
    tab->setContext(drive->pathKey());
    if (selectedTabViewItem() == tab) {
        // The strip follows the active tab's folder without listing it again.
        m_reloadOnSegmentSelection = false;
        m_driveSegments->selectSegmentWithContext(drive->pathKey());
        m_reloadOnSegmentSelection = true;
    }
}

void MivFilesTabViewController::showData(const QVariantMap& dataContext, const TabItemPtr& tabItem)
{
    const TabItemPtr tab = tabItem ? tabItem : selectedTabViewItem();
    if (!tab || !tab->panel())
        return;
    QPointer<MivFilesTabViewController> self(this);
    const PanelPtr panel = tab->panel();
    // Read on the GUI thread, before the work is queued, because the panel may move on meanwhile.
    const MivFileDataPtr current = MivFileDataManager::rootData(panel->context());
    MivDriveButtonBar* bar = m_driveSegments;
    postOperation(ksFilesTableStartOperationNotification, tab);
    queueOnLoadQueue([self, tab, panel, current, bar, dataContext] {
        const auto descriptor = MivFileDataManager::fileDataDescriptorForEntry(dataContext);
        const MivFileDataPtr root = descriptor ? descriptor->root() : nullptr;
        // A descriptor without an inner folder stands for the root, which is listed itself.
        const MivFileDataPtr target = descriptor && descriptor->data() ? descriptor->data() : root;
        // The location re-expressed under the root the panel shows now keeps
        // the panel on the connection it has.
        MivFileDataPtr moved;
        if (target && current && !MivFileUtils::isSpecialFile(target) && !MivFileUtils::isSpecialFile(current))
            moved = MivFileDataManager::moveData(current, target->savingKey());
        // Only a location that could not be placed under the present root gets the network root as
        // its parent.
        if (root && !moved && dataContext.value(QStringLiteral("context")).toString() == QLatin1String(ksMivNetworkDataName))
            assignNetworkRootFor(bar, root);
        MivExec::runAsyncOnMainThread([self, tab, panel, root, target, moved] {
            if (!self)
                return;
            self->postOperation(ksFilesTableStopOperationNotification, tab);
            if (!root || !self->m_tabs.contains(tab))
                return;
            // The panel stays under the root it has, so the drive segment is not looked up again.
            if (moved) {
                panel->populateAsyncTableData(moved, self->tabRestoredOnFailure(tab, moved));
                return;
            }
            self->updateDriveSegmentContextForData(root, tab);
            panel->populateAsyncTableData(target, self->tabRestoredOnFailure(tab, target));
        });
    });
}

void MivFilesTabViewController::assignNetworkRootFor(const MivDriveButtonBar* bar, const MivFileDataPtr& data)
{
    const QString network = QString::fromLatin1(ksMivNetworkDataName);
    // The network item itself is passed over, or it would become its own parent.
    if (!data || !bar || data->savingKey() == network)
        return;
    // Without a network segment the index is -1, the item null, and the parent stays as it was.
    // The load queue may call this too, since the strip's model can be read from other threads.
    if (const MivFileDataPtr networkRoot = bar->fileDataContextAtIndex(bar->buttonForKey(network)))
        data->setParent(networkRoot);
}

void MivFilesTabViewController::changeContextForNetworkFile(const MivFileDataPtr& data)
{
    const int segment = m_driveSegments->buttonForKey(QString::fromLatin1(ksMivNetworkDataName));
    const MivFileDataPtr networkRoot = segment < 0 ? nullptr : m_driveSegments->fileDataContextAtIndex(segment);
    if (!data || !networkRoot)
        return;
    data->setParent(networkRoot);
    if (const TabItemPtr tab = selectedTabViewItem()) {
        tab->reloadWithData(networkRoot);
        // The tab index has not changed, so the bar emits nothing; the selection handling is run
        // by hand.
        tabBarCurrentChanged(m_tabBar->currentIndex());
    }
}

void MivFilesTabViewController::onSelectTabViewItem(const TabItemPtr& tab, bool requestFocus)
{
    if (!tab)
        return;
    postOperation(ksFilesTableStartOperationNotification, tab);
    m_reloadOnSegmentSelection = false;
    if (requestFocus)
        requestFocusToActivePanel();
    // Selected with the reaction off, or segmentSelected would replace the tab's folder with the
    // top of its drive.
    m_driveSegments->selectSegmentWithContext(tab->context());
    m_reloadOnSegmentSelection = true;
    const MivFileDataPtr shown = tab->panel() ? tab->panel()->context() : nullptr;
    // A locked tab that shows another folder than its locked one, or none yet, is sent back to the
    // locked place. A locked tab already there is checked like an unlocked one.
    if (tab->locked() && !tab->lockContext().isEmpty() && tab->lockContextDataIfAny() &&
        (!shown || shown->savingKey() != tab->lockContext())) {
        showData(*tab->lockContextDataIfAny(), tab);
    } else {
        checkContextForItem(tab);
    }
    postOperation(ksFilesTableStopOperationNotification, tab);
}

void MivFilesTabViewController::checkContextForItem(const TabItemPtr& tab)
{
    // While driveButtonRemoved closes tabs, a neighbour selected in passing may be the next to go,
    // so no check is started for it.
    if (!tab || !tab->panel() || m_driveButtonRemoving || tab->panel()->closed())
        return;
    const PanelPtr panel = tab->panel();
    const MivFileDataPtr shown = panel->context();
    if (!shown) {
        // A tab opened for an item lists that item: made again from the saved
        // location it would lose what only the item holds, such as a
        // password given in its address.
        if (!panel->tmpContext())
            retrieveDataForItem(tab, true);
        return;
    }
    QPointer<MivFilesTabViewController> self(this);
    queueOnLoadQueue([self, tab, shown] {
        // exists and activate may wait on a server: off the GUI thread.
        bool found = shown->exists() || (shown->activate() && shown->exists());
        // A missing folder still counts as found when some parent exists: with "/a/b/c" gone and
        // "/a" there, the tab stays. It is removed only when the whole chain gives nothing.
        for (MivFileDataPtr up = shown->parent(); !found && up; up = up->parent())
            found = up->exists();
        MivExec::runAsyncOnMainThread([self, tab, found] {
            if (!self || !self->m_tabs.contains(tab))
                return;
            if (!found) {
                self->removeTabItem(tab);
                return;
            }
            // Only the selected tab is refreshed; one left meanwhile is checked again on its next
            // selection.
            if (self->selectedTabViewItem() != tab)
                return;
            const auto side = self->entry();
            const PanelPtr panel = tab->panel();
            // Both are read: a stale mark is spent by this one listing.
            const bool stale = panel->takeStaleContent();
            if ((side && panel->showHidden() != side->showHidden()) || panel->dirty() || stale)
                panel->refreshPanel();
        });
    });
}

void MivFilesTabViewController::tabBarCurrentChanged(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    // A page that is hidden while it holds the focus hands it to the next
    // widget in the window's chain, which may be the other side's list:
    // that side would become the active one.
    QWidget* focused = QApplication::focusWidget();
    // Asked before the page is turned, since hiding the old page moves the focus away.
    const bool hadFocus = focused && isAncestorOf(focused);
    m_tabView->setCurrentIndex(index);
    updateTabBarControls();
    const auto side = entry();
    // Before the side is loaded only the page changes here; listing the tab is left to the end of
    // start-up.
    if (side && side->loaded())
        onSelectTabViewItem(m_tabs.at(index), m_selectionTakesFocus || hadFocus);
    else if (hadFocus)
        requestFocusToActivePanel();
}

void MivFilesTabViewController::segmentSelected(int segment)
{
    // Two switches silence the reaction: the side's own flag while it moves the strip after a tab,
    // and the strip's lock while its segments are rebuilt.
    if (!m_reloadOnSegmentSelection || m_driveSegments->locked())
        return;
    const TabItemPtr tab = selectedTabViewItem();
    const MivFileDataPtr drive = m_driveSegments->fileDataContextAtIndex(segment);
    if (!tab || !drive)
        return;
    QPointer<MivFilesTabViewController> self(this);
    // Copied now, because the rollback in setupTabView restores the flag before the queued work
    // runs.
    const bool takeFocus = m_segmentTakesFocus;
    queueOnLoadQueue([self, tab, drive, takeFocus] {
        // Activating a drive may take long, so it is done on the load queue and the listing
        // follows on the GUI thread.
        drive->activate();
        MivExec::runAsyncOnMainThread([self, tab, drive, takeFocus] {
            // If another tab was selected meanwhile the drive is dropped, so it does not replace
            // the folder of a tab the user has left.
            if (!self || self->selectedTabViewItem() != tab)
                return;
            tab->reloadWithData(drive);
            if (takeFocus)
                self->requestFocusToActivePanel();
        });
    });
}

void MivFilesTabViewController::fileContextChanged(const void* panel, const MivFileDataPtr& data)
{
    if (!panel || !data)
        return;
    // A panel of the other side finds no tab here.
    if (const TabItemPtr tab = tabViewItemForPanel(static_cast<const MivFilesViewController*>(panel))) {
        // Label, tool tip and drive key follow what the panel lists, also when the change started
        // inside the panel.
        updateVisualData(data, tab);
        updateTabBarControls();
    }
}

void MivFilesTabViewController::driveButtonRemoved(const MivFileDataPtr& volume)
{
    if (!volume)
        return;
    // The path key is compared with the tab's segment key, the saving key with the volume behind a
    // mounted share.
    const QString key = volume->pathKey();
    const QString volumeKey = volume->savingKey();
    // removeTabItem selects a neighbour and so reaches checkContextForItem, which does nothing
    // while this flag is set; it is reset on leaving.
    const QScopedValueRollback removing(m_driveButtonRemoving, true);
    // A copy, since tabs leave m_tabs during the loop.
    for (const TabItemPtr& tab : QList<TabItemPtr>(m_tabs)) {
        const MivFileDataPtr shown = tab->panel() ? tab->panel()->context() : nullptr;
        if (tab->context() == key || isInShareMountedFrom(shown, volumeKey))
            removeTabItem(tab);
    }
}

bool MivFilesTabViewController::isInShareMountedFrom(const MivFileDataPtr& folder, const QString& volumeKey)
{
    // A connection through a share the program mounted has the mount as its
    // root file, and the removed drive is the share's volume.
    const MivFileDataPtr mount = MivFileDataManager::rootFileForNetworkData(folder);
    // A root that is no mounted share gives null, the volume is then null too, and the answer is
    // false.
    const auto* share = dynamic_cast<const MivMountDataFile*>(mount.get());
    const MivVolumePtr volume = share ? share->volume() : nullptr;
    return volume && volume->path() == volumeKey;
}

void MivFilesTabViewController::driveImageResolved(const MivFileDataPtr& volume)
{
    if (!volume)
        return;
    // Looked up by key again, because the strip may have been rebuilt since the notice; -1 means
    // the volume is no longer on it.
    const int segment = m_driveSegments->buttonForKey(volume->pathKey());
    if (segment >= 0)
        m_driveSegments->configureDriveButtonSegment(segment, volume);
}

void MivFilesTabViewController::postOperation(const char* name, const TabItemPtr& tab) const
{
    // The panel is the object of the notice, so a listener can tell which tab is busy; a tab
    // without a panel posts nothing.
    if (tab && tab->panel())
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(name), tab->panel().get());
}

void MivFilesTabViewController::hideSearchPanel()
{
    QPointer<MivFilesTabViewController> self(this);
    // The hiding is posted, so the panel may still be shown when this returns.
    MivExec::runOnMainThreadAsync([self] {
        if (self && self->m_searchPanel)
            self->m_searchPanel->hide();
    });
}

void MivFilesTabViewController::showSearchPanel()
{
    // Each typed letter asks again: the field keeps its text and cursor.
    if (isSearchPanelShown())
        return;
    MivFilesViewController* panel = activePanel();
    const MivFileSearchDataPtr filter = panel ? panel->filter() : nullptr;
    // The field starts from the filter the active panel has now, or from null when there is none.
    m_searchPanel->searchField()->updateData(filter.get());
    // Sized before it is placed, because the position below is worked out from its height.
    m_searchPanel->adjustSize();
    // Over the tab row, its left edge on the pages' left edge.
    const QRect pages = m_tabView->geometry();
    // With the pages at 60 and a panel 26 high, y is 34, so the panel ends where the pages begin.
    // With the pages at 10 it would be -16 and becomes 0.
    const int y = std::max(0, pages.top() - m_searchPanel->height());
    m_searchPanel->move(pages.left(), y);
    m_searchPanel->show();
    m_searchPanel->raise();
}

bool MivFilesTabViewController::isSearchPanelShown() const
{
    // isHidden asks the panel's own state, so the panel counts as shown even while the window
    // around it is not visible.
    return !m_searchPanel->isHidden();
}

bool MivFilesTabViewController::processSearchKeyEvent(QKeyEvent* event)
{
    // Escape reaches the panel even while it is hidden; other keys do so only while it is shown.
    if (!event || (!isSearchPanelShown() && event->key() != Qt::Key_Escape))
        return false;
    return m_searchPanel->processKey(event);
}

void MivFilesTabViewController::applyQuickFilter()
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    // The filter gets its own copy of the request, so typing on does not change a filter already
    // set.
    const MivFileSearchData request = m_searchPanel->searchField()->request();
    plat::Error error;
    // A refused expression keeps the filter and the rows as they are.
    if (!panel->setFilter(std::make_shared<MivFileSearchData>(request), &error))
        MIV_LOG_INFO(QStringLiteral("Quick filter refused: %1").arg(error.localizedDescription()));
}


// --- Control bar and bars ---

void MivFilesTabViewController::actionPerformed(int segment)
{
    switch (segment) {
    case kControlUp:
        if (MivFilesViewController* panel = activePanel())
            panel->goUp();
        // The button is checkable like its neighbours and would stay down after a click, so it is
        // released here.
        m_controlBar->button(kControlUp)->setChecked(false);
        break;
    case kControlHidden:
        // The click has flipped the button already, so its check mark is the new value.
        if (auto side = entry())
            side->setShowHidden(checkControlbarOptionSelected(kControlHidden));
        if (MivFilesViewController* panel = activePanel())
            panel->refreshPanel();
        break;
    case kControlTabBar:
        switchFullScreenView(false);
        break;
    default:
        break;
    }
}

void MivFilesTabViewController::selectControlbarOption(int segment)
{
    QAbstractButton* button = m_controlBar->button(segment);
    if (!button)
        return;
    // Does what a click does: it flips the mark and then calls the action itself, since setChecked
    // sends no idClicked. The order matters, as the hidden-files action reads the mark.
    button->setChecked(!button->isChecked());
    actionPerformed(segment);
}

bool MivFilesTabViewController::checkControlbarOptionSelected(int segment) const
{
    QAbstractButton* button = m_controlBar->button(segment);
    return button && button->isChecked();
}

void MivFilesTabViewController::switchFullScreenView(bool)
{
    m_tabBar->setHidden(!m_tabBar->isHidden());
}

namespace {
int& barAnimationDuration()
{
    // In milliseconds, and one value for all sides.
    static int duration = 250;
    return duration;
}
} // namespace

void MivFilesTabViewController::setBarAnimationDuration(int milliseconds)
{
    // Negative values become 0, and with 0 showHideDriveBar sets the final height at once.
    barAnimationDuration() = std::max(0, milliseconds);
}

void MivFilesTabViewController::showHideDriveBar(bool immediately)
{
    // A toggle: the state flips at once, whatever an animation still running shows.
    m_driveBarHidden = !m_driveBarHidden;
    // A running animation would go on pulling the height towards the old target.
    if (m_driveBarAnimation) {
        m_driveBarAnimation->stop();
        delete m_driveBarAnimation;
        m_driveBarAnimation = nullptr;
    }
    const int target = m_driveBarHidden ? 0 : kDriveStripHeight;
    // setFixedHeight in the constructor set the minimum height too, which would keep the strip
    // from shrinking.
    m_driveToolbar->setMinimumHeight(0);
    // Shown before it grows; when it shrinks, it is hidden only after the last step.
    if (!m_driveBarHidden)
        m_driveToolbar->setHidden(false);
    if (immediately || barAnimationDuration() == 0) {
        m_driveToolbar->setMaximumHeight(target);
        m_driveToolbar->setHidden(m_driveBarHidden);
        return;
    }
    m_driveBarAnimation = new QPropertyAnimation(m_driveToolbar, "maximumHeight", this);
    m_driveBarAnimation->setDuration(barAnimationDuration());
    // Starts from the present height: a strip stopped at 12 on its way to 0 grows on from 12 when
    // it is toggled again.
    m_driveBarAnimation->setStartValue(m_driveToolbar->isHidden() ? 0 : m_driveToolbar->height());
    m_driveBarAnimation->setEndValue(target);
    QPropertyAnimation* animation = m_driveBarAnimation;
    connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
        // Only the animation that is still the current one may finish the change.
        if (m_driveBarAnimation != animation)
            return;
        m_driveToolbar->setHidden(m_driveBarHidden);
        m_driveBarAnimation = nullptr;
        animation->deleteLater();
    });
    animation->start();
}

// --- Queries ---

MivFilesViewController* MivFilesTabViewController::activePanel() const
{
    const TabItemPtr tab = selectedTabViewItem();
    // The tab owns the panel, so the bare pointer must not be kept beyond the tab's removal or a
    // swap of its panel.
    return tab ? tab->panel().get() : nullptr;
}

QString MivFilesTabViewController::activeContext() const
{
    const TabItemPtr tab = selectedTabViewItem();
    return tab ? tab->context() : QString();
}

void MivFilesTabViewController::requestFocusToActivePanel()
{
    // The page passes the focus on to its list. Without a page the side takes it, so the focus
    // stays within the side.
    if (QWidget* page = m_tabView->currentWidget())
        page->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool MivFilesTabViewController::isTabBarHidden() const
{
    return m_tabBar->isHidden();
}

bool MivFilesTabViewController::isDriveBarHidden() const
{
    // This is the state aimed at: it is true already while the strip is still shrinking.
    return m_driveBarHidden;
}

bool MivFilesTabViewController::isPathBarHidden() const
{
    const MivFilesViewController* panel = activePanel();
    // Without a panel the path bar counts as hidden.
    return !panel || panel->isPathBarHidden();
}

void MivFilesTabViewController::showHidePathBar()
{
    // The new state is taken from the active panel and given to all panels of the side, so tabs
    // that differed agree afterwards.
    const bool hidden = !isPathBarHidden();
    for (const TabItemPtr& tab : std::as_const(m_tabs)) {
        if (tab->panel())
            tab->panel()->showHidePathBar(hidden);
    }
    // Read again from the active panel, so the entry keeps what the panel reports after the
    // change.
    if (auto side = entry())
        side->setPathBarHidden(isPathBarHidden());
}

// --- Life cycle ---

void MivFilesTabViewController::saveState()
{
    auto side = entry();
    if (!side)
        return;
    QList<std::shared_ptr<IMivSavedTab>> saved;
    for (const TabItemPtr& tab : m_tabs)
        saved.append(tab);
    side->saveItems(saved);
    // The bar's index fits the saved list because the tabs were handed over in the bar's order.
    side->setSelectedItem(m_tabBar->currentIndex());
    side->setTabMode(isTabBarHidden());
    side->setDriveMode(isDriveBarHidden());
    side->setPathBarHidden(isPathBarHidden());
}

void MivFilesTabViewController::shutdown()
{
    // The panels close before the strip does: the folders they show may lie below the root items
    // that the strip shuts down.
    for (const TabItemPtr& tab : m_tabs) {
        if (tab->panel())
            tab->panel()->close();
    }
    m_driveSegments->close();
}
