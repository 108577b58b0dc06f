/*
 * Carries out what the user asks of a side's tabs: closing, cloning, locking, moving and stepping,
 * plus a menu of drives and network places. The list m_tabs, the pages in m_tabView and the bar's
 * tabs are matched by position, so they must keep one order. Single closes go through
 * closeItemInternal, which asks about a locked tab; batch closes go through removeOtherThan, which
 * passes locked ones over. Listing and existence checks run on the load queue and return to the
 * main thread, where weak pointers are tested before the side or panel is used.
 */
#include "app/tabs/MivFilesTabViewController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/MivUpFolderData.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/MivSmallMenuItem.h"
#include "app/filetools/MivUnmountSelectWindowController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContextEntry.h"
#include "app/tabs/MivDriveButtonBar.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/tabs/MivRolloverButton.h"
#include "app/tabs/MivTabBarView.h"
#include "app/tabs/MivTabView.h"
#include "app/views/MivIconRenderer.h"
#include "platform/NotificationBus.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

// --- Tab bar answers ---

void MivFilesTabViewController::tabCloseRequested(int index)
{
    if (index >= 0 && index < m_tabs.size())
        closeItemInternal(m_tabs.at(index));
}

void MivFilesTabViewController::tabMoved(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_tabs.size() || to >= m_tabs.size())
        return;
    // The bar moved its tab; the tab list and the pages follow, so a
    // position means the same tab everywhere.
    m_tabs.move(from, to);
    // The pages still have the old order here, so the moved tab's page is found at from. With tabs
    // A, B, C and a move from 0 to 2, the list is already B, C, A; taking out page A and inserting
    // it at 2 gives the same order.
    QWidget* page = m_tabView->widget(from);
    // Listeners of the page view must not react to the moment when the page is out, as positions
    // do not match then.
    const QSignalBlocker blocker(m_tabView);
    m_tabView->removeWidget(page);
    m_tabView->insertWidget(to, page);
    // The bar already has the new order, so its current index is the one to copy.
    m_tabView->setCurrentIndex(m_tabBar->currentIndex());
}

void MivFilesTabViewController::updateTabBarControls()
{
    // A single tab has no other place to go, so dragging needs at least two.
    m_tabBar->setMovable(m_tabs.size() >= 2);
    if (QAbstractButton* add = m_tabBar->addTabButton())
        add->setEnabled(canInsertNewTab());
}

// Builds a fresh menu without a parent, so the caller has to see to its deletion. An unknown or
// null tab gives an empty menu, not a null pointer.
QMenu* MivFilesTabViewController::tabMenu(const TabItemPtr& tab)
{
    auto* menu = new QMenu;
    menu->setTitle(QString());
    if (!tab || !m_tabs.contains(tab))
        return menu;
    // The actions hold the tab weakly: a menu may outlive its tab.
    const std::weak_ptr<MivFileTabViewItem> weak = tab;
    QPointer<MivFilesTabViewController> self(this);
    const auto add = [&](const QString& title, std::function<void(const TabItemPtr&)> action) {
        QAction* item = menu->addAction(title);
        connect(item, &QAction::triggered, this, [self, weak, action] {
            // Checked at the moment of the click: the tab may still be alive through another
            // pointer and yet have left this side's list.
            if (const TabItemPtr target = weak.lock(); target && self && self->m_tabs.contains(target))
                action(target);
        });
        return item;
    };
    // The closing entries are offered only while there is another tab beside this one.
    if (m_tabs.size() > 1) {
        add(tr("Close"), [this](const TabItemPtr& target) { closeItemInternal(target); });
        add(tr("Close Others"), [this](const TabItemPtr& target) { removeOtherThan(target); });
        // Bypasses the add helper because it concerns no single tab and must work even if the tab
        // the menu was made for has gone.
        QAction* all = menu->addAction(tr("Close All"));
        connect(all, &QAction::triggered, this, [self] {
            if (self)
                self->removeOtherThan(nullptr);
        });
        menu->addSeparator();
    }
    QAction* clone = add(tr("Clone"), [this](const TabItemPtr& target) { insertNewTabAsCopyOf(target); });
    clone->setShortcut(QKeySequence(QStringLiteral("T")));
    clone->setEnabled(MivContextEntry::savesFolder(tab->folder().get()));
    QAction* lock = add(tr("Lock this tab"), [this](const TabItemPtr& target) { processLock(false, target); });
    lock->setCheckable(true);
    // A soft-locked tab ticks only the second lock entry, so the two ticks never show together.
    lock->setChecked(tab->locked() && !tab->softLocked());
    QAction* soft = add(tr("Locked, but dir changes allowed"), [this](const TabItemPtr& target) { processLock(true, target); });
    soft->setCheckable(true);
    soft->setChecked(tab->softLocked());
    return menu;
}

