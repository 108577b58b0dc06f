/*
 * Steps a panel back and forward through the folders it has shown, and builds, shows and carries
 * out its history and favourites menus. A navigation runs on the panel's serial populate queue,
 * moves the current index under the history lock, and reports to the GUI thread whether a folder
 * was shown. A menu takes three stages: the side's list is copied on the GUI thread, plain rows
 * are made from it on the populate queue, and the GUI thread turns the rows into items and pops
 * them up. A chosen item carries its place as data, and the action reads it back from there.
 * Changes to the favourites list are made on the GUI thread and then handed to the settings.
 */
#include "app/panel/MivFilesViewController.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/files-table/MivSmallMenuItem.h"
#include "app/filetools/MivFavsReorderController.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivContextEntry.h"
#include "app/settings/MivFavsEntryData.h"
#include "app/sidebar/ListEntryData.h"
#include "app/sidebar/NamedURL.h"
#include "platform/ArchivedObject.h"
#include "platform/Log.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// What a chosen menu item does; the item's object name is the action's name.
enum class MenuAction { None, Open, AddFav, RemoveFav, ConfigFav, ClearFav };

// The result becomes the item's object name only; the dispatch itself goes by the enum in
// triggerMenuAction. A new action therefore needs a case in both switches.
const char* actionName(MenuAction action)
{
    switch (action) {
    case MenuAction::Open:
        return "favsMenuClicked:";
    case MenuAction::AddFav:
        return "addFavMenuClicked:";
    case MenuAction::RemoveFav:
        return "removeFavMenuClicked:";
    case MenuAction::ConfigFav:
        return "configFavMenuClicked:";
    case MenuAction::ClearFav:
        return "clearFavMenuClicked:";
    case MenuAction::None:
        break;
    }
    return "";
}

// One row of a menu, made off the GUI thread; the GUI thread only turns the
// rows into menu items.
struct MenuRow
{
    enum class Kind { Item, Header, Separator };
    Kind kind = Kind::Item;
    QString title;
    QString toolTip;
    // Read back through QAction::data() when the item is chosen. It holds a favourite entry or a
    // file item, and stays invalid for headers, separators and the two list commands, whose
    // handlers ignore their argument.
    QVariant represented;
    MenuAction action = MenuAction::None;
    // Only the places under a sidebar group header use 1; the other rows stay at 0.
    int indentation = 0;

    static MenuRow separator()
    {
        MenuRow row;
        row.kind = Kind::Separator;
        return row;
    }
    static MenuRow header(const QString& title)
    {
        MenuRow row;
        row.kind = Kind::Header;
        row.title = title;
        return row;
    }
    static MenuRow item(const QString& title, const QString& toolTip, const QVariant& represented, MenuAction action,
                        int indentation = 0)
    {
        return MenuRow{Kind::Item, title, toolTip, represented, action, indentation};
    }
};

// Rows added group by group: a separator goes before a group when an
// earlier group added rows.
class MenuRows
{
public:
    // Only notes that a separator is due; add() inserts it with the group's first row. A group
    // that stays empty thus leaves no separator behind, and two empty groups in a row still give a
    // single one before the next row that comes.
    void beginGroup() { m_separatorDue = !m_rows.isEmpty(); }
    void add(MenuRow row)
    {
        // Reads and clears the flag in one step, so only the first row after beginGroup() gets a
        // separator.
        if (std::exchange(m_separatorDue, false))
            m_rows.append(MenuRow::separator());
        m_rows.append(std::move(row));
    }
    const QList<MenuRow>& rows() const { return m_rows; }

private:
    QList<MenuRow> m_rows;
    bool m_separatorDue = false;
};

// The path of an item's file URL, which is what the menus show of a place.
QString resolvedPathOf(const MivFileDataPtr& item)
{
    // An item that has no file URL gives an empty path rather than an error.
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get());
    return addressed ? MivFileUtils::resolvePath(addressed->fileURL()) : QString();
}

