/*
 * Keeps the saved network places in memory, answers listings and key look-ups from them and writes
 * changes back to the settings. Loading merges the saved list with whatever was added meanwhile;
 * adding and removing swap in a rebuilt list, and like an edit they then renew the sorted copy for
 * look-ups, tell the watchers and save. m_changes is held across a whole read and swap of the
 * list, _mutex only while fields are copied or set, and m_changes is taken first. A save asked for
 * before the load is done is only noted, and the load carries it out.
 */
#include "FileData/RootFileData/MivNetworkRootData.h"

#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/IMivFileWatcherContextDelegate.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivImageUtils.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivNetworkNotifications.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/NotificationBus.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/OperationQueue.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using PlaceList = QList<std::shared_ptr<MivNetworkFileData>>;

QString text(const char* literal) { return QString::fromLatin1(literal); }

// The pointer test comes first, so a place counts as held without relying on isEqual to match it
// with itself.
bool holdsEqual(const PlaceList& places, const MivNetworkFileData& place)
{
    return std::any_of(places.cbegin(), places.cend(), [&](const std::shared_ptr<MivNetworkFileData>& listed) {
        return listed.get() == &place || listed->isEqual(&place);
    });
}

// Whether a place whose path key is placeKey stands for the key: the key
// itself (with or without a last "/") or a location below it, never a
// sibling that merely begins alike.
bool covers(const QString& placeKey, const QString& key)
{
    const QString base = placeKey.endsWith(QLatin1Char('/')) ? placeKey.chopped(1) : placeKey;
    // An empty base, from an empty key or a lone "/", must cover nothing, because every key starts
    // with the empty string.
    if (base.isEmpty() || !key.startsWith(base))
        return false;
    return key.size() == base.size() || key.at(base.size()) == QLatin1Char('/');
}

struct WriterSlot
{
    plat::Mutex lock;
    MivNetworkRootData::SettingsWriter writer MIV_GUARDED_BY(lock);
};

WriterSlot& writerSlot()
{
    static plat::NoDestructor<WriterSlot> slot;
    return *slot;
}

// Returns a copy, so the writer runs without the slot's lock and replacing it does not disturb a
// write already queued.
MivNetworkRootData::SettingsWriter settingsWriter()
{
    WriterSlot& slot = writerSlot();
    plat::MutexLock lock(slot.lock);
    return slot.writer;
}

} // namespace

void MivNetworkRootData::setSettingsWriter(SettingsWriter writer)
{
    WriterSlot& slot = writerSlot();
    plat::MutexLock lock(slot.lock);
    slot.writer = std::move(writer);
}

MivNetworkRootData::MivNetworkRootData()
    : m_saveQueue(plat::SerialQueue::create(QStringLiteral("com.quorvex.mivo.network-places-save"), plat::Qos::Utility))
{
}

MivNetworkRootData::~MivNetworkRootData() = default;

std::shared_ptr<MivNetworkRootData> MivNetworkRootData::sharedInstance()
{
    static const plat::NoDestructor<std::shared_ptr<MivNetworkRootData>> instance(makeItem<MivNetworkRootData>());
    return *instance;
}

void MivNetworkRootData::didCreate()
{
    MivFileRootData::didCreate();
    // The saved places appear shortly after the root is first used.
    const auto self = std::static_pointer_cast<MivNetworkRootData>(selfPtr());
    // The captured pointer keeps the root alive until the load has run. Until then the list holds
    // only places added since the start.
    MivExec::addOperationWithBlock([self] { self->loadState(); }, MivExec::sharedOperationQueue());
}

void MivNetworkRootData::refresh()
{
    updateName(QCoreApplication::translate("MivNetworkRootData", ksMivNetworkDataName));
    setIcon(MivImageUtils::sysIconNamed(QStringLiteral("GenericNetworkIcon")));
    MivFileRootData::refresh();
}

QString MivNetworkRootData::pathKey() const { return text(ksMivNetworkDataName); }
void MivNetworkRootData::resolveExtension() {}

// --- Settings ---