// --- Closing ---

void MivFilesTabViewController::showLockedAlert(const TabItemPtr& tab, std::function<void(bool)> done)
{
    // The answer callback is run on this path too, at once and with false, so a caller waiting for
    // it is not left hanging. With a tab it runs later, when the sheet ends.
    if (!tab) {
        if (done)
            done(false);
        return;
    }
    MivAlert* alert = MivAlertUtils::makeYesNoAlertWithMessage(tr("This tab is locked ! Close anyway ?"),
                                                               tr("Do you want close locked tab ?"), QString());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->beginSheetModalForWindow(window(), [done = std::move(done)](int code) {
        if (done)
            done(code == MivAlert::kFirstButtonReturn || code == 1);
    });
}

// Removes an unlocked tab at once; for either kind of lock the removal waits for the user's
// answer, so the tab may still be there when this returns.
void MivFilesTabViewController::closeItemInternal(const TabItemPtr& tab)
{
    if (!tab || !m_tabs.contains(tab))
        return;
    if (!tab->locked() && !tab->softLocked()) {
        removeTabItem(tab);
        return;
    }
    // The sheet does not block, so side and tab are held weakly and looked up again in the answer.
    // Without that, a tab closed in the meantime would be removed twice.
    QPointer<MivFilesTabViewController> self(this);
    const std::weak_ptr<MivFileTabViewItem> weak = tab;
    showLockedAlert(tab, [self, weak](bool close) {
        const TabItemPtr target = weak.lock();
        if (close && target && self && self->m_tabs.contains(target))
            self->removeTabItem(target);
    });
}

void MivFilesTabViewController::closeCurrent()
{
    closeItemInternal(selectedTabViewItem());
}

void MivFilesTabViewController::closeOthers()
{
    removeOtherThan(selectedTabViewItem());
}

void MivFilesTabViewController::closeAll()
{
    removeOtherThan(nullptr);
}

// Removes each unlocked tab except keep, without asking. A null keep matches no tab, which is how
// Close All is done. With A, B locked and C, keeping C removes only A.
void MivFilesTabViewController::removeOtherThan(const TabItemPtr& keep)
{
    // One redraw for the whole batch.
    setUpdatesEnabled(false);
    // Loops over a copy, because removeTabItem works on the side's own list and would disturb the
    // iteration.
    for (const TabItemPtr& tab : QList<TabItemPtr>(m_tabs)) {
        if (tab == keep || tab->locked() || tab->softLocked())
            continue;
        removeTabItem(tab);
    }
    setUpdatesEnabled(true);
    m_tabBar->update();
}

// --- Opening and stepping ---

void MivFilesTabViewController::openSelectedInNewTab()
{
    const TabItemPtr tab = selectedTabViewItem();
    MivFilesViewController* panel = tab ? tab->panel().get() : nullptr;
    const MivFileDataPtr focused = panel ? panel->selectedFile() : nullptr;
    // The entry leading to the parent folder is refused, as is anything without a folder of its
    // own to list.
    if (!focused || dynamic_cast<const MivUpFolderData*>(focused.get()) || !focused->folder())
        return;
    std::optional<QVariantMap> state = MivContextEntry::savedDataForTabItem(tab.get(), focused, QString(), true);
    if (!state)
        return;
    // The saved state is taken from the current tab and would carry its lock along; without these
    // keys the new tab does not inherit it.
    for (const char* key : {"locked", "softLocked", "lockContext", "lockContextData"})
        state->remove(QString::fromLatin1(key));
    insertNewTabForFile(focused, *state, 0);
}