// A title is a file name or a path: an "&" in it is no mnemonic.
QString menuTitle(const QString& text)
{
    // Works on a copy: "R&D" becomes "R&&D", which Qt shows as "R&D" instead of underlining the D.
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The sidebar's custom groups as they are stored in the settings' general
// store: a group is a ListEntryData, an entry of a group a NamedURL or, from
// older data, a plain URL; archived objects of those classes ("TYPE",
// "LABEL"; "name", "url") are read too. Anything else is skipped.
struct SidebarGroup
{
    // Also the key to the group's places: they are stored under "FCD_" followed by this type.
    QString type;
    QString label;
};

struct SidebarPlace
{
    // Null when the entry was stored as a plain URL; the menu then shows the item's own name.
    QString name;
    QUrl url;
};

// Gives the archived object only when the value holds exactly that type and the class name
// matches, so callers can try it last, after the current classes, and treat an empty result as an
// entry to skip.
std::optional<plat::ArchivedObject> archivedOfClass(const QVariant& stored, const char* className)
{
    if (stored.metaType() != QMetaType::fromType<plat::ArchivedObject>())
        return std::nullopt;
    auto object = stored.value<plat::ArchivedObject>();
    if (object.className != QLatin1String(className))
        return std::nullopt;
    return object;
}

// A missing key gives a null string, which sidebarPlaceFrom passes on as "no name".
QString archivedString(const plat::ArchivedObject& object, const char* key)
{
    const QVariant* value = object.find(QString::fromLatin1(key));
    return value ? value->toString() : QString();
}

std::optional<SidebarGroup> sidebarGroupFrom(const QVariant& stored)
{
    if (stored.metaType() == QMetaType::fromType<ListEntryData>()) {
        const auto entry = stored.value<ListEntryData>();
        return SidebarGroup{entry.type(), entry.label()};
    }
    const auto object = archivedOfClass(stored, "ListEntryData");
    if (!object)
        return std::nullopt;
    SidebarGroup group{archivedString(*object, "TYPE"), archivedString(*object, "LABEL")};
    // Without a type there is no key to look the group's places up by.
    if (group.type.isEmpty())
        return std::nullopt;
    return group;
}

// Tries the plain URL, then NamedURL, then the archived form. The types are compared exactly,
// since QVariant would otherwise convert between some of them, such as a string to a URL.
std::optional<SidebarPlace> sidebarPlaceFrom(const QVariant& stored)
{
    if (stored.metaType() == QMetaType::fromType<QUrl>())
        return SidebarPlace{QString(), stored.toUrl()};
    if (stored.metaType() == QMetaType::fromType<NamedURL>()) {
        const auto entry = stored.value<NamedURL>();
        return SidebarPlace{entry.name(), entry.url()};
    }
    const auto object = archivedOfClass(stored, "NamedURL");
    if (!object)
        return std::nullopt;
    const QVariant* url = object->find(QStringLiteral("url"));
    // An archived place without a real URL value is dropped; a URL stored as text does not count.
    if (!url || url->metaType() != QMetaType::fromType<QUrl>())
        return std::nullopt;
    return SidebarPlace{archivedString(*object, "name"), url->toUrl()};
}

// Makes the items for URLs and reads their state: so it runs on the serial
// populate queue.
QList<MenuRow> historyMenuRows(const QList<QUrl>& urls)
{
    MenuRows rows;
    for (const QUrl& url : urls) {
        const MivFileDataPtr item = MivFileDataManager::makeInstanceForURL(url, true);
        // A URL no item can be made for is left out, so the menu may be shorter than the stored
        // history.
        if (!item)
            continue;
        // The path is the title and the name the tool tip, the reverse of a favourite, whose label
        // is the title and whose path is the tool tip.
        rows.add(MenuRow::item(resolvedPathOf(item), item->name(), QVariant::fromValue(item), MenuAction::Open));
    }
    return rows.rows();
}

// Builds four groups in order: the favourites, the sidebar's groups with their places, the add or
// remove command for the folder shown, and the commands on the whole list. With no favourites, no
// sidebar groups and no folder shown the result is empty, and popUpMenu then drops the menu.
QList<MenuRow> favsMenuRows(const QList<MivFavsEntryData>& favs, const QVariantMap& store, const MivFileDataPtr& shown)
{
    MenuRows rows;
    for (const MivFavsEntryData& fav : favs) {
        // The row carries the favourite itself, not a file item made from it: favsMenuClicked
        // needs its file context, and making the item can wait until the row is chosen.
        rows.add(MenuRow::item(fav.label(), MivFileUtils::resolvePath(fav.url()), QVariant::fromValue(fav), MenuAction::Open));
    }

    rows.beginGroup();
    for (const QVariant& stored : store.value(QStringLiteral("customSidebarItems")).toList()) {
        const auto group = sidebarGroupFrom(stored);
        if (!group)
            continue;
        // Added before the places are read, so a group whose places are all skipped still shows
        // its header.
        rows.add(MenuRow::header(group->label));
        for (const QVariant& storedPlace : store.value(QStringLiteral("FCD_") + group->type).toList()) {
            const auto place = sidebarPlaceFrom(storedPlace);
            if (!place)
                continue;
            const MivFileDataPtr item = MivFileDataManager::makeInstanceForURL(place->url, true);
            if (!item)
                continue;
            // Tests for null, not for empty: only an entry that came without a name takes the name
            // of the item.
            const QString title = place->name.isNull() ? item->name() : place->name;
            rows.add(MenuRow::item(title, resolvedPathOf(item), QVariant::fromValue(item), MenuAction::Open, 1));
        }
    }

    rows.beginGroup();
    if (shown) {
        const MivFavsEntryData made = MivFavsEntryData::initWithData(shown);
        // Uses the same comparison as removeFavMenuClicked, so whenever "Remove current folder" is
        // offered, the list held an entry that the removal matches.
        const bool known = std::any_of(favs.cbegin(), favs.cend(), [&](const MivFavsEntryData& fav) { return fav == made; });
        rows.add(MenuRow::item(known ? MivFilesViewController::tr("Remove current folder")
                                     : MivFilesViewController::tr("Add current folder"),
                               shown->name(), QVariant::fromValue(shown), known ? MenuAction::RemoveFav : MenuAction::AddFav));
    }

    rows.beginGroup();
    // Both commands work on existing entries, so an empty list offers neither.
    if (!favs.isEmpty()) {
        rows.add(MenuRow::item(MivFilesViewController::tr("Clear list"), QString(), QVariant(), MenuAction::ClearFav));
        rows.add(MenuRow::item(MivFilesViewController::tr("Configure ..."), QString(), QVariant(), MenuAction::ConfigFav));
    }
    return rows.rows();
}

void triggerMenuAction(MivFilesViewController& panel, MenuAction action, QAction* item)
{
    switch (action) {
    case MenuAction::Open:
        panel.favsMenuClicked(item);
        break;
    case MenuAction::AddFav:
        panel.addFavMenuClicked(item);
        break;
    case MenuAction::RemoveFav:
        panel.removeFavMenuClicked(item);
        break;
    case MenuAction::ClearFav:
        panel.clearFavMenuClicked(item);
        break;
    case MenuAction::ConfigFav:
        panel.configFavMenuClicked(item);
        break;
    case MenuAction::None:
        break;
    }
}

// GUI thread. Items have no state column: nothing is checked in these menus.
QMenu* buildMenu(MivFilesViewController& panel, const QList<MenuRow>& rows)
{
    // Made without a parent: whoever receives the menu owns it and must either give it one or
    // delete it, as popUpMenu does.
    auto* menu = new QMenu();
    menu->setToolTipsVisible(true);
    for (const MenuRow& row : rows) {
        if (row.kind == MenuRow::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        auto* item = new MivSmallMenuItem(menuTitle(row.title), menu);
        item->setCheckable(false);
        item->setIndentationLevel(row.indentation);
        item->setToolTip(row.toolTip);
        item->setData(row.represented);
        menu->addAction(item);
        if (row.kind == MenuRow::Kind::Header) {
            // A header is only a caption: disabled, with no object name and no connection, so it
            // can't trigger an action.
            item->setEnabled(false);
            continue;
        }
        item->setObjectName(QString::fromLatin1(actionName(row.action)));
        // The panel is the connection's context object, so the connection ends with the panel and
        // the raw pointer in the lambda is not used after that. The item is the sender itself and
        // so exists whenever the lambda runs.
        QObject::connect(item, &QAction::triggered, &panel,
                         [target = &panel, action = row.action, item] { triggerMenuAction(*target, action, item); });
    }
    return menu;
}

// Back on the GUI thread with the rows; nothing is handed over when the
// panel went meanwhile.
void handOverMenu(std::weak_ptr<MivFilesViewController> weak, QList<MenuRow> rows, MivFilesViewController::MenuHandler done)
{
    MivExec::runOnMainThreadAsync([weak = std::move(weak), rows = std::move(rows), done = std::move(done)] {
        auto panel = weak.lock();
        // Checked before the menu is built, so nothing is made that no handler would take over.
        if (!panel || !done)
            return;
        done(buildMenu(*panel, rows));
    });
}

// The side's favourites changed: with common favourites the other side
// gets the same list.
void storeFavs(MivContextEntry& side)
{
    if (const auto settings = MivContext::context())
        settings->updateFavsFromEntry(side);
}

bool isFirstButton(int answer)
{
    // Either of two answer codes counts as the first button; any other answer leaves the
    // favourites as they are.
    return answer == MivAlert::kFirstButtonReturn || answer == 1;
}

} // namespace

// --- Back and forward ---

void MivFilesViewController::prevContext(NavigationHandler done)
{
    // The handler gets false when no earlier entry still exists; the panel and the index then stay
    // as they were.
    runNavigation([](MivFilesViewController& panel) { return panel.stepHistory(-1); }, std::move(done));
}

void MivFilesViewController::nextContext(NavigationHandler done)
{
    runNavigation([](MivFilesViewController& panel) { return panel.stepHistory(1); }, std::move(done));
}

void MivFilesViewController::updateNavContext(const MivFileDataPtr& item, NavigationHandler done)
{
    // Jumps to an entry already in the history and never adds one: an item that is gone or not in
    // the list gives false and changes nothing.
    runNavigation(
        [item](MivFilesViewController& panel) {
            // Asked before the lock is taken, since the answer may have to come from a slow file
            // system.
            if (!item || !item->exists())
                return false;
            bool found = false;
            {
                plat::MutexLock lock(panel.m_historyLock);
                for (qsizetype i = 0; i < panel.m_history.size(); ++i) {
                    const MivFileDataPtr& entry = panel.m_history.at(i);
                    // The same object or an equal one will do. The first match from the oldest end
                    // wins, so of two equal entries at 1 and 4 the index moves to 1.
                    if (entry == item || entry->isEqual(item.get())) {
                        panel.m_currentIndex = i;
                        found = true;
                        break;
                    }
                }
            }
            // Started after the lock is released: a request may wait for the
            // GUI thread, which reads the list for its controls.
            if (found)
                panel.populateTableDataInNavigation(item);
            return found;
        },
        std::move(done));
}

// The common frame of the three navigations: runs the step on the populate queue, announces the
// change only if a folder was shown, and reports the outcome on the GUI thread.
void MivFilesViewController::runNavigation(std::function<bool(MivFilesViewController&)> navigation, NavigationHandler done)
{
    runAsyncOnPopulateQueue([navigation = std::move(navigation), done = std::move(done)](MivFilesViewController& panel) {
        bool shown = false;
        // A step that throws a standard exception counts as not shown, so the caller's handler
        // still gets its answer and the queue goes on.
        try {
            shown = navigation(panel);
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("History navigation failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (shown)
            panel.notifyHistoryChanged();
        if (done)
            MivExec::runOnMainThreadAsync([done, shown] { done(shown); });
    });
}

bool MivFilesViewController::stepHistory(int step)
{
    // Every change of the list and its index runs on this serial queue, so
    // the index taken here is still the one to go back to.
    qsizetype start;
    {
        plat::MutexLock lock(m_historyLock);
        start = m_currentIndex;
    }
    // Puts the index back on every way out that did not commit, including an exception from
    // exists(). With entries 0 to 3, the index at 3 and a step of -1, where entry 2 is gone and 1
    // exists, the index ends at 1; if 0 to 2 are all gone, it returns to 3.
    struct Restore
    {
        MivFilesViewController* panel;
        qsizetype index;
        bool committed = false;
        ~Restore()
        {
            if (committed)
                return;
            // Takes the lock itself, so it must not run while the loop holds it. The early return
            // in the loop meets this: the inner lock is destroyed first, as locals go in reverse
            // order of their making.
            plat::MutexLock lock(panel->m_historyLock);
            panel->m_currentIndex = index;
        }
    } restore{this, start};
    for (;;) {
        MivFileDataPtr candidate;
        {
            plat::MutexLock lock(m_historyLock);
            const qsizetype next = m_currentIndex + step;
            // Tested before the index moves, so the index never leaves the list. It also ends the
            // loop, since each round moves one entry closer to an end.
            if (next < 0 || next >= m_history.size())
                return false;
            // Moved before the entry is known to exist, so that the next round goes on from here
            // if it does not.
            m_currentIndex = next;
            candidate = m_history.at(next);
        }
        // Outside the lock: a remote folder may take long to answer.
        if (candidate->exists()) {
            // Set before the listing starts: once an existing folder is found the index stays on
            // it, even if starting the listing throws.
            restore.committed = true;
            populateTableDataInNavigation(candidate);
            return true;
        }
        MIV_LOG_INFO(QStringLiteral("History entry skipped, it no longer exists: %1").arg(candidate->description()));
    }
}

void MivFilesViewController::notifyHistoryChanged()
{
    // Holds the panel weakly, so a notice that is still queued does not keep a closed panel alive.
    MivExec::runOnMainThreadAsync([weak = weak_from_this()] {
        if (auto panel = weak.lock())
            emit panel->historyChanged();
    });
}

QList<MivFileDataPtr> MivFilesViewController::prevHistory() const
{
    plat::MutexLock lock(m_historyLock);
    if (m_currentIndex <= 0)
        return {};
    // Oldest first and without the current entry: at index 2 of 5 this gives entries 0 and 1. The
    // min keeps the count within the list.
    return m_history.mid(0, std::min(m_currentIndex, m_history.size()));
}

QList<MivFileDataPtr> MivFilesViewController::nextHistory() const
{
    plat::MutexLock lock(m_historyLock);
    // At index 2 of 5 entries 3 and 4 follow. An index of -1, with nothing current, gives the
    // whole list.
    if (m_currentIndex + 1 >= m_history.size())
        return {};
    return m_history.mid(m_currentIndex + 1);
}

MivFileDataPtr MivFilesViewController::currentHistoryContext() const
{
    plat::MutexLock lock(m_historyLock);
    // Null when the list is empty or the index points outside it, so callers must check.
    return m_currentIndex >= 0 && m_currentIndex < m_history.size() ? m_history.at(m_currentIndex) : nullptr;
}

// --- History and favourites menus ---

void MivFilesViewController::createHistoryMenu(MenuHandler done)
{
    // Filled through a reference by the block below, which therefore has to finish before the
    // queue's lambda copies the list. Without a side entry the list stays empty.
    QList<QUrl> urls;
    // The side state belongs to the GUI thread; only the list is copied there.
    MivExec::runOnMainThread([&] {
        if (const auto sideState = entry())
            urls = sideState->history();
    });
    runAsyncOnPopulateQueue([urls, done = std::move(done)](MivFilesViewController& panel) mutable {
        QList<MenuRow> rows;
        try {
            rows = historyMenuRows(urls);
        } catch (const std::exception& e) {
            // The rows stay empty after a failure, but the menu is still handed over, so the
            // handler is called and can finish its part.
            MIV_LOG_ERROR(QStringLiteral("History menu failed: %1").arg(QString::fromUtf8(e.what())));
        }
        handOverMenu(panel.weak_from_this(), std::move(rows), std::move(done));
    });
}

void MivFilesViewController::createFavsMenu(MenuHandler done)
{
    QList<MivFavsEntryData> favs;
    // The list is copied here because the GUI thread may change it while the populate queue makes
    // the rows.
    MivExec::runOnMainThread([&] {
        if (const auto sideState = entry())
            favs = sideState->favs();
    });
    runAsyncOnPopulateQueue([favs, done = std::move(done)](MivFilesViewController& panel) mutable {
        QList<MenuRow> rows;
        try {
            const auto settings = MivContext::context();
            // Without settings the map is empty, which simply leaves the sidebar groups out.
            rows = favsMenuRows(favs, settings ? settings->dict() : QVariantMap(), panel.context());
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Favourites menu failed: %1").arg(QString::fromUtf8(e.what())));
        }
        handOverMenu(panel.weak_from_this(), std::move(rows), std::move(done));
    });
}

void MivFilesViewController::showFavsMenu(QWidget* anchor)
{
    // The anchor is worked out now but may be destroyed before the menu is ready; the QPointer
    // then turns null and popUpMenu drops the menu. The handler owns the menu, so it deletes it
    // when there is no panel to pass it to.
    createFavsMenu([weak = weak_from_this(), at = QPointer<QWidget>(menuAnchor(anchor))](QMenu* menu) {
        if (auto panel = weak.lock())
            panel->popUpMenu(menu, at);
        else
            delete menu;
    });
}

void MivFilesViewController::showHistoryMenu(QWidget* anchor)
{
    createHistoryMenu([weak = weak_from_this(), at = QPointer<QWidget>(menuAnchor(anchor))](QMenu* menu) {
        if (auto panel = weak.lock())
            panel->popUpMenu(menu, at);
        else
            delete menu;
    });
}

// Prefers the widget given, then the parent of the file table, then the table itself. Null before
// the table is made, in which case no menu appears.
QWidget* MivFilesViewController::menuAnchor(QWidget* anchor)
{
    if (anchor)
        return anchor;
    QWidget* view = m_filesTable;
    if (!view)
        return nullptr;
    return view->parentWidget() ? view->parentWidget() : view;
}

// Takes ownership of the menu: it is either deleted here at once or parented to the anchor and
// deleted after it hides.
void MivFilesViewController::popUpMenu(QMenu* menu, QWidget* anchor)
{
    // The release step runs when the menu hides, perhaps long after this call, when the button may
    // be gone.
    const QPointer<QWidget> guarded(anchor);
    // A toolbar-like button that opened the menu does not stay pressed.
    const auto release = [guarded] {
        if (auto* button = qobject_cast<QAbstractButton*>(guarded.data()); button && button->isCheckable())
            button->setChecked(false);
    };
    // The anchor may have gone while the menu was made; an empty menu has
    // nothing to offer.
    if (!anchor || menu->isEmpty()) {
        delete menu;
        release();
        return;
    }
    // The flags are passed along because setParent() with a parent alone clears the window flags,
    // and the menu would become a child widget inside the anchor instead of a popup. As its child,
    // the menu also goes if the anchor does.
    menu->setParent(anchor, menu->windowFlags());
    // Deleted once the choice has run: a chosen item triggers after the
    // menu hid, within the same call.
    connect(menu, &QMenu::aboutToHide, menu, [menu, release] {
        release();
        menu->deleteLater();
    });
    // Opens with the first action three pixels below the anchor's top left corner. constFirst()
    // needs at least one action, which the check for an empty menu above ensures.
    menu->popup(anchor->mapToGlobal(anchor->rect().topLeft() + QPoint(0, 3)), menu->actions().constFirst());
}

// --- Menu actions ---

void MivFilesViewController::favsMenuClicked(QAction* item)
{
    if (!item)
        return;
    // Copied out before any work is queued: the item belongs to the menu, which is deleted soon
    // after it hides, so the queued blocks capture values and not the item.
    const QVariant represented = item->data();
    if (represented.metaType() == QMetaType::fromType<MivFavsEntryData>()) {
        const auto fav = represented.value<MivFavsEntryData>();
        // Making the item may reach the file system: on the serial queue.
        runAsyncOnPopulateQueue([fav](MivFilesViewController& panel) {
            // A favourite with a file context is opened from that string, with no folder given;
            // only one without it goes through its URL.
            if (!fav.fileContext().isEmpty()) {
                panel.populate(nullptr, fav.fileContext(), {});
                return;
            }
            if (const MivFileDataPtr folder = MivFileDataManager::makeInstanceForURL(fav.url(), true))
                panel.populate(folder, std::nullopt, {});
            else
                MIV_LOG_INFO(QStringLiteral("The favourite names no place: %1").arg(fav.pathView()));
        });
        return;
    }
    // Serves the history rows and the sidebar places. Data of any other type gives a null pointer
    // here, and nothing happens.
    if (const auto folder = represented.value<MivFileDataPtr>()) {
        runAsyncOnPopulateQueue([folder](MivFilesViewController& panel) { panel.populate(folder, std::nullopt, {}); });
    }
}

void MivFilesViewController::addFavMenuClicked(QAction* item)
{
    // Appends without looking for an equal entry: favsMenuRows offers this action only when it
    // found none.
    changeFavsFor(item, [](QList<MivFavsEntryData>& favs, const MivFavsEntryData& fav) { favs.append(fav); });
}

void MivFilesViewController::removeFavMenuClicked(QAction* item)
{
    changeFavsFor(item, [](QList<MivFavsEntryData>& favs, const MivFavsEntryData& fav) {
        // Removes every equal entry, so duplicates of the folder go together.
        favs.removeIf([&](const MivFavsEntryData& known) { return known == fav; });
    });
}

// Shared by adding and removing: takes the folder from the item at once, makes the entry on the
// populate queue, then applies the given change to the side's list on the GUI thread and stores
// it.
void MivFilesViewController::changeFavsFor(QAction* item, FavsChange change)
{
    const auto folder = item ? item->data().value<MivFileDataPtr>() : nullptr;
    if (!folder)
        return;
    // The entry reads the folder's location; the side's list changes and is
    // stored on the GUI thread.
    runAsyncOnPopulateQueue([folder, change = std::move(change)](MivFilesViewController& panel) {
        const MivFavsEntryData fav = MivFavsEntryData::initWithData(folder);
        MivExec::runOnMainThreadAsync([weak = panel.weak_from_this(), fav, change] {
            const auto panel = weak.lock();
            // Looked up again at this point, as the panel or its side entry may have gone while
            // the entry was being made.
            const auto sideState = panel ? panel->entry() : nullptr;
            if (!sideState)
                return;
            change(sideState->favs(), fav);
            storeFavs(*sideState);
        });
    });
}

void MivFilesViewController::clearFavMenuClicked(QAction*)
{
    MivAlert* alert = MivAlertUtils::makeYesNoAlertWithMessage(tr("Do you really want to clear all FAVS items ?"),
                                                               tr("All FAVS items will be removed from the list."), QString());
    QWidget* window = m_filesTable ? m_filesTable->window() : nullptr;
    alert->beginSheetModalForWindow(window, [weak = weak_from_this(), alert](int answer) {
        // Comes before the checks so that the alert is released on every path, and is deferred
        // because the alert is still calling this handler.
        alert->deleteLater();
        const auto panel = weak.lock();
        const auto sideState = panel ? panel->entry() : nullptr;
        if (!sideState || !isFirstButton(answer))
            return;
        sideState->favs().clear();
        storeFavs(*sideState);
    });
}

void MivFilesViewController::configFavMenuClicked(QAction*)
{
    const auto sideState = entry();
    // The member is set as long as the dialog is open, so choosing the command again meanwhile
    // does nothing.
    if (!sideState || m_favsReorderController)
        return;
    // Let go on the GUI thread's loop: the dialog's run may be ending.
    m_favsReorderController.reset(new MivFavsReorderController(sideState->favs()),
                                  [](MivFavsReorderController* dialog) { dialog->deleteLater(); });
    m_favsReorderController->showModalAsync(
        m_filesTable ? m_filesTable->window() : nullptr, [weak = weak_from_this()](int response) {
            const auto panel = weak.lock();
            if (!panel)
                return;
            // Moving the pointer out empties the member whatever the answer was, so the dialog can
            // be opened again, while the local keeps this one alive until its result has been
            // read.
            const std::shared_ptr<MivFavsReorderController> dialog = std::move(panel->m_favsReorderController);
            const auto sideState = panel->entry();
            // The dialog edited a copy: a Cancel leaves the stored list alone.
            if (!dialog || !sideState || response != MivModalWindowController::kResponseStop)
                return;
            // The dialog's list replaces the stored one as a whole, which covers a new order as
            // well as removed entries.
            sideState->favs() = dialog->dataArray();
            storeFavs(*sideState);
        });
}

// --- Row steps ---

void MivFilesViewController::gotoPrevRow()
{
    // Does nothing before the table is made. What happens at the first and the last row is up to
    // the table.
    if (m_filesTable)
        m_filesTable->gotoRowByOffset(-1);
}

void MivFilesViewController::gotoNextRow()
{
    if (m_filesTable)
        m_filesTable->gotoRowByOffset(1);
}
