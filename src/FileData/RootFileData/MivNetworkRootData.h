#pragma once

#include "FileData/MivFileRootData.h"
#include "platform/Mutex.h"

#include <QList>
#include <QVariant>

#include <functional>

class MivNetworkFileData;
class MivServiceData;

namespace plat {
class SerialQueue;
}

// The settings entry that holds the saved network places.
inline constexpr const char* kMivNetObjectsKey = "net_objects_array";

// The one Network root ("NETWORK"): the user's saved network places. It
// loads them from the settings when first made (on the shared operation
// queue), adds a place after a connection, edits and removes places from
// their context menus, finds the saved place that covers a path key, and
// writes the list into the settings.
//
// Every add, change and removal is saved at once, through the settings' own
// atomic save (the writer the settings register) on a queue of the root's,
// never on the caller's thread, so a crash keeps the places added since the
// start; shutdown stores the list one last time and empties it.
//
// Threads: listing and look-ups run on panels' queues and other threads;
// changes come from the GUI thread and the loading queue. Readers take a
// snapshot of the list under the root's mutex, and nothing is called or
// posted while it is held; changes are made one at a time.
class MivNetworkRootData : public MivFileRootData
{
public:
    MivNetworkRootData();
    ~MivNetworkRootData() override;

    static std::shared_ptr<MivNetworkRootData> sharedInstance();

    // Writes the settings archive now and answers whether it did; the
    // settings register it at start-up. Without one the list is only
    // stored in the settings' dictionary, for their next save.
    using SettingsWriter = std::function<bool()>;
    static void setSettingsWriter(SettingsWriter writer);

    void refresh() override;
    QString pathKey() const override;
    void resolveExtension() override;

    // Reads the saved places (records that cannot be used are dropped with
    // a log line) and puts them before any place added meanwhile.
    void loadState();
    // Stores the list in the settings' dictionary (the archive is written
    // by whoever saves the settings).
    void saveState();
    // The saved places of a settings value, in order: entries that are not
    // usable places are left out and logged.
    static QList<std::shared_ptr<MivNetworkFileData>> placesFromSettings(const QVariant& stored);

    // The saved place that covers the key: the one with the longest path
    // key that is the key itself or a whole-component prefix of it
    // ("ftp://h/pub" covers "ftp://h/pub/a", not "ftp://h/public"). Null for
    // a null key or when none does.
    std::shared_ptr<MivNetworkFileData> dataForKey(const QString& key) const;

    // The saved places sorted by name; always true.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;

    // Saves the place, replacing an equal one (whose display name it keeps
    // when it has none of its own); this root becomes its parent.
    void addNetworkFile(const std::shared_ptr<MivNetworkFileData>& place);
    // Lets the user edit the place's record through the GUI handler's
    // connection editor (GUI thread) and returns at once; once the editor
    // ended, the place is closed and takes the edited record. A cancelled
    // edit changes nothing.
    void modifyNetworkFile(const std::shared_ptr<MivNetworkFileData>& place);
    // Drops every equal place and posts ksRemoteFileRemovedNotification once
    // per panel showing items below the place (object: the panel's
    // delegate, userInfo "item": the place). Answers whether one was saved.
    bool removeNetworkFile(const std::shared_ptr<MivNetworkFileData>& place);
    // A saved place changed in itself (a new display name): saved again.
    void placeChanged(const std::shared_ptr<MivNetworkFileData>& place);
    void updateSorted();
    // Closes every saved place's connection.
    void close() override;
    // Stores the list one last time and empties it; only once.
    void shutdown() override;

    // A snapshot of the saved places in the order they were added.
    QList<std::shared_ptr<MivNetworkFileData>> networkFiles() const;
    // Waits until the settings writes asked for so far are done (the tool,
    // before it exits). Never on the GUI thread: a write may wait for it.
    void waitForSavedSettings() const;

protected:
    void didCreate() override;

private:
    void takeEditedRecord(const std::shared_ptr<MivNetworkFileData>& place,
                          const std::shared_ptr<MivServiceData>& edited);
    // Stores the list and has the settings written; nothing once shut down
    // or before the saved list was read (it would be written over).
    void saveChanges();
    void tellWatchers();

    mutable plat::Mutex _mutex;
    QList<std::shared_ptr<MivNetworkFileData>> _array MIV_GUARDED_BY(_mutex);
    QList<std::shared_ptr<MivNetworkFileData>> _sortedArray MIV_GUARDED_BY(_mutex);
    bool _closed MIV_GUARDED_BY(_mutex) = false;
    bool _loaded MIV_GUARDED_BY(_mutex) = false;
    bool _changedBeforeLoad MIV_GUARDED_BY(_mutex) = false;
    // Makes changes one at a time; they call into places, so never held
    // by a reader.
    plat::Mutex m_changes;
    const std::shared_ptr<plat::SerialQueue> m_saveQueue;
};