void MivFilesTabViewController::prevTab()
{
    const int count = numberOfTabs();
    const int index = m_tabBar->currentIndex();
    // Covers the first tab and also -1, when the bar has no current tab. With three tabs, stepping
    // back from index 0 selects index 2; a lone tab stays as it is.
    if (index < 1) {
        if (count >= 2)
            selectTab(m_tabs.at(count - 1));
        return;
    }
    selectTab(m_tabs.at(index - 1));
}

void MivFilesTabViewController::nextTab()
{
    const int count = numberOfTabs();
    const int index = m_tabBar->currentIndex();
    // With three tabs, index 1 goes to 2 and index 2 wraps to 0. An index of -1 selects the first
    // tab if there is one.
    if (index < count - 1)
        selectTab(m_tabs.at(index + 1));
    else if (count > 1)
        selectTab(m_tabs.at(0));
}

// --- Drives menu ---

void MivFilesTabViewController::createDrivesMenu(MenuHandler done)
{
    // Works in two hops: the load queue collects the network places, then the main thread builds
    // the menu, since widgets may be made only there. The result reaches the caller through done,
    // after this method has returned.
    QPointer<MivFilesTabViewController> self(this);
    // Listing the network places may read saved connections: off the GUI thread.
    queueOnLoadQueue([self, done = std::move(done)] {
        QList<MivFileDataPtr> places;
        if (const MivFileDataPtr network = MivFileDataManager::makeInstanceForString(QString::fromLatin1(ksMivNetworkDataName), true))
            places = network->listElements(false, MivFileUtils::virtualSortCriterion(), {}, nullptr);
        MivExec::runAsyncOnMainThread([self, done, places] {
            // The side may have been destroyed while the places were listed. The handler still
            // gets its call, with null, so it must accept a null menu.
            if (!self) {
                if (done)
                    done(nullptr);
                return;
            }
            auto* menu = new QMenu;
            menu->setTitle(QString());
            auto* header = new MivSmallMenuItem(tr("DRIVES"), menu);
            header->setEnabled(false);
            menu->addAction(header);
            // The entries serve only as data: text, icon and place are copied into an indented
            // item, after which the entry is deleted so that it does not linger as a child of the
            // menu.
            for (QAction* entry : self->m_driveSegments->drivesMenuData(menu)) {
                auto* item = new MivSmallMenuItem(entry->text(), menu);
                item->setIcon(entry->icon());
                item->setData(entry->data());
                item->setIndentationLevel(1);
                item->setObjectName(QStringLiteral("driveMenuAction"));
                connect(item, &QAction::triggered, self, [self, item] {
                    if (self)
                        self->driveMenuAction(item);
                });
                menu->addAction(item);
                delete entry;
            }
            auto* unmount = new MivSmallMenuItem(tr("Unmount ..."), menu);
            unmount->setObjectName(QStringLiteral("unmountMenuAction"));
            unmount->setIndentationLevel(1);
            connect(unmount, &QAction::triggered, self, [self] {
                if (self)
                    self->unmountMenuAction();
            });
            menu->addAction(unmount);
            // Without places the whole section is left out, header included.
            if (!places.isEmpty()) {
                menu->addSeparator();
                auto* networkHeader = new MivSmallMenuItem(tr("NETWORK"), menu);
                networkHeader->setEnabled(false);
                menu->addAction(networkHeader);
                const QIcon icon(MivIconRenderer::pixmapFor(MivImageUtils::sysIconNamed(QStringLiteral("SidebarDisplay")),
                                                            QSize(16, 16), self->devicePixelRatioF()));
                for (const MivFileDataPtr& place : places) {
                    if (!place)
                        continue;
                    auto* item = new MivSmallMenuItem(place->name(), menu);
                    item->setIcon(icon);
                    item->setData(QVariant::fromValue(place));
                    item->setIndentationLevel(1);
                    item->setObjectName(QStringLiteral("networkMenuAction"));
                    connect(item, &QAction::triggered, self, [self, item] {
                        if (self)
                            self->networkMenuAction(item);
                    });
                    menu->addAction(item);
                }
            }
            // The menu has no parent, so the handler takes it over and must delete it or give it
            // an owner; with no handler it is deleted here.
            if (done)
                done(menu);
            else
                delete menu;
        });
    });
}

