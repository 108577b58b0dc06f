/*
 * Fills the sidebar's groups (favourites, devices, network, shared, tags, recents and custom
 * groups), keeps them current, and ties the selected row to the active panel. Loading runs on one
 * serial queue: a group's rows are read from its list or source, kept in a storage record, then
 * sorted and sent to the view on the GUI thread through groupsReloaded. m_storageMutex guards the
 * storage records and m_shownMutex the list of shown groups. Selecting a row posts a notification
 * that opens its target in the panel, while a change of the panel's folder queues a search for the
 * row that holds it. m_block keeps those two directions from triggering each other, and m_alive
 * tells queued work that shutDown has begun.
 */
#include "app/sidebar/MivSidebarDataSource.h"

#include "FileData/Extensions/ListExtensions.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/IMivRootFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/Local/MivFileQueryData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileRootData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivDnsSdNotifications.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/alerts/MivAlert.h"
#include "app/alerts/MivAlertUtils.h"
#include "app/archives/IMivArchiveRoot.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/search/MivSavedSearchData.h"
#include "app/search/MivTagQueryResolver.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivUserPlaces.h"
#include "app/sidebar/MivSharedFileList.h"
#include "app/sidebar/MivSidebarModel.h"
#include "app/sidebar/MivSidebarSourceList.h"
#include "app/sidebar/NamedURL.h"
#include "app/views/MivClipboard.h"
#include "app/views/MivItemMenuEntries.h"
#include "app/window/MivWindowControlKeys.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>

// The "free_" start of a type has a meaning of its own: reloadDataNow creates no shared list for
// such a type, and loadForEntryType fills the group instead.
const QString MivSidebarDataSource::kFreeNetwork = QStringLiteral("free_network");
const QString MivSidebarDataSource::kFreeShared = QStringLiteral("free_shared");
const QString MivSidebarDataSource::kFreeTags = QStringLiteral("free_tags");
const QString MivSidebarDataSource::kFreeCustomPrefix = QStringLiteral("free_custom_");
// The custom groups are stored under this key as ListEntryData values. The entries of one group
// are stored apart, under kCustomEntriesPrefix followed by the group's type.
const QString MivSidebarDataSource::kCustomGroupsKey = QStringLiteral("customSidebarItems");
const QString MivSidebarDataSource::kCustomEntriesPrefix = QStringLiteral("FCD_");
const QString MivSidebarDataSource::kExpandedKey = QStringLiteral("expandedSidebarItems");
const QString MivSidebarDataSource::kGroupIndexKey = QStringLiteral("indexSidebarGroups");
const QString MivSidebarDataSource::kRemovableVolumeIcon = QStringLiteral("drive-removable-media");
const QString MivSidebarDataSource::kInternalDiskIcon = QStringLiteral("drive-harddisk");
const QString MivSidebarDataSource::kNetworkIcon = QStringLiteral("network-server");
const QString MivSidebarDataSource::kCloudIcon = QStringLiteral("folder-remote");
const QString MivSidebarDataSource::kFolderIcon = QStringLiteral("folder");
const QString MivSidebarDataSource::kFileIcon = QStringLiteral("text-x-generic");
const QString MivSidebarDataSource::kHomeIcon = QStringLiteral("user-home");
const QString MivSidebarDataSource::kRecentsIcon = QStringLiteral("document-open-recent");
const QString MivSidebarDataSource::kSavedSearchIcon = QStringLiteral("folder-saved-search");