PlaceList MivNetworkRootData::placesFromSettings(const QVariant& stored)
{
    PlaceList places;
    if (stored.typeId() != QMetaType::QVariantList) {
        MIV_LOG_WARN(QStringLiteral("Saved network places dropped: \"%1\" holds no list").arg(text(kMivNetObjectsKey)));
        return places;
    }
    const QVariantList entries = stored.toList();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QVariant& entry = entries.at(index);
        // This default describes an entry of the wrong type; for an archived object, initWithCoder
        // gets the string to fill in its own reason.
        QString reason = QStringLiteral("not an archived object");
        std::shared_ptr<MivNetworkFileData> place;
        if (entry.metaType() == QMetaType::fromType<plat::ArchivedObject>())
            place = MivNetworkFileData::initWithCoder(plat::ObjectArchiveReader(entry.value<plat::ArchivedObject>()),
                                                      &reason);
        if (!place) {
            MIV_LOG_WARN(QStringLiteral("Saved network place %1 dropped: %2").arg(index).arg(reason));
            continue;
        }
        places.append(std::move(place));
    }
    return places;
}

void MivNetworkRootData::loadState()
{
    MIV_LOG_DEBUG(QStringLiteral("Loading state for: %1").arg(description()));
    const auto settings = MivFileDataHelpers::fileDataPropertiesProvider();
    const QVariant stored = settings ? settings->dict().value(text(kMivNetObjectsKey)) : QVariant();
    PlaceList loaded;
    // With no provider or no entry nothing is loaded, but the merge below still runs and sets
    // _loaded, without which no change would ever be saved.
    if (stored.isValid()) {
        const MivFileDataPtr self = selfPtr();
        for (const auto& place : placesFromSettings(stored)) {
            place->setParent(self);
            // Builds the root and the label: "[FTP] host [user] (path)".
            place->updateServiceData(place->serviceData());
            loaded.append(place);
        }
    }
    bool addedMeanwhile = false;
    {
        // Held from the snapshot to the swap, so an add or removal on another thread cannot slip
        // in between and be lost.
        plat::MutexLock changes(m_changes);
        const PlaceList current = networkFiles();
        PlaceList merged;
        // Loaded order first; a place the user added meanwhile is newer than
        // its saved twin and stays in its own place.
        for (const auto& place : loaded) {
            // Of equal saved entries only the first is kept. With A and B saved, and B2 (equal to
            // B) and C added meanwhile, the result is A, B2, C.
            if (!holdsEqual(current, *place) && !holdsEqual(merged, *place))
                merged.append(place);
        }
        merged.append(current);
        plat::MutexLock lock(_mutex);
        _array = merged;
        _loaded = true;
        // Read and cleared in the same locked step that sets _loaded: a concurrent saveChanges()
        // either sees the list as loaded and saves itself, or has left its flag for this line to
        // find.
        addedMeanwhile = _changedBeforeLoad;
        _changedBeforeLoad = false;
    }
    // Takes both locks itself, so it can only be called after the block above has released them.
    updateSorted();
    if (!loaded.isEmpty())
        tellWatchers();
    if (addedMeanwhile)
        saveChanges();
    MIV_LOG_DEBUG(QStringLiteral("Loading state for: %1 - DONE").arg(description()));
}

void MivNetworkRootData::saveState()
{
    MIV_LOG_DEBUG(QStringLiteral("Saving state for: %1").arg(description()));
    // The places are archived from a snapshot, so _mutex is not held while their code runs.
    QVariantList entries;
    // Each place writes its record without a password.
    for (const auto& place : networkFiles())
        entries.append(QVariant::fromValue(place->archived()));
    if (const auto settings = MivFileDataHelpers::fileDataPropertiesProvider())
        settings->setDictObject(entries, text(kMivNetObjectsKey));
    MIV_LOG_DEBUG(QStringLiteral("Saving state for: %1 - DONE").arg(description()));
}

void MivNetworkRootData::saveChanges()
{
    {
        // This lock must end before saveState(), which takes _mutex again through networkFiles().
        plat::MutexLock lock(_mutex);
        if (_closed)
            return;
        if (!_loaded) {
            // Written now, the list would replace the saved one unread.
            _changedBeforeLoad = true;
            return;
        }
    }
    saveState();
    const SettingsWriter writer = settingsWriter();
    if (!writer) {
        MIV_LOG_INFO(QStringLiteral("Network places stored; the settings file is written later"));
        return;
    }
    // The task owns a copy of the writer and does not refer to the root. The dictionary was
    // already updated above, so the write includes this change.
    m_saveQueue->async([writer] {
        if (!writer())
            MIV_LOG_WARN(QStringLiteral("Network places stored, but the settings file was not written"));
    });
}

