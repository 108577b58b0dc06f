#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/sidebar/ListEntryData.h"
#include "app/sidebar/SharedFileListStorage.h"
#include "app/sidebar/SourceListItem.h"
#include "platform/Error.h"
#include "platform/Mutex.h"
#include "platform/NotificationToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class IMivFileWatcherContextDelegate;
class MivFilesViewController;
class MivSharedFileList;
class MivSidebarSourceList;
class QMenu;
class QMimeData;
class QWidget;
namespace plat {
class SerialQueue;
}

// The sidebar's model: which groups exist, in which order, what each holds,
// when a group is rebuilt, what is saved; what a click opens and which
// place the active panel's folder highlights; drops, menus and editing.
//
// Groups are built on the data source's serial queue (the first build, and
// every rebuild, since reading a list or the volumes may wait on a disk or
// a server); the shown list goes to the view on the GUI thread. A group
// whose list has an unchanged seed is not rebuilt. The view is touched on
// the GUI thread only.
class MivSidebarDataSource : public QObject
{
    Q_OBJECT

public:
    // Types of the groups the program fills itself.
    static const QString kFreeNetwork;
    static const QString kFreeShared;
    static const QString kFreeTags;
    static const QString kFreeCustomPrefix;
    // Keys in the settings' general store.
    static const QString kCustomGroupsKey;
    static const QString kCustomEntriesPrefix;
    static const QString kExpandedKey;
    static const QString kGroupIndexKey;
    // Icon theme names of the fixed icons.
    static const QString kRemovableVolumeIcon;
    static const QString kInternalDiskIcon;
    static const QString kNetworkIcon;
    static const QString kCloudIcon;
    static const QString kFolderIcon;
    static const QString kFileIcon;
    static const QString kHomeIcon;
    static const QString kRecentsIcon;
    static const QString kSavedSearchIcon;

    // What the window lends the sidebar (GUI thread).
    struct Host
    {
        // The panel that opens what the sidebar selects, and whose folder
        // the sidebar follows.
        std::function<MivFilesViewController*()> activePanel;
        // Copies into a place through the window's general entry, with its
        // dialog.
        std::function<void(const QList<MivFileDataPtr>& sources, const MivFileDataPtr& dest,
                           const MivFileDataPtr& sourceContext)>
            copyInto;
        // Unmounts the volume (off the GUI thread) and calls back with the
        // outcome on any thread; none: the volume model's unmount.
        std::function<void(const QUrl& volume, std::function<void(bool success, const plat::Error& error)> done)> unmount;
    };

    // The data kinds of a drop, in the order they are looked for.
    enum class DropDataType { None, Filenames, FileData, String };

    explicit MivSidebarDataSource(Host host, QObject* parent = nullptr);
    ~MivSidebarDataSource() override;

    // Stops listening and waits for the queued work (GUI thread). The wait
    // turns the main loop, so the owner calls this while it is whole;
    // the destructor then has nothing left to wait for.
    void shutDown();

    void setSourceListControl(MivSidebarSourceList* view);
    MivSidebarSourceList* sourceListControl() const;

    // --- Building (any thread) ---
    // The full build, queued; reloadDataNow does it on the calling thread.
    void reloadData();
    void reloadDataNow();
    // The groups shown, in display order.
    QList<SourceListItemPtr> shownGroups() const MIV_EXCLUDES(m_shownMutex);
    SharedFileListStoragePtr storageForEntry(const std::shared_ptr<MivSharedFileList>& list, const QString& type) const
        MIV_EXCLUDES(m_storageMutex);
    // Rebuilds the shown list from the storages and hands it to the view.
    void loadFileLists();
    // Refreshes one group, queued, and keeps the selection. A list group
    // is rebuilt only when its seed changed.
    void reloadForEntryType(const QString& type);
    // Blocks until the queued work has run (not on the GUI thread's turn
    // that the work hands results to: those follow on the main loop).
    void waitForQueue();
    // Writes the expanded groups and the group order.
    void saveData();

    // The children of one group as they would be built now (any thread).
    QList<SourceListItemPtr> loadForEntryType(const QString& type);
    QList<SourceListItemPtr> loadForList(const std::shared_ptr<MivSharedFileList>& list, const ListEntryData& entry,
                                         quint32* seed);

    // --- Selection and following the panels ---
    // The user selected the item: start, open, stop on the active panel.
    void selectionDidChange(const SourceListItemPtr& item);
    // Opens, on the active panel, the folder of the items that carry the tag.
    void openTagQuery(const QString& tagName);
    // Whether a click may select the item.
    static bool isSelectable(const SourceListItem& item);
    // The place that holds the folder, among the expanded groups' places:
    // the one with the most path components whose path holds the folder's.
    SourceListItemPtr matchForFolder(const MivFileDataPtr& folder) const;
    // What a place must hold for the folder to be in it: the folder, or for
    // a folder inside an archive the archive file. Any thread but the GUI's.
    static MivFileDataPtr placeHolding(const MivFileDataPtr& folder);
    // Highlights an item without opening it (none clears the highlight).
    void selectItem(const SourceListItemPtr& item);
    SourceListItemPtr selectedItem() const;
    bool isBlocked() const { return m_block; }