namespace {

// Tests for "free_custom" without the closing underscore of kFreeCustomPrefix, so it accepts
// whatever that prefix builds and refuses "free_network", "free_shared" and "free_tags".
bool isCustomType(const QString& type)
{
    return type.startsWith(QLatin1String("free_custom"));
}

QString localized(const char* text)
{
    return MivSidebarDataSource::tr(text);
}

// The order here is the order on a first start: with no saved positions the groups compare equal,
// and the stable sort in loadFileLists leaves them as they were appended.
QList<ListEntryData> standardGroups()
{
    return {
        {MivSharedFileList::kFavoriteItems, localized("FAVORITES"), true},
        {MivSharedFileList::kFavoriteVolumes, localized("DEVICES"), true},
        {MivSidebarDataSource::kFreeNetwork, localized("NETWORK"), true},
        {MivSidebarDataSource::kFreeShared, localized("SHARED"), true},
        {MivSidebarDataSource::kFreeTags, localized("TAGS"), false},
        {MivSharedFileList::kRecentApplicationItems, localized("RECENT APPS"), false},
        {MivSharedFileList::kRecentDocumentItems, localized("RECENT DOCS"), false},
    };
}

// Empty for a URL that is not a local file, which pathHolds then treats as no match. Cleaning
// drops a trailing slash, so "/home/a/" and "/home/a" compare equal.
QString pathOf(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

// The path holds the place when it is the place's path or lies below it.
bool pathHolds(const QString& place, const QString& path)
{
    if (place.isEmpty() || path.isEmpty())
        return false;
    // The root needs its own case: the test below looks for a slash right after the place, and in
    // "/usr" the character after "/" is "u".
    if (place == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The slash after the place keeps siblings apart: "/home/al" holds "/home/al/docs" but not
    // "/home/alice". Reading that character stays in range, because a path that starts with the
    // place and differs from it is longer.
    return path == place || (path.startsWith(place) && path.at(place.size()) == QLatin1Char('/'));
}

// Files are matched by name alone, so the content is not read for an icon. A type without an icon
// name falls back to the generic file icon.
QString fileIconName(const QString& path, bool folder)
{
    if (folder)
        return MivSidebarDataSource::kFolderIcon;
    static const QMimeDatabase database;
    const QString name = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).iconName();
    return name.isEmpty() ? MivSidebarDataSource::kFileIcon : name;
}

// A place whose file is a saved search opens as the folder of its
// results; none for any other place.
MivFileDataPtr savedSearchFor(const QUrl& url, const QString& title)
{
    if (!url.isLocalFile())
        return nullptr;
    const QString extension = plat::PathString::pathExtension(url.path());
    if (extension.compare(QLatin1String("savedSearch"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return MivFileData::makeItem<MivSavedSearchData>(url, title);
}

// A search the sidebar opened (a tag's files, a saved search's results)
// has no place on disk: its row is the one that names it, a tag's by the
// tag's name and a saved search's by its file.
bool rowNamesSearch(const SourceListItem& row, const MivFileQueryData& search)
{
    // The identifier of a tag row is the tag's name, as set in loadForEntryType. The empty test
    // keeps a search that has no tag name from matching.
    if (row.entryType == MivSidebarDataSource::kFreeTags)
        return !search.tagName().isEmpty() && row.identifier() == search.tagName();
    const auto* saved = dynamic_cast<const MivSavedSearchData*>(&search);
    return saved && !row.url.isEmpty() && row.url == saved->url();
}

// The sidebar among the network root's watchers: a change of the places
// rebuilds the network group on the GUI thread.
class NetworkWatcher final : public IMivFileWatcherContextDelegate
{
public:
    explicit NetworkWatcher(QPointer<MivSidebarDataSource> source) : m_source(std::move(source)) {}

    bool isActiveDelegate() const override { return false; }
    void contextContentChanged(const QList<MivFileDataPtr>&) override
    {
        // Holds a weak pointer and tests it on the GUI thread, so a change that arrives while the
        // sidebar is going away does nothing.
        MivExec::runOnMainThreadAsync([source = m_source] {
            if (source)
                source->reloadForEntryType(MivSidebarDataSource::kFreeNetwork);
        });
    }
    void refreshContextWithSelectionOf(const MivFileDataPtr&) override {}

private:
    QPointer<MivSidebarDataSource> m_source;
};

} // namespace

// Sets up the observers and the queue but loads nothing: the groups appear after the first
// reloadData.
MivSidebarDataSource::MivSidebarDataSource(Host host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_queue(plat::SerialQueue::create(QStringLiteral("com.quorvex.mivo.sidebar")))
{
    // Shared ownership lets the same watcher object be registered in loadFreeNetworkItems and
    // taken out again in shutDown.
    m_networkWatcher = std::make_shared<NetworkWatcher>(QPointer<MivSidebarDataSource>(this));
    auto& center = plat::NotificationBus::defaultBus();
    QPointer<MivSidebarDataSource> self(this);
    for (const char* name : {ksFilesTableContextChanged, ksActiveFileComponentChangedNotification}) {
        m_observers.push_back(center.observe(QString::fromLatin1(name), nullptr, [self](const plat::Notification& note) {
            // The panel is carried as a bare address. processNotification compares it with the
            // active panel and does not dereference it, so it does no harm if that panel is gone
            // by then.
            const void* panel = note.object;
            MivExec::runOnMainThreadAsync([self, panel] {
                if (self)
                    self->processNotification(panel);
            });
        }));
    }
    m_observers.push_back(center.observe(QString::fromLatin1(ksDnsSdChangedNotification), nullptr,
                                         [self](const plat::Notification&) {
                                             MivExec::runOnMainThreadAsync([self] {
                                                 if (self)
                                                     self->reloadForEntryType(kFreeShared);
                                             });
                                         }));
    // Posted on the thread that applied the change; several may come for one mount.
    m_observers.push_back(center.observe(QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification), nullptr,
                                         [self](const plat::Notification&) {
                                             MivExec::runOnMainThreadAsync([self] {
                                                 if (!self)
                                                     return;
                                                 // reloadForEntryTypeNow skips a list whose seed
                                                 // equals the stored one. Storing a value the list is
                                                 // not expected to have makes the comparison fail, so
                                                 // the volumes are read again even when the list's
                                                 // own seed has not moved.
                                                 if (auto storage = self->storageForEntry(nullptr, MivSharedFileList::kFavoriteVolumes))
                                                     storage->seed = 0xFFFFFFFFu;
                                                 self->reloadForEntryType(MivSharedFileList::kFavoriteVolumes);
                                             });
                                         }));
}

MivSidebarDataSource::~MivSidebarDataSource()
{
    shutDown();
}

void MivSidebarDataSource::shutDown()
{
    // The exchange lets the first call do the work. The destructor calls this again after an
    // explicit shut-down and returns here.
    if (!m_alive->exchange(false))
        return;
    // The observers go before the wait on the queue, so that notifications stop adding work while
    // it drains.
    m_observers.clear();
    if (const auto root = MivNetworkRootData::sharedInstance())
        root->removeWatchedDelegate(m_networkWatcher);
    // The storages (and their lists' watches) go after the queued work that
    // may still hold them has seen the flag. Work queued later sees it
    // before it touches this object, so one wait is enough.
    if (m_queue)
        m_queue->runSynchronously([] {});
}

void MivSidebarDataSource::setSourceListControl(MivSidebarSourceList* view)
{
    m_view = view;
}

MivSidebarSourceList* MivSidebarDataSource::sourceListControl() const
{
    return m_view;
}

// --- Settings ---

QVariant MivSidebarDataSource::storeValue(const QString& key)
{
    // Without a context the result is an invalid QVariant, which converts to an empty list or map.
    // Callers therefore treat it as nothing saved.
    const auto context = MivContext::context();
    return context ? context->dict().value(key) : QVariant();
}

void MivSidebarDataSource::setStoreValue(const QString& key, const QVariant& value)
{
    if (const auto context = MivContext::context())
        context->setDictObject(value, key);
}

QList<ListEntryData> MivSidebarDataSource::customGroups() const
{
    QList<ListEntryData> groups;
    for (const QVariant& stored : storeValue(kCustomGroupsKey).toList()) {
        // Values of another kind or with a type that is not custom are passed over here but stay
        // in the settings.
        if (stored.metaType() == QMetaType::fromType<ListEntryData>() && isCustomType(stored.value<ListEntryData>().type()))
            groups.append(stored.value<ListEntryData>());
    }
    return groups;
}

// --- Building ---

void MivSidebarDataSource::reloadData()
{
    // The flag is shared and copied into the task, so it can be read even when this object no
    // longer exists. It has to be tested before the first use of this.
    const auto alive = m_alive;
    m_queue->async([this, alive] {
        if (alive->load())
            reloadDataNow();
    });
}

// Runs on the queue and rebuilds everything in a fixed order: drop the storages, fill each group,
// set its expansion, publish to the view, then start watching the lists.
void MivSidebarDataSource::reloadDataNow()
{
    // Before the first save there is no choice to keep: every group opens,
    // so a first start shows its places rather than bare headings.
    const QVariant savedExpanded = storeValue(kExpandedKey);
    // Validity is tested, not emptiness: a saved but empty list means that the user closed every
    // group, and they stay closed.
    const bool expandAll = !savedExpanded.isValid();
    const QStringList expandedTypes = savedExpanded.toStringList();
    {
        plat::MutexLock lock(m_storageMutex);
        // prepareStorage reuses a storage of the same type and leaves its list as it is. Without
        // this clear, the old list objects would stay in use and the new ones would be lost.
        m_storage.clear();
    }
    QList<Entry> entries;
    for (const ListEntryData& entry : standardGroups()) {
        std::shared_ptr<MivSharedFileList> list;
        if (!entry.type().startsWith(QLatin1String("free_"))) {
            list = MivSharedFileList::create(entry.type());
            // A list this system has no source for: no group at all.
            if (!list)
                continue;
        }
        entries.append({entry, list});
    }
    for (const ListEntryData& entry : customGroups())
        entries.append({entry, nullptr});
    for (const Entry& entry : entries) {
        const SourceListItemPtr group = indexObjects(entry.list, entry.data);
        group->group = true;
        // Has to be set before loadFileLists, which collects the expanded groups for the view.
        group->expanded = expandAll || expandedTypes.contains(entry.data.type());
    }
    loadFileLists();
    // Watching starts once each storage has its item, because reloadForEntryTypeNow gives up on a
    // storage without one.
    plat::MutexLock lock(m_storageMutex);
    for (const SharedFileListStoragePtr& storage : m_storage)
        watchList(storage->list);
}

void MivSidebarDataSource::watchList(const std::shared_ptr<MivSharedFileList>& list)
{
    if (!list)
        return;
    // The callback captures the type and not the list. A captured list would be kept alive by its
    // own callback, and the type also finds whichever storage is current when the change arrives.
    QPointer<MivSidebarDataSource> self(this);
    const QString type = list->type();
    list->watch([self, type] {
        MivExec::runOnMainThreadAsync([self, type] {
            if (self)
                self->reloadForEntryType(type);
        });
    });
}

// Builds a new group item with its rows and stores it in the group's storage, creating that
// storage if needed. The group flag and the expansion are not carried over here; callers set what
// they need on the returned item.
SourceListItemPtr MivSidebarDataSource::indexObjects(const std::shared_ptr<MivSharedFileList>& list, const ListEntryData& entry)
{
    quint32 seed = 0;
    // The rows are read before the mutex is taken, so a slow source does not hold up other users
    // of the storages. The seed stays 0 for a group without a list.
    const QList<SourceListItemPtr> children = list ? loadForList(list, entry, &seed) : loadForEntryType(entry.type());
    // A group's identifier is its type. saveData, reorderGroups and menuForItem rely on that.
    SourceListItemPtr group = SourceListItem::itemWithTitle(entry.label(), entry.type());
    group->entryType = entry.type();
    group->updateChildren(children);
    // prepareStorage locks m_storageMutex itself, so the lock for the fields is taken after it
    // returns.
    const SharedFileListStoragePtr storage = prepareStorage(list, entry.type());
    plat::MutexLock lock(m_storageMutex);
    storage->istemplate = entry.templateIcon();
    storage->item = group;
    storage->seed = seed;
    return group;
}

SharedFileListStoragePtr MivSidebarDataSource::storageForEntry(const std::shared_ptr<MivSharedFileList>& list,
                                                               const QString& type) const
{
    // Either key is enough: the same list object or an equal type. A null list and an empty type
    // are ignored as keys, so passing both finds nothing. The returned pointer keeps the storage
    // alive after it leaves m_storage, but its fields still need the lock.
    plat::MutexLock lock(m_storageMutex);
    for (const SharedFileListStoragePtr& storage : m_storage) {
        if ((list && storage->list == list) || (!type.isEmpty() && storage->entryType == type))
            return storage;
    }
    return nullptr;
}

SharedFileListStoragePtr MivSidebarDataSource::prepareStorage(const std::shared_ptr<MivSharedFileList>& list,
                                                             const QString& type)
{
    if (auto found = storageForEntry(list, type))
        return found;
    auto storage = std::make_shared<SharedFileListStorage>();
    storage->list = list;
    storage->entryType = type;
    const QVariantMap indexes = storeValue(kGroupIndexKey).toMap();
    const QVariant saved = indexes.value(type);
    // A type without a saved position gets 0. loadFileLists numbers from 10, so a group added
    // later sorts ahead of those already numbered and appears at the top.
    storage->indexEnt = saved.isValid() ? saved.toULongLong() : 0;
    plat::MutexLock lock(m_storageMutex);
    m_storage.append(storage);
    return storage;
}

// Sorts the storages by position, numbers them afresh and publishes the groups to show. It runs on
// the queue after a load, and on the GUI thread after a reorder or an edit of the custom groups.
void MivSidebarDataSource::loadFileLists()
{
    QList<SourceListItemPtr> shown;
    QSet<QString> expanded;
    {
        plat::MutexLock lock(m_storageMutex);
        std::stable_sort(m_storage.begin(), m_storage.end(),
                         [](const SharedFileListStoragePtr& a, const SharedFileListStoragePtr& b) { return a->indexEnt < b->indexEnt; });
        // Steps of ten leave room between neighbours, so reorderGroups can place a group next to
        // another with position + 1 before the next renumbering.
        quint64 counter = 10;
        for (const SharedFileListStoragePtr& storage : m_storage) {
            const SourceListItemPtr& item = storage->item;
            // Hidden groups are numbered too, so a group that is empty now comes back at its own
            // place once it has rows.
            storage->indexEnt = counter;
            counter += 10;
            if (!item)
                continue;
            // Written only the first time: once shown, the item is read by
            // the GUI thread's model while this runs on the queue.
            if (!item->group)
                item->group = true;
            if (item->entryType != storage->entryType)
                item->entryType = storage->entryType;
            // An empty custom group is shown, so it can take drops.
            if (item->hasChildren() || isCustomType(item->entryType)) {
                shown.append(item);
                // The expansion is copied into a set at this moment, so the view receives a fixed
                // state together with the rows.
                if (item->expanded)
                    expanded.insert(item->identifier());
            }
        }
    }
    {
        plat::MutexLock lock(m_shownMutex);
        // The shown list has its own mutex, so shownGroups can read it without waiting for work on
        // the storages.
        m_sourceListItems = shown;
    }
    QPointer<MivSidebarDataSource> self(this);
    // The groups and the set are captured by value, because the posted call may run after this
    // method has returned.
    auto apply = [self, shown, expanded] {
        if (self)
            self->applyShown(shown, expanded);
    };
    // On the GUI thread the rows are applied before this returns, which lets reorderGroups and the
    // custom group edits restore the selection right afterwards. From the queue they are posted.
    if (MivExec::isMainThread())
        apply();
    else
        MivExec::runAsyncOnMainThread(apply);
}

void MivSidebarDataSource::applyShown(QList<SourceListItemPtr> groups, QSet<QString> expanded)
{
    // While the view takes the new rows its selection may change. The flag makes
    // selectionDidChange ignore that, so a rebuild does not open a folder in the panel.
    m_block = true;
    emit groupsReloaded(groups, expanded);
    m_block = false;
}

QList<SourceListItemPtr> MivSidebarDataSource::shownGroups() const
{
    // Returns a copy of the list made under the lock. The items themselves are shared with the
    // model.
    plat::MutexLock lock(m_shownMutex);
    return m_sourceListItems;
}

void MivSidebarDataSource::reloadForEntryType(const QString& type)
{
    // The selection is read here, on the GUI thread, and put back after
    // the rebuild has reached the view.
    const SourceListItemPtr selected = MivExec::isMainThread() ? selectedItem() : nullptr;
    // Called off the GUI thread, the method leaves the selection alone, since the view may be read
    // only there.
    const auto alive = m_alive;
    QPointer<MivSidebarDataSource> self(this);
    m_queue->async([this, alive, self, type, selected] {
        if (!alive->load())
            return;
        reloadForEntryTypeNow(type);
        // loadFileLists has posted the new rows before this point, so the selection is posted
        // behind them. It is also restored when the reload found nothing to change.
        if (selected) {
            MivExec::runAsyncOnMainThread([self, selected] {
                if (self)
                    self->selectItem(selected);
            });
        }
    });
}

// Refreshes one group on the queue. A group with a list is replaced by a new item when the list's
// seed has changed; one without a list keeps its item and gets new rows. An unknown type, such as
// that of a group removed in the meantime, is ignored.
void MivSidebarDataSource::reloadForEntryTypeNow(const QString& type)
{
    const SharedFileListStoragePtr storage = storageForEntry(nullptr, type);
    if (!storage)
        return;
    std::shared_ptr<MivSharedFileList> list;
    SourceListItemPtr old;
    quint32 seed = 0;
    bool istemplate = false;
    {
        // The fields are copied out under the lock and used after it is released, because
        // indexObjects and loadFileLists take the same mutex.
        plat::MutexLock lock(m_storageMutex);
        list = storage->list;
        old = storage->item;
        seed = storage->seed;
        istemplate = storage->istemplate;
    }
    if (!old)
        return;
    if (list) {
        // An unchanged list costs this one comparison.
        if (seed == list->seed())
            return;
        const SourceListItemPtr group = indexObjects(list, ListEntryData(old->identifier(), old->title, istemplate));
        // The new item starts without the user's choice, so the expansion is copied over before
        // loadFileLists collects it.
        group->expanded = old->expanded.load();
        group->group = old->group;
    } else {
        // The item stays the same, and with it the title and the expansion.
        old->updateChildren(loadForEntryType(type));
    }
    loadFileLists();
}

void MivSidebarDataSource::waitForQueue()
{
    // An empty task on a serial queue returns once everything queued before it has run. What that
    // work posted to the GUI thread may still be waiting there.
    m_queue->runSynchronously([] {});
}

void MivSidebarDataSource::saveData()
{
    QStringList expanded;
    for (const SourceListItemPtr& group : shownGroups()) {
        if (group->expanded)
            expanded.append(group->identifier());
    }
    QVariantMap indexes;
    {
        plat::MutexLock lock(m_storageMutex);
        // Positions are taken from the storages and not from the shown groups, so a group that is
        // empty now is saved with its place.
        for (const SharedFileListStoragePtr& storage : m_storage)
            indexes.insert(storage->entryType, QVariant::fromValue(quint64(storage->indexEnt)));
    }
    // From here on the key is valid, even with an empty list, and reloadDataNow no longer opens
    // all groups.
    setStoreValue(kExpandedKey, expanded);
    setStoreValue(kGroupIndexKey, indexes);
}

// --- Group contents ---

QList<SourceListItemPtr> MivSidebarDataSource::loadForEntryType(const QString& type)
{
    // Stays empty for a type that none of the branches knows, which gives a group without rows.
    QList<SourceListItemPtr> items;
    if (type == kFreeTags) {
        MivTagQueryResolver& resolver = MivTagQueryResolver::sharedInstance();
        const auto tags = resolver.availableTags();
        // The tag list may be null; the test is part of the loop condition, so the loop is then
        // skipped.
        for (qsizetype index = 0; tags && index < tags->size(); ++index) {
            const MivTagData& tag = tags->at(index);
            SourceListItemPtr item = SourceListItem::itemWithTitle(
                tag.name, tag.name, QLatin1String(MivSidebarModel::kTagIconPrefix) + QString::number(tag.label));
            // A tag row has neither a URL nor an object. This type is what makes it selectable and
            // sends its selection to openTagQuery.
            item->entryType = kFreeTags;
            item->listIndex = index;
            items.append(item);
        }
    } else if (isCustomType(type)) {
        loadCustom(type, items);
    } else if (type == kFreeNetwork) {
        items = loadFreeNetworkItems();
    } else if (type == kFreeShared) {
        items = loadFreeSharedItems();
    }
    return items;
}

QList<SourceListItemPtr> MivSidebarDataSource::loadFreeSharedItems()
{
    const auto root = MivDnsSdData::sharedInstance();
    QList<SourceListItemPtr> items;
    if (!root)
        return items;
    // In the root's own order; changes arrive by the DNS-SD notification,
    // so the group does not watch the root.
    QList<MivFileDataPtr> services;
    root->listElementsToArray(services, MivListFilesParams(std::nullopt, false), nullptr, nullptr);
    for (qsizetype index = 0; index < services.size(); ++index) {
        const MivFileDataPtr& service = services.at(index);
        // The path key is the identifier, so two services with the same name remain distinct rows.
        SourceListItemPtr item = SourceListItem::itemWithTitle(service->name(), service->pathKey(), kNetworkIcon);
        // The row has no URL: selecting and opening it go by this object.
        item->object = service;
        item->listIndex = index;
        items.append(item);
    }
    return items;
}

QList<SourceListItemPtr> MivSidebarDataSource::loadFreeNetworkItems()
{
    const auto root = MivNetworkRootData::sharedInstance();
    QList<SourceListItemPtr> items;
    if (!root)
        return items;
    // Watched before the read: a place added between reading and watching
    // would otherwise never reach the group.
    root->addWatchedDelegate(m_networkWatcher);
    const auto places = root->networkFiles();
    for (qsizetype index = 0; index < places.size(); ++index) {
        const auto& place = places.at(index);
        SourceListItemPtr item = SourceListItem::itemWithTitle(place->name(), place->pathKey(), kNetworkIcon);
        item->object = place;
        // Records the place in the root's order, before the rows are sorted by title below.
        item->listIndex = index;
        items.append(item);
    }
    // Case is folded before the comparison, so "alpha" comes before "Beta". Places with equal
    // titles keep the root's order.
    std::stable_sort(items.begin(), items.end(), [](const SourceListItemPtr& a, const SourceListItemPtr& b) {
        return QString::localeAwareCompare(a->title.toCaseFolded(), b->title.toCaseFolded()) < 0;
    });
    return items;
}

// Turns the stored entries of one custom group into rows. Values that are neither a NamedURL nor a
// QUrl make no row, yet they stay in the stored list.
void MivSidebarDataSource::loadCustom(const QString& type, QList<SourceListItemPtr>& items)
{
    const QString key = kCustomEntriesPrefix + type;
    QVariantList stored = storeValue(key).toList();
    bool converted = false;
    for (qsizetype index = 0; index < stored.size(); ++index) {
        QUrl url;
        QString name;
        const QVariant& value = stored.at(index);
        if (value.metaType() == QMetaType::fromType<NamedURL>()) {
            url = value.value<NamedURL>().url();
            name = value.value<NamedURL>().name();
        } else if (value.metaType() == QMetaType::fromType<QUrl>()) {
            url = value.toUrl();
        } else {
            continue;
        }
        const MivFileDataPtr file = MivFileDataManager::makeInstanceForURL(url, true);
        // A URL that gives no file object still gets a row, named by the last part of the URL.
        const QString fileName = file ? file->name() : url.fileName();
        if (value.metaType() == QMetaType::fromType<QUrl>()) {
            // Older data held plain URLs: they become named entries.
            stored[index] = QVariant::fromValue(NamedURL(fileName, url));
            converted = true;
        }
        // The title is the name the user gave, or the file's name without one. The identifier is
        // the file's name in both cases.
        SourceListItemPtr item = SourceListItem::itemWithTitle(name.isEmpty() ? fileName : name, fileName,
                                                               file && file->isFolder() ? kFolderIcon : kFileIcon);
        item->url = url;
        // The assignment is intended: a saved search becomes the row's object and changes its
        // icon, while other entries keep a null object and are opened by URL.
        if ((item->object = savedSearchFor(url, item->title)))
            item->iconName = kSavedSearchIcon;
        item->entryType = type;
        // This is the index in the stored list and not the row number. With a skipped value at
        // index 1, the two rows around it carry 0 and 2. Moving, renaming and removing an entry
        // use this index.
        item->listIndex = index;
        items.append(item);
    }
    // Written back once after the loop, and only when a plain URL was converted, so an ordinary
    // load does not touch the settings.
    if (converted)
        setStoreValue(key, stored);
}

QList<SourceListItemPtr> MivSidebarDataSource::loadForList(const std::shared_ptr<MivSharedFileList>& list,
                                                           const ListEntryData& entry, quint32* seed)
{
    QList<SourceListItemPtr> items;
    // The seed comes from the same call as the contents. reloadForEntryTypeNow later compares it
    // with the list's seed to see whether these rows are out of date.
    const auto snapshot = list->snapshot(seed);
    if (!snapshot)
        return items;
    // An empty favourites list is filled with suggestions. A failed snapshot is not the same as an
    // empty one and returned above with no rows.
    if (snapshot->isEmpty() && list->type() == MivSharedFileList::kFavoriteItems)
        return suggestedFavourites(entry);
    for (const MivSharedFileList::Item& shared : *snapshot) {
        // prepareSharedItem returns null for a place that cannot be shown, and that place gets no
        // row.
        if (SourceListItemPtr item = prepareSharedItem(shared.displayName, shared.url, shared.object, entry))
            items.append(item);
    }
    return items;
}

QList<SourceListItemPtr> MivSidebarDataSource::suggestedFavourites(const ListEntryData& entry)
{
    QList<SourceListItemPtr> items;
    QStringList seen;
    for (const MivUserPlaces::Place& place : MivUserPlaces::places()) {
        QString folder = place.folder();
        // A place without a folder, or whose folder does not exist as a directory, is not
        // suggested.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        if (place.realPath)
            folder = MivContext::realFileSystemPathFor(folder);
        folder = QDir::cleanPath(folder);
        // A desktop whose user folder is the home itself lists it once.
        if (seen.contains(folder))
            continue;
        seen.append(folder);
        const QUrl url = QUrl::fromLocalFile(folder);
        // The first row made is titled "Home", so the home folder has to be the first usable entry
        // of MivUserPlaces::places().
        const bool home = items.isEmpty();
        if (SourceListItemPtr item = prepareSharedItem(home ? tr("Home") : url.fileName(), url, nullptr, entry)) {
            // The row is in no stored list. validateDrop therefore refuses to move it and
            // menuForItem does not offer to remove it.
            item->suggested = true;
            items.append(item);
        }
    }
    return items;
}

SourceListItemPtr MivSidebarDataSource::prepareSharedItem(const QString& displayName, const QUrl& url,
                                                          const MivFileDataPtr& object, const ListEntryData& entry)
{
    // The display name serves as title and identifier. The title may be replaced below, while the
    // identifier keeps the name as given.
    SourceListItemPtr item = SourceListItem::itemWithTitle(displayName, displayName);
    item->entryType = entry.type();
    item->object = object;
    bool folder = false;
    if (!url.isLocalFile()) {
        // A URL that is not a local file needs a scheme with a known service type. Otherwise it is
        // logged and gets no row.
        if (MivServiceData::serviceTypeForScheme(url.scheme()).isEmpty()) {
            MIV_LOG_ERROR(QStringLiteral("Unsupported scheme: %1 for URL: '%2', title: '%3'")
                              .arg(url.scheme(), url.toDisplayString(), displayName));
            return nullptr;
        }
        item->url = url;
    } else {
        const QString path = pathOf(url);
        const QFileInfo info(path);
        // A place that is gone cannot be opened: it is left out, and the
        // list keeps it for when it comes back. Volumes come from the
        // volume list itself.
        if (!object && !info.exists())
            return nullptr;
        item->url = url;
        // Also decides the title below: a folder "v1.2" keeps its full name, while a file
        // "notes.txt" becomes "notes". For ".profile" the base name is empty, so the whole name is
        // used.
        folder = info.isDir();
        // A bookmark's own label is its title; a place without one is
        // titled by its file, without the extension of a file.
        if (displayName == url.fileName() && !object)
            item->title = folder ? info.fileName() : info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
        if (item->title.isEmpty())
            item->title = displayName;
        // A canned search is a folder that holds its saved search.
        if (folder
            && plat::PathString::pathExtension(path).compare(QLatin1String("cannedSearch"), Qt::CaseInsensitive) == 0) {
            const QString inner = path + QStringLiteral("/Resources/search.savedSearch");
            if (QFileInfo(inner).isFile()) {
                // The row now points at the inner file, whose extension makes savedSearchFor below
                // return a search object.
                item->url = plat::Path::toFileQUrl(inner);
                // From here the row counts as a file, which matters if the icon falls through to
                // fileIconName.
                folder = false;
                // Drops the extension when the title is the bare folder name: "Big.cannedSearch"
                // is shown as "Big". A label of the user's own is kept.
                if (item->title == info.fileName())
                    item->title = info.completeBaseName();
            }
        }
        // An object that came with the list entry takes precedence over one made from the URL.
        if (!item->object)
            item->object = savedSearchFor(item->url, item->title);
    }
    // Set before the icon is chosen, because a volume's icon depends on it.
    if (entry.type() == MivSharedFileList::kFavoriteVolumes)
        item->hasBadgeIcon = MivFileUtils::isVolumeRemovable(item->url);

    // The icon: the first rule that matches.
    const QString identifier = item->identifier();
    // Computed again from the row's URL, which differs from the one passed in when a canned search
    // was resolved to its inner file.
    const QString path = pathOf(item->url);
    QString icon;
    if (std::dynamic_pointer_cast<MivSavedSearchData>(item->object))
        icon = kSavedSearchIcon;
    else if (identifier == QLatin1String("Dropbox") || identifier == QLatin1String("iCloud")
             || identifier == QLatin1String("OneDrive"))
        icon = kCloudIcon;
    else if (!path.isEmpty() && path == QDir::cleanPath(MivContext::realFileSystemPathFor(plat::PathString::homeDirectory())))
        icon = kHomeIcon;
    // Volumes skip this rule, so a disk does not take the icon of a user folder through its path
    // or title.
    if (icon.isEmpty() && entry.type() != MivSharedFileList::kFavoriteVolumes)
        icon = MivUserPlaces::iconNameForFolder(path, item->title);
    if (icon.isEmpty() && item->title == QLatin1String("Recents"))
        icon = kRecentsIcon;
    if (icon.isEmpty() && entry.type() == MivSharedFileList::kFavoriteItems)
        icon = item->url.isLocalFile() ? fileIconName(path, folder) : kNetworkIcon;
    if (icon.isEmpty() && entry.type() == MivSharedFileList::kFavoriteVolumes)
        icon = item->hasBadgeIcon ? kRemovableVolumeIcon : kInternalDiskIcon;
    // Reached by the lists of recent items, since favourites and volumes have their icon by now.
    if (icon.isEmpty())
        icon = item->url.isLocalFile() ? fileIconName(path, folder) : kNetworkIcon;
    item->iconName = icon;
    return item;
}

// --- Selection and following the panels ---

bool MivSidebarDataSource::isSelectable(const SourceListItem& item)
{
    // Group headings are not selectable. A tag row is let through by its type, as it has neither a
    // URL nor an object.
    return !item.group && (!item.url.isEmpty() || item.object || item.entryType == kFreeTags);
}

// Opens the selected row in the active panel, between a start and a stop notification. A selection
// set by applyShown or selectItem arrives with m_block set and is ignored; otherwise highlighting
// the panel's folder would open it again.
void MivSidebarDataSource::selectionDidChange(const SourceListItemPtr& item)
{
    if (m_block || !item)
        return;
    MivFilesViewController* panel = m_host.activePanel ? m_host.activePanel() : nullptr;
    auto& center = plat::NotificationBus::defaultBus();
    center.post(QString::fromLatin1(ksFilesTableStartOperationNotification), panel);
    if (item->entryType == kFreeTags && !item->object) {
        // The search is only queued here, so the stop notification below is posted at once and
        // does not wait for the results.
        openTagQuery(item->identifier());
        center.post(QString::fromLatin1(ksFilesTableStopOperationNotification), panel);
        return;
    }
    MivFileDataPtr target = item->object;
    // Each opening of a saved search is a folder of its own, whose query
    // runs when the panel lists it: one closed before is not opened again.
    if (const auto saved = std::dynamic_pointer_cast<MivSavedSearchData>(target))
        target = MivFileData::makeItem<MivSavedSearchData>(saved->url(), saved->title());
    // Rows without an object, such as ordinary favourites and custom entries, get their file
    // object from the URL at the time of the click.
    if (!target && !item->url.isEmpty())
        target = MivFileDataManager::makeFreshInstanceForURL(item->url, true);
    // A local target that has disappeared since the row was built opens nothing. A network file is
    // passed on without the exists() test.
    if (panel && target && (MivFileUtils::isNetworkFile(target) || target->exists())) {
        center.post(QString::fromLatin1(ksFilesTableOpenFileForContextNotification), panel,
                    {{QStringLiteral("ctx"), QVariant::fromValue(target)}, {QStringLiteral("inside"), false}});
    }
    center.post(QString::fromLatin1(ksFilesTableStopOperationNotification), panel);
}

void MivSidebarDataSource::openTagQuery(const QString& tagName)
{
    QPointer<MivSidebarDataSource> self(this);
    const auto alive = m_alive;
    // The search walks the home folder: on the sidebar's queue, then the
    // folder of its results opens on the GUI thread.
    m_queue->async([self, alive, tagName] {
        if (!alive->load())
            return;
        // The second argument lets the running search see that shutDown has begun, so the wait
        // there need not last for a whole walk of the home folder.
        const MivFileQueryPtr query = MivTagQueryResolver::sharedInstance().performMetadataSearchForTags(
            {tagName}, [alive] { return !alive->load(); });
        MivExec::runAsyncOnMainThread([self, query, tagName] {
            if (!self)
                return;
            // The panel is looked up when the results arrive, so they open in the panel that is
            // active then, which may differ from the one at the click.
            MivFilesViewController* panel = self->m_host.activePanel ? self->m_host.activePanel() : nullptr;
            if (!panel)
                return;
            const MivFileDataPtr folder = MivFileData::makeItem<MivFileQueryData>(query, tagName);
            plat::NotificationBus::defaultBus().post(
                QString::fromLatin1(ksFilesTableOpenFileForContextNotification), panel,
                {{QStringLiteral("ctx"), QVariant::fromValue(folder)}, {QStringLiteral("inside"), false}});
        });
    });
}

// Highlights the row that holds the folder of the active panel. The match is worked out on the
// queue, and its result comes back to the GUI thread.
void MivSidebarDataSource::processNotification(const void* object)
{
    MivFilesViewController* panel = m_host.activePanel ? m_host.activePanel() : nullptr;
    if (!panel) {
        selectItem(nullptr);
        return;
    }
    // Changes in a panel that is not active do not move the highlight.
    if (object != panel)
        return;
    MivFileDataPtr folder = panel->context();
    if (!folder || std::dynamic_pointer_cast<MivFileRootData>(folder)) {
        // Outdates a match that is still under way. Otherwise its late result would highlight a
        // row after the selection was cleared.
        ++m_matchGeneration;
        selectItem(nullptr);
        return;
    }
    // A file system that an item opens (an archive) is matched by that item.
    if (auto* root = dynamic_cast<IMivRootFile*>(folder.get())) {
        if (MivFileDataPtr file = root->rootFile())
            folder = file;
    }
    // Numbers the request so that the last one wins. If the panel moves from A to B, with numbers
    // 5 and 6, the result for A finds 6 in the counter and is dropped, even if it arrives while B
    // is still being matched.
    const quint64 generation = ++m_matchGeneration;
    QPointer<MivSidebarDataSource> self(this);
    const auto alive = m_alive;
    // On the sidebar's own queue, so the wait at shut-down covers it too.
    m_queue->async([this, self, alive, folder, generation] {
        if (!alive->load())
            return;
        const SourceListItemPtr match = matchForFolder(placeHolding(folder));
        MivExec::runAsyncOnMainThread([self, match, generation] {
            if (self && self->m_matchGeneration.load() == generation)
                self->selectItem(match);
        });
    });
}

MivFileDataPtr MivSidebarDataSource::placeHolding(const MivFileDataPtr& folder)
{
    // A folder inside an archive lies in no place of its own: the archive
    // file does, on disk or on a server (an archive inside an archive is
    // followed out to the outer one). Walking up an archive makes items,
    // so it runs off the GUI thread.
    constexpr int kMaxSteps = 4096;
    // For a folder in inner.zip, itself within outer.zip on a disk, the walk climbs to the root of
    // inner.zip, steps to the file inner.zip, climbs to the root of outer.zip and ends at the file
    // outer.zip. The result is null if a parent or an archive file is absent, and the step limit
    // ends a chain that loops.
    MivFileDataPtr current = folder;
    for (int step = 0; current && step < kMaxSteps; ++step) {
        if (!dynamic_cast<const IMivArchiveFile*>(current.get()))
            return current;
        // The root of an archive continues with the archive file it was opened from, other entries
        // with their parent.
        if (const auto* root = dynamic_cast<const IMivArchiveRoot*>(current.get()))
            current = root->operData();
        else
            current = current->parent();
    }
    return current;
}

// Searches the rows of the expanded groups for the one that holds the folder. A search matches the
// row that names it, a network place returns at once, and among local places the deepest one wins.
// Rows in collapsed groups are passed over.
SourceListItemPtr MivSidebarDataSource::matchForFolder(const MivFileDataPtr& folder) const
{
    if (!folder)
        return nullptr;
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(folder.get());
    // Empty for a folder without a local URL. pathHolds then refuses the local places, and a match
    // can come from a network row alone.
    const QString path = addressed ? pathOf(addressed->fileURL()) : QString();
    const QString pathKey = folder->pathKey();
    const auto* search = dynamic_cast<const MivFileQueryData*>(folder.get());
    SourceListItemPtr best;
    qsizetype bestCount = 0;
    for (const SourceListItemPtr& group : shownGroups()) {
        if (!group->expanded)
            continue;
        for (const SourceListItemPtr& child : group->children()) {
            if (search) {
                if (rowNamesSearch(*child, *search))
                    return child;
                continue;
            }
            if (child->entryType == kFreeTags)
                continue;
            // A network place holds what lies below its own key.
            if (std::dynamic_pointer_cast<MivNetworkFileData>(child->object)) {
                const QString key = child->object->pathKey();
                // The same boundary rule as in pathHolds: the key "srv/a" holds "srv/a/b" but not
                // "srv/ab". A key that already ends in a slash needs no further one.
                if (!key.isEmpty() && (pathKey == key || (pathKey.startsWith(key) && (key.endsWith(QLatin1Char('/'))
                                                                                      || pathKey.at(key.size()) == QLatin1Char('/')))))
                    return child;
                continue;
            }
            const QString place = pathOf(child->url);
            if (!pathHolds(place, path))
                continue;
            // Depth is the number of slashes, with the root set to 0 so that it loses to "/home",
            // which has 1. For "/home/al/docs", the place "/home/al" with 2 wins over both. On
            // equal depth the earlier row stays.
            const qsizetype count = place == QLatin1String("/") ? 0 : place.count(QLatin1Char('/'));
            if (!best || count > bestCount) {
                best = child;
                bestCount = count;
            }
        }
    }
    return best;
}

SourceListItemPtr MivSidebarDataSource::selectedItem() const
{
    return m_view ? m_view->selectedItem() : nullptr;
}

// Highlights a row without opening it: m_block makes selectionDidChange ignore the change. Null is
// passed through to the view, which is how processNotification clears the highlight.
void MivSidebarDataSource::selectItem(const SourceListItemPtr& item)
{
    if (!m_view)
        return;
    m_block = true;
    SourceListItemPtr shown = item;
    if (item && !m_view->rowExists(item)) {
        // A reload may have replaced the item since it was read. Its counterpart is looked up
        // among the rows of the current group of the same type.
        if (const SharedFileListStoragePtr storage = storageForEntry(nullptr, item->entryType)) {
            SourceListItemPtr group;
            {
                plat::MutexLock lock(m_storageMutex);
                group = storage->item;
            }
            if (group)
                shown = group->findChildFor(item);
        }
    }
    m_view->highlight(shown);
    m_block = false;
}

// --- Drops and reorders ---

QStringList MivSidebarDataSource::dropTypes()
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

// The order of the tests matters: a drag of files often offers plain text as well, and it has to
// count as files.
MivSidebarDataSource::DropDataType MivSidebarDataSource::dropDataTypeOf(const QMimeData* data)
{
    if (!data)
        return DropDataType::None;
    if (MivClipboard::offersUriList(data))
        return DropDataType::Filenames;
    if (data->hasFormat(QStringLiteral("MivFileDataPboardType")))
        return DropDataType::FileData;
    if (data->hasFormat(QStringLiteral("text/plain")))
        return DropDataType::String;
    return DropDataType::None;
}

// A childIndex of -1 means a drop on the target itself, other values a position between its rows.
// Files may go to favourites, custom groups and single volumes, but not to the devices heading;
// FileData goes to custom groups alone.
Qt::DropAction MivSidebarDataSource::validateDrop(DropDataType type, const SourceListItemPtr& target,
                                                  int childIndex) const
{
    if (!target)
        return Qt::IgnoreAction;
    const bool favourites = target->entryType == MivSharedFileList::kFavoriteItems;
    const bool devices = target->entryType == MivSharedFileList::kFavoriteVolumes;
    const bool custom = isCustomType(target->entryType);
    if ((type == DropDataType::Filenames && (favourites || custom || (devices && !target->group)))
        || (type == DropDataType::FileData && custom)) {
        if (childIndex != -1 || target->group)
            return Qt::CopyAction;
        if (target->url.isEmpty())
            return Qt::CopyAction;
        // A drop onto a row copies into the place it stands for, so that place has to exist and be
        // a folder.
        const MivFileDataPtr place = MivFileDataManager::makeInstanceForURL(target->url, true);
        return place && place->exists() && place->isFolder() ? Qt::CopyAction : Qt::IgnoreAction;
    }
    // Plain text stands for a row dragged within the sidebar. The row itself is in m_draggedItems,
    // and without exactly one row there the text is refused.
    if (type == DropDataType::String && m_draggedItems.size() == 1) {
        const SourceListItemPtr& dragged = m_draggedItems.first();
        // A group can be dropped on the heading of another group, not on its own. Rows are refused
        // here and need a position between other rows.
        if (childIndex == -1 && target->group)
            return dragged->group && dragged->identifier() != target->identifier() ? Qt::MoveAction : Qt::IgnoreAction;
        // A suggested favourite is in no list to move it in.
        if (childIndex >= 0 && (favourites || custom) && !dragged->group && !dragged->suggested
            && dragged->entryType == target->entryType)
            return Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

void MivSidebarDataSource::acceptDrop(DropDataType type, const QMimeData* data, const SourceListItemPtr& target,
                                      int childIndex)
{
    // Repeats the check made during the drag. The code below relies on it, for a target that is
    // not null among other things.
    if (validateDrop(type, target, childIndex) == Qt::IgnoreAction)
        return;
    const bool favourites = target->entryType == MivSharedFileList::kFavoriteItems;
    if (type == DropDataType::Filenames || type == DropDataType::FileData) {
        // A drop on a heading counts as a drop before its first row, and the group is opened so
        // that the new row can be seen.
        if (childIndex == -1 && target->group) {
            target->expanded = true;
            childIndex = 0;
        }
        // Files end up in one of three ways: copied into the folder of the row they were dropped
        // on, added to the favourites list, or stored as entries of a custom group.
        QList<MivFileDataPtr> collected;
        std::shared_ptr<MivSharedFileList> list;
        std::optional<QUrl> anchor;
        if (favourites && target->group) {
            list = MivSharedFileList::create(target->entryType);
            // After the place before the drop position, found by its URL.
            if (childIndex > 0) {
                if (const SourceListItemPtr before = target->childAtIndex(childIndex - 1))
                    anchor = before->url;
            }
        }
        for (const MivFileDataPtr& item : MivClipboard::resolveFileDataFromMimeData(data)) {
            // The sidebar stores places by URL, so an item without one is skipped.
            const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get());
            if (!addressed)
                continue;
            if (childIndex == -1) {
                collected.append(item);
            } else if (list) {
                plat::Error error;
                if (!list->insertURL(addressed->fileURL(), anchor, &error))
                    presentListError(error);
            } else if (isCustomType(target->entryType)) {
                addCustomItem(item, target, childIndex);
            }
        }
        // One reload after the loop covers the rows added to the favourites or to a custom group.
        if (childIndex >= 0)
            reloadForEntryType(target->entryType);
        if (!collected.isEmpty() && m_host.copyInto) {
            const MivFileDataPtr dest = MivFileDataManager::makeInstanceForURL(target->url, true);
            // The last argument, the source folder, is taken from the last dropped item.
            if (dest)
                m_host.copyInto(collected, dest, collected.last()->parent());
        }
        return;
    }
    // value(0) gives a null pointer when nothing is being dragged, where first() would need a list
    // that is not empty.
    const SourceListItemPtr dragged = m_draggedItems.value(0);
    if (!dragged)
        return;
    if (childIndex == -1 && target->group) {
        reorderGroups(dragged, target);
        return;
    }
    const SourceListItemPtr group = target->group ? target : nullptr;
    if (!group)
        return;
    if (favourites) {
        // The dragged row's own position: an equal row (same name) before
        // it is another place.
        const QList<SourceListItemPtr> children = group->children();
        const auto own = std::find_if(children.cbegin(), children.cend(),
                                      [&](const SourceListItemPtr& child) { return child == dragged || child->url == dragged->url; });
        if (own != children.cend() && own - children.cbegin() == childIndex)
            return;
        // The bookmarks are found by their URLs: two places may share a name.
        std::optional<QUrl> anchor;
        // No anchor is set for a drop at position 0, since there is no row before it.
        if (childIndex > 0) {
            if (const SourceListItemPtr before = group->childAtIndex(childIndex - 1))
                anchor = before->url;
        }
        const auto list = MivSharedFileList::create(group->entryType);
        plat::Error error;
        if (list && !list->moveURL(dragged->url, anchor, &error))
            presentListError(error);
        reloadForEntryType(group->entryType);
        return;
    }
    // A custom entry is found by its place in the stored list: two entries
    // may share a name.
    const QString key = kCustomEntriesPrefix + group->entryType;
    QVariantList stored = storeValue(key).toList();
    if (stored.isEmpty())
        return;
    const qsizetype from = dragged->listIndex;
    // Taking the entry out moves the later ones up by one. In A B C D, dropping A before D has
    // childIndex 3 and becomes 2, giving B C A D. Dropping D before B stays at 1, giving A D B C.
    const qsizetype to = from < childIndex ? childIndex - 1 : childIndex;
    ListExtensions::moveObjectFromIndex(stored, from, to);
    setStoreValue(key, stored);
    reloadForEntryType(group->entryType);
}

void MivSidebarDataSource::reorderGroups(const SourceListItemPtr& dragged, const SourceListItemPtr& target)
{
    const SharedFileListStoragePtr from = storageForEntry(nullptr, dragged->identifier());
    const SharedFileListStoragePtr to = storageForEntry(nullptr, target->identifier());
    if (!from || !to)
        return;
    {
        plat::MutexLock lock(m_storageMutex);
        // The dragged group takes the target's position and the target moves one behind. With A
        // 10, B 20, C 30, dropping C on B gives C 20 and B 21; dropping A on C gives A 30 and C
        // 31. Either way the dragged group lands just before the target, and loadFileLists then
        // numbers in tens again.
        from->indexEnt = to->indexEnt;
        to->indexEnt = to->indexEnt + 1;
    }
    // Read before the rebuild, which may change the view's selection.
    const SourceListItemPtr selected = selectedItem();
    loadFileLists();
    selectItem(selected);
}

// --- Menus and editing ---

QMenu* MivSidebarDataSource::menuForItem(const SourceListItemPtr& item, QWidget* parent)
{
    // Builds the menu for a row, or for the empty area when the item is null. Returns null when
    // there is nothing to offer.
    auto* menu = new QMenu(parent);
    QPointer<MivSidebarDataSource> self(this);
    auto add = [&](const char* title, std::function<void()> action) {
        QAction* entry = menu->addAction(tr(title));
        // With this object as the connection's context, an entry does nothing once the sidebar is
        // gone. The actions hold the row by shared pointer, so a reload while the menu is open
        // does not invalidate it.
        connect(entry, &QAction::triggered, this, [action = std::move(action)] { action(); });
    };
    if (!item) {
        add("New sidebar group ...", [this] { addCustomGroup(); });
    } else if (item->group && isCustomType(item->identifier())) {
        add("Remove group with entries", [this, item] { removeCustomGroup(item); });
        add("Rename group ...", [this, item] { renameCustomGroup(item); });
    } else if (!item->group && item->entryType == MivSharedFileList::kFavoriteItems && !item->suggested) {
        add("Remove element", [this, item] { removeFavsItem(item); });
    } else if (!item->group && isCustomType(item->entryType)) {
        add("Remove element", [this, item] { removeCustomItem(item); });
        add("Rename element", [this, item] {
            if (m_view)
                m_view->editItem(item);
        });
    } else if (!item->group && item->object) {
        // A network place's own connection commands.
        MivItemMenuEntries::append(menu, item->object, this);
    }
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void MivSidebarDataSource::addCustomGroup()
{
    QWidget* window = m_view ? m_view->window() : nullptr;
    // An empty text, not a null one: only then has the alert an input field.
    MivAlert* alert = MivAlertUtils::makeOKCancelAlertWithMessage(
        tr("Create new sidebar group"), tr("Enter name of new sidebar group in the input box"), QStringLiteral(""));
    // The sheet ends after this method has returned, so both the sidebar and the alert are held
    // weakly and tested in the callback.
    QPointer<MivSidebarDataSource> self(this);
    QPointer<MivAlert> shown(alert);
    alert->beginSheetModalForWindow(window, [self, shown](int code) {
        const QString name = shown ? MivAlertUtils::inputStringOf(shown).trimmed() : QString();
        if (self && code == MivAlert::kFirstButtonReturn)
            self->addCustomGroupNamed(name);
    });
}

void MivSidebarDataSource::addCustomGroupNamed(const QString& name)
{
    if (name.trimmed().isEmpty())
        return;
    // The type is made unique by a UUID, so two groups may carry the same name. It is also what
    // ties the group to its stored entries and its saved position.
    const ListEntryData entry(kFreeCustomPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name, false);
    QVariantList groups = storeValue(kCustomGroupsKey).toList();
    groups.append(QVariant::fromValue(entry));
    setStoreValue(kCustomGroupsKey, groups);
    const SourceListItemPtr selected = selectedItem();
    // The new storage has no saved position and starts at 0, so loadFileLists puts the group
    // first. It has no rows yet, but empty custom groups are shown.
    const SourceListItemPtr group = indexObjects(nullptr, entry);
    group->group = true;
    loadFileLists();
    selectItem(selected);
}

void MivSidebarDataSource::renameCustomGroup(const SourceListItemPtr& group)
{
    if (!group)
        return;
    QWidget* window = m_view ? m_view->window() : nullptr;
    MivAlert* alert = MivAlertUtils::makeOKCancelAlertWithMessage(
        tr("Rename sidebar group"), tr("Enter new name of sidebar group in the input box"), group->title);
    QPointer<MivSidebarDataSource> self(this);
    QPointer<MivAlert> shown(alert);
    alert->beginSheetModalForWindow(window, [self, shown, group](int code) {
        const QString name = shown ? MivAlertUtils::inputStringOf(shown).trimmed() : QString();
        if (self && code == MivAlert::kFirstButtonReturn)
            self->renameCustomGroupNamed(group, name);
    });
}

void MivSidebarDataSource::renameCustomGroupNamed(const SourceListItemPtr& group, const QString& name)
{
    if (!group || name.trimmed().isEmpty())
        return;
    QVariantList groups = storeValue(kCustomGroupsKey).toList();
    for (QVariant& stored : groups) {
        if (stored.metaType() != QMetaType::fromType<ListEntryData>())
            continue;
        auto entry = stored.value<ListEntryData>();
        // The group is found by its type, because labels need not be unique.
        if (entry.type() != group->entryType)
            continue;
        entry.setLabel(name);
        // value() returned a copy, so the changed entry has to be put back into the list before it
        // is saved.
        stored = QVariant::fromValue(entry);
        setStoreValue(kCustomGroupsKey, groups);
        // The shown item is changed directly. loadFileLists then only has to send the groups to
        // the view again, without reading their rows.
        group->title = name;
        loadFileLists();
        return;
    }
}

// A custom group lives in three places: the stored list of groups, its storage record and its own
// key of entries. All three are cleared here.
void MivSidebarDataSource::removeCustomGroup(const SourceListItemPtr& group)
{
    if (!group)
        return;
    const QString type = group->entryType;
    QVariantList groups = storeValue(kCustomGroupsKey).toList();
    groups.removeIf([&](const QVariant& stored) {
        return stored.metaType() == QMetaType::fromType<ListEntryData>() && stored.value<ListEntryData>().type() == type;
    });
    setStoreValue(kCustomGroupsKey, groups);
    {
        plat::MutexLock lock(m_storageMutex);
        m_storage.removeIf([&](const SharedFileListStoragePtr& storage) { return storage->entryType == type; });
    }
    // The key contains the group's unique type, so entries left behind would belong to no later
    // group.
    if (const auto context = MivContext::context())
        context->removeDictObject(kCustomEntriesPrefix + type);
    const SourceListItemPtr selected = selectedItem();
    loadFileLists();
    selectItem(selected);
}

void MivSidebarDataSource::addCustomItem(const MivFileDataPtr& file, const SourceListItemPtr& group, int index)
{
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(file.get());
    if (!addressed || !group)
        return;
    const QString key = kCustomEntriesPrefix + group->entryType;
    QVariantList stored = storeValue(key).toList();
    // A position past the end appends: index 7 in a list of three becomes 3. This method only
    // stores the entry; acceptDrop reloads the group after its loop.
    stored.insert(std::clamp<qsizetype>(index, 0, stored.size()), QVariant::fromValue(NamedURL(file->name(), addressed->fileURL())));
    setStoreValue(key, stored);
}

void MivSidebarDataSource::removeCustomItem(const SourceListItemPtr& item)
{
    if (!item)
        return;
    const QString key = kCustomEntriesPrefix + item->entryType;
    QVariantList stored = storeValue(key).toList();
    // The row holds the index from its last load, and the stored list may have become shorter
    // since.
    if (item->listIndex < 0 || item->listIndex >= stored.size())
        return;
    const QVariant& entry = stored.at(item->listIndex);
    const QUrl url = entry.metaType() == QMetaType::fromType<NamedURL>() ? entry.value<NamedURL>().url() : entry.toUrl();
    // The index alone does not prove that this is still the row's entry. When the URL differs,
    // nothing is removed, so another entry is not deleted by mistake.
    if (url != item->url)
        return;
    stored.removeAt(item->listIndex);
    setStoreValue(key, stored);
    reloadForEntryType(item->entryType);
}

// Stores the new title of a custom entry after it was edited in the view. The index and the URL
// are checked as in removeCustomItem, and an empty title leaves the entry as it was.
void MivSidebarDataSource::setObjectValue(const QString& title, const SourceListItemPtr& item)
{
    if (!item || title.isEmpty())
        return;
    const QString key = kCustomEntriesPrefix + item->entryType;
    QVariantList stored = storeValue(key).toList();
    if (item->listIndex < 0 || item->listIndex >= stored.size())
        return;
    // A reference into the list, so the assignment below changes the list that is then saved.
    QVariant& entry = stored[item->listIndex];
    if (entry.metaType() != QMetaType::fromType<NamedURL>() || entry.value<NamedURL>().url() != item->url)
        return;
    entry = QVariant::fromValue(NamedURL(title, item->url));
    setStoreValue(key, stored);
    reloadForEntryType(item->entryType);
}

void MivSidebarDataSource::removeFavsItem(const SourceListItemPtr& item)
{
    // The entry is removed by URL, so a row without one cannot be handled here.
    if (!item || item->url.isEmpty())
        return;
    const auto list = MivSharedFileList::create(item->entryType);
    if (!list)
        return;
    // By URL: two favourites may share a name.
    plat::Error error;
    if (!list->removeURL(item->url, &error))
        presentListError(error);
    reloadForEntryType(item->entryType);
}

void MivSidebarDataSource::presentListError(const plat::Error& error)
{
    MIV_LOG_ERROR(error.description());
    MivErrorPresenter::presentError(error);
}

// Unmounts the volume whose badge was clicked. Rows of other groups are ignored.
void MivSidebarDataSource::badgeIconClicked(const SourceListItemPtr& item)
{
    if (!item || item->url.isEmpty() || item->entryType != MivSharedFileList::kFavoriteVolumes)
        return;
    const QUrl url = item->url;
    // The error is shown through the GUI thread, whichever thread reports the result. Success
    // shows nothing here.
    auto done = [](bool success, const plat::Error& error) {
        if (!success)
            MivExec::runAsyncOnMainThread([error] { MivErrorPresenter::presentError(error); });
    };
    // The host's own unmount takes precedence when it is set, and receives the same callback for
    // the result.
    if (m_host.unmount) {
        m_host.unmount(url, done);
        return;
    }
    // Unmounting waits on the device: never on the GUI thread.
    MivExec::addOperationWithBlock([url, done] { MivFileUtils::unmountMediaAt(url, done); }, MivExec::sharedOperationQueue());
}