void MivNetworkRootData::waitForSavedSettings() const
{
    // The queue runs its tasks in order, so this empty one finishes only after the writes queued
    // before it.
    m_saveQueue->runSynchronously([] {});
}

// --- Look-ups and listing ---

PlaceList MivNetworkRootData::networkFiles() const
{
    // The copy is cheap, as QList shares its data until one side changes it. The places are the
    // same objects, not clones.
    plat::MutexLock lock(_mutex);
    return _array;
}

void MivNetworkRootData::updateSorted()
{
    // Callers must hold neither m_changes nor _mutex, since both are taken here. Holding m_changes
    // throughout keeps an older order from replacing a newer one.
    plat::MutexLock changes(m_changes);
    struct Keyed
    {
        qsizetype keyLength;
        std::shared_ptr<MivNetworkFileData> place;
    };
    // Each key length is read once, before the sort, because a key that changed during it would
    // make the comparisons inconsistent.
    std::vector<Keyed> keyed;
    for (const auto& place : networkFiles())
        keyed.push_back({place->pathKey().size(), place});
    // Longest key first: the most specific place answers a look-up.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.keyLength > b.keyLength; });
    PlaceList sorted;
    for (const Keyed& entry : keyed)
        sorted.append(entry.place);
    plat::MutexLock lock(_mutex);
    _sortedArray = sorted;
}

std::shared_ptr<MivNetworkFileData> MivNetworkRootData::dataForKey(const QString& key) const
{
    // An empty key that is not null passes this test but finds nothing, since no place with a
    // non-empty base covers it.
    if (key.isNull())
        return nullptr;
    PlaceList sorted;
    {
        plat::MutexLock lock(_mutex);
        sorted = _sortedArray;
    }
    // Keys change when a place connects as another user: the longest that
    // covers the key now wins, whatever the order was when it was sorted.
    std::shared_ptr<MivNetworkFileData> found;
    qsizetype foundLength = -1;
    for (const auto& place : sorted) {
        const QString placeKey = place->pathKey();
        if (covers(placeKey, key) && placeKey.size() > foundLength) {
            found = place;
            foundLength = placeKey.size();
        }
    }
    return found;
}

// The listing parameters are not consulted, so hidden places are listed as well.
bool MivNetworkRootData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams&,
                                             const MivFileCallback& callback, plat::Error*)
{
    struct Named
    {
        QString name;
        std::shared_ptr<MivNetworkFileData> place;
    };
    std::vector<Named> named;
    for (const auto& place : networkFiles())
        named.push_back({place->name(), place});
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.name.compare(b.name) < 0; });
    for (const Named& entry : named) {
        if (callback)
            callback(entry.place);
        array.append(entry.place);
    }
    return true;
}

// --- Changes ---

void MivNetworkRootData::tellWatchers() { refreshContextView(nullptr); }

void MivNetworkRootData::addNetworkFile(const std::shared_ptr<MivNetworkFileData>& place)
{
    MIV_LOG_INFO(QStringLiteral("Add net file: %1").arg(place ? place->description() : QStringLiteral("(null)")));
    if (!place)
        return;
    std::shared_ptr<MivNetworkFileData> replaced;
    {
        plat::MutexLock changes(m_changes);
        PlaceList kept;
        for (const auto& listed : networkFiles()) {
            // All equal entries are left out and the place goes to the end: A, B, C with a new B2
            // equal to B becomes A, C, B2. Adding a listed place again moves it to the end too.
            if (listed == place || listed->isEqual(place.get())) {
                if (!replaced)
                    replaced = listed;
            } else {
                kept.append(listed);
            }
        }
        kept.append(place);
        plat::MutexLock lock(_mutex);
        _array = kept;
    }
    place->setParent(selfPtr());
    // Reconnecting to a server keeps the name the user gave it.
    const MivServiceDataPtr record = place->serviceData();
    // Stays null when the same object was added again, as it already has its own name. The name is
    // carried over before saveChanges(), so it is in the record when the place is archived.
    const MivServiceDataPtr previous = replaced && replaced != place ? replaced->serviceData() : nullptr;
    if (record && previous && record->displayName().isEmpty() && !previous->displayName().isEmpty()) {
        record->setDisplayName(previous->displayName());
        place->refresh();
    }
    updateSorted();
    tellWatchers();
    saveChanges();
}