    // --- Drops, reorders, menus ---
    static DropDataType dropDataTypeOf(const QMimeData* data);
    static QStringList dropTypes();
    void setDraggedItems(const QList<SourceListItemPtr>& items) { m_draggedItems = items; }
    QList<SourceListItemPtr> draggedItems() const { return m_draggedItems; }
    // Copy, move or none (Qt::IgnoreAction); childIndex -1 is a drop on the
    // target's row.
    Qt::DropAction validateDrop(DropDataType type, const SourceListItemPtr& target, int childIndex) const;
    void acceptDrop(DropDataType type, const QMimeData* data, const SourceListItemPtr& target, int childIndex);
    // The context menu of an item (none for an item without entries), or,
    // without an item, of the sidebar's free space.
    QMenu* menuForItem(const SourceListItemPtr& item, QWidget* parent);

    void addCustomGroup();
    void addCustomGroupNamed(const QString& name);
    void renameCustomGroup(const SourceListItemPtr& group);
    void renameCustomGroupNamed(const SourceListItemPtr& group, const QString& name);
    void removeCustomGroup(const SourceListItemPtr& group);
    void addCustomItem(const MivFileDataPtr& file, const SourceListItemPtr& group, int index);
    void removeCustomItem(const SourceListItemPtr& item);
    // The end of an in-place edit of a custom entry's title.
    void setObjectValue(const QString& title, const SourceListItemPtr& item);
    void removeFavsItem(const SourceListItemPtr& item);
    // The eject badge: unmounts the volume off the GUI thread; a failure
    // is shown.
    void badgeIconClicked(const SourceListItemPtr& item);

signals:
    // The shown groups changed (GUI thread); the groups to expand follow.
    void groupsReloaded(const QList<SourceListItemPtr>& groups, const QSet<QString>& expanded);

private:
    struct Entry
    {
        ListEntryData data;
        std::shared_ptr<MivSharedFileList> list;
    };

    static QVariant storeValue(const QString& key);
    static void setStoreValue(const QString& key, const QVariant& value);
    QList<ListEntryData> customGroups() const;

    SourceListItemPtr indexObjects(const std::shared_ptr<MivSharedFileList>& list, const ListEntryData& entry);
    SharedFileListStoragePtr prepareStorage(const std::shared_ptr<MivSharedFileList>& list, const QString& type)
        MIV_EXCLUDES(m_storageMutex);
    void applyShown(QList<SourceListItemPtr> groups, QSet<QString> expanded);
    void reloadForEntryTypeNow(const QString& type);
    void watchList(const std::shared_ptr<MivSharedFileList>& list);
    void processNotification(const void* panel);
    void selectItemOnMain(const SourceListItemPtr& item);
    void loadCustom(const QString& type, QList<SourceListItemPtr>& items);
    SourceListItemPtr prepareSharedItem(const QString& displayName, const QUrl& url, const MivFileDataPtr& object,
                                        const ListEntryData& entry);
    // While the desktop's list of favourites holds none: the home and the
    // desktop's user folders that exist, shown without being written there.
    // The user's first own favourite replaces them.
    QList<SourceListItemPtr> suggestedFavourites(const ListEntryData& entry);
    void reorderGroups(const SourceListItemPtr& dragged, const SourceListItemPtr& target);
    void presentListError(const plat::Error& error);
    QList<SourceListItemPtr> loadFreeNetworkItems();
    QList<SourceListItemPtr> loadFreeSharedItems();

    Host m_host;
    QPointer<MivSidebarSourceList> m_view;
    std::shared_ptr<plat::SerialQueue> m_queue;
    // Ends the work queued by this object when it goes.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    mutable plat::Mutex m_storageMutex;
    QList<SharedFileListStoragePtr> m_storage MIV_GUARDED_BY(m_storageMutex);
    mutable plat::Mutex m_shownMutex;
    QList<SourceListItemPtr> m_sourceListItems MIV_GUARDED_BY(m_shownMutex);

    // Set while the program itself changes the selection.
    bool m_block = false;
    QList<SourceListItemPtr> m_draggedItems;
    // Guards against a matching that finishes after a later one.
    std::atomic<quint64> m_matchGeneration{0};
    std::vector<plat::NotificationToken> m_observers;
    // Told by the network root when places come or go; forwards here.
    std::shared_ptr<IMivFileWatcherContextDelegate> m_networkWatcher;
};