// Pops the drives menu up over the active panel's file table, or over the side itself when there
// is no table.
void MivFilesTabViewController::showDriveMenu()
{
    QPointer<MivFilesTabViewController> self(this);
    createDrivesMenu([self](QMenu* menu) {
        if (!menu)
            return;
        MivFilesViewController* panel = self ? self->activePanel() : nullptr;
        QWidget* anchor = panel && panel->filesTable() ? static_cast<QWidget*>(panel->filesTable()) : self.data();
        // There is no anchor only when the side has gone, and then nobody else would delete the
        // menu.
        if (!anchor) {
            delete menu;
            return;
        }
        // Passing the present flags keeps the menu a popup window; setParent without them would
        // turn it into a plain child widget.
        menu->setParent(anchor, menu->windowFlags());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The first entry is aligned with a point 3 below the anchor's top edge. value(0) gives
        // null rather than failing if the menu has no actions.
        menu->popup(anchor->mapToGlobal(anchor->rect().topLeft() + QPoint(0, 3)), menu->actions().value(0));
    });
}

void MivFilesTabViewController::driveMenuAction(QAction* item)
{
    // A null item, or data of another type, ends as a null place and is ignored below.
    const MivFileDataPtr place = item ? item->data().value<MivFileDataPtr>() : nullptr;
    // The segment's reaction lists the place in the selected tab.
    if (place)
        m_driveSegments->selectSegmentWithContext(place->pathKey());
}

void MivFilesTabViewController::unmountMenuAction()
{
    // The pointer doubles as the sign that a sheet is open, so a second request is dropped until
    // the callback below resets it.
    if (m_unmountCtrl)
        return;
    // Let go on the GUI thread's loop: the sheet's run may be ending.
    m_unmountCtrl.reset(new MivUnmountSelectWindowController,
                        [](MivUnmountSelectWindowController* sheet) { sheet->deleteLater(); });
    QPointer<MivFilesTabViewController> self(this);
    m_unmountCtrl->showModalSheetForWindow(window(), [self](int) {
        if (self)
            self->m_unmountCtrl.reset();
    });
}

void MivFilesTabViewController::networkMenuAction(QAction* item)
{
    const MivFileDataPtr place = item ? item->data().value<MivFileDataPtr>() : nullptr;
    // The panel is settled at the click, so the place opens there even if another tab is selected
    // while the check runs.
    MivFilesViewController* panel = activePanel();
    if (!place || !panel)
        return;
    const std::weak_ptr<MivFilesViewController> weakPanel = panel->weak_from_this();
    // Whether a place still exists may take a server's time.
    queueOnLoadQueue([place, weakPanel] {
        if (!place->exists())
            return;
        // The notification is posted on the main thread and addressed to that one panel. If the
        // panel has been closed by then, nothing is opened.
        MivExec::runAsyncOnMainThread([place, weakPanel] {
            if (const auto target = weakPanel.lock())
                plat::NotificationBus::defaultBus().post(
                    QString::fromLatin1(ksFilesTableOpenFileForContextNotification), target.get(),
                    {{QStringLiteral("ctx"), QVariant::fromValue(place)}});
        });
    });
}