void MivNetworkRootData::modifyNetworkFile(const std::shared_ptr<MivNetworkFileData>& place)
{
    const MivServiceDataPtr record = place ? place->serviceData() : nullptr;
    const auto handler = MivFileDataHelpers::fileDataGuiHandler();
    if (!handler || !record)
        return;
    // The dialog runs while the GUI thread goes on; the place changes once
    // it ended, and not at all when the user cancelled.
    const std::weak_ptr<MivNetworkRootData> weakRoot = std::static_pointer_cast<MivNetworkRootData>(selfPtr());
    // The callback keeps the place alive but not the root; if the root is gone when the editor
    // ends, the edit is dropped.
    handler->modifyServiceDataAsync(record, [weakRoot, place](const MivServiceDataPtr& edited) {
        if (const auto root = weakRoot.lock(); root && edited)
            root->takeEditedRecord(place, edited);
    });
}

void MivNetworkRootData::takeEditedRecord(const std::shared_ptr<MivNetworkFileData>& place,
                                          const MivServiceDataPtr& edited)
{
    // Closed before the record is replaced, because the open connection belongs to the old record.
    place->close();
    place->updateServiceData(edited);
    tellWatchers();
    // The edited address may change which place covers a key.
    updateSorted();
    // Saves only if the place is still listed, so one removed while the editor was open does not
    // trigger a save.
    placeChanged(place);
}

bool MivNetworkRootData::removeNetworkFile(const std::shared_ptr<MivNetworkFileData>& place)
{
    if (!place)
        return false;
    // Collected before anything below runs, so the notices go to the panels that were showing
    // items of the place when the removal was asked for.
    const QList<std::weak_ptr<IMivFileWatcherContextDelegate>> delegates = place->delegates();
    if (!place->refreshed())
        place->refresh();
    bool removed = false;
    {
        plat::MutexLock changes(m_changes);
        const PlaceList current = networkFiles();
        PlaceList kept;
        for (const auto& listed : current) {
            // Equality is enough, so the caller may pass a different object that stands for the
            // same place.
            if (listed != place && !listed->isEqual(place.get()))
                kept.append(listed);
        }
        removed = kept.size() != current.size();
        plat::MutexLock lock(_mutex);
        _array = kept;
    }
    tellWatchers();
    updateSorted();
    // The item travels with each notice: it stays alive while observers on
    // other threads still compare against it.
    const QVariantMap info{{QStringLiteral("item"), QVariant::fromValue(MivFileDataPtr(place))}};
    for (const auto& entry : delegates) {
        // A panel that has gone away meanwhile is skipped. No lock is held here, so an observer
        // may call back into the root.
        if (const auto delegate = entry.lock())
            plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksRemoteFileRemovedNotification),
                                                     delegate.get(), info);
    }
    // Only the save depends on this; the notices above are posted even when no entry matched.
    if (removed)
        saveChanges();
    return removed;
}

void MivNetworkRootData::placeChanged(const std::shared_ptr<MivNetworkFileData>& place)
{
    // Compares pointers, not isEqual: an equal but separate object does not count as the saved
    // place.
    if (place && networkFiles().contains(place))
        saveChanges();
}

void MivNetworkRootData::close()
{
    // Works on a snapshot, so no lock is held while a connection closes, and the places stay
    // listed.
    for (const auto& place : networkFiles())
        place->close();
}

void MivNetworkRootData::shutdown()
{
    {
        plat::MutexLock lock(_mutex);
        if (_closed)
            return;
    }
    bool loaded = false;
    {
        plat::MutexLock lock(_mutex);
        loaded = _loaded;
    }
    // A quit before the saved list was read must not write it over.
    if (!loaded)
        loadState();
    // Taken only now because loadState() takes it too. It is held to the end, so no place can be
    // added between storing the list and emptying it.
    plat::MutexLock changes(m_changes);
    {
        // Checked again, since another shutdown may have finished while this one waited; storing
        // now would replace the saved list with the emptied one.
        plat::MutexLock lock(_mutex);
        if (_closed)
            return;
    }
    // Must come before the lists are cleared. It fills only the settings' dictionary and queues no
    // write of the file.
    saveState();
    plat::MutexLock lock(_mutex);
    _array.clear();
    _sortedArray.clear();
    // From here on saveChanges() returns at once, so the emptied list cannot overwrite the stored
    // one.
    _closed = true;
}
