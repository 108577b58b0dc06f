/*
 * Feeds a panel's table from one arrangement at a time, a sorted and filtered listing that is
 * replaced whole when content, order or filter changes. Requests go to a serial worker, which
 * copies the settings under the lock, arranges outside it, publishes the result as `latest` with a
 * sequence number and hands it to the GUI thread. There apply() drops results older than the one
 * on show, and swapIn() resets the model, carries the focus over and emits the signals. The model
 * methods read `_current` on the GUI thread; the lookups read `shown` under the lock.
 */
#include "app/panel/MivFilesTableDataController.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataKeys.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <optional>

// Guarded state that the arranging worker shares with the model. Jobs hold
// it, so a job that outlives its model finishes harmlessly; `owner` is read
// and cleared only on the GUI thread, where the model also dies.
struct MivFilesTableDataController::Shared
{
    // Held only to copy or replace the guarded members, not while rows are arranged, so a long
    // sort does not stall the GUI thread.
    mutable plat::Mutex lock;
    MivFilesSorter sorter MIV_GUARDED_BY(lock);
    MivFilePredicatePtr filter MIV_GUARDED_BY(lock);
    quint64 keyGeneration MIV_GUARDED_BY(lock) = 1;     // bumped by updateSorters on new settings
    MivFilesArrangementPtr latest MIV_GUARDED_BY(lock); // the newest content, the base of re-arranging
    MivFilesArrangementPtr shown MIV_GUARDED_BY(lock);  // on screen, for lookups from any thread
    quint64 sequence MIV_GUARDED_BY(lock) = 0;          // orders published arrangements
    quint64 contentEpoch MIV_GUARDED_BY(lock) = 0;      // bumped by every new content
    // Raised when a request is queued and lowered on the main thread once its job hands back, also
    // when the job produced nothing.
    std::atomic<int> pending{0};
    // When the order on show was last asked to change (steady clock, ns; 0:
    // no change waiting), for the log line the start benchmark reads.
    std::atomic<qint64> orderAskedAt{0};

    // Separate from `lock`, and no method here holds both, so there is no lock order to keep
    // between them.
    mutable plat::Mutex blockLock;
    unsigned blockCounter MIV_GUARDED_BY(blockLock) = 0;
    bool blockArrange MIV_GUARDED_BY(blockLock) = false;

    plat::SerialQueuePtr queue;
    MivFilesTableDataController* owner = nullptr;  // GUI thread only

    // Whether an arrangement was made under the settings in force now. Matching keys only mean
    // that the rows could be sorted as they are, so the criteria are compared as well: a change
    // from ascending to descending needs a new order even if the keys still hold.
    bool matchesCurrent(const MivFilesArrangement& arrangement) const MIV_REQUIRES(lock)
    {
        return arrangement.filter() == filter && arrangement.keyGeneration() == keyGeneration
               && arrangement.sorter().keysMatch(sorter) && arrangement.sorter().sortCriteria() == sorter.sortCriteria()
               && arrangement.sorter().folderNameSorter() == sorter.folderNameSorter();
    }
};

namespace {

// The steady clock does not jump when the system time is set, but its zero point is arbitrary:
// only differences between two readings mean anything.
qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Column
{
    const char* id;
    const char* key;
};

// The position in this table is the model's column number, so "kol_size" is column 3 and shows the
// value for "size". A row added in the middle renumbers the columns after it.
const Column kColumns[] = {
    {"kol_name", "name"},
    // Stored in column configurations: "extenssion" keeps its spelling.
    {"kol_ext", "extenssion"},
    {"kol_date", "modificationDate"},
    {"kol_size", "size"},
    {"kol_attr", "perms"},
    {"kol_added_date", "addedDate"},
    {"kol_kind", "type"},
    {"kol_crt_date", "creationDate"},
    {"kol_last_acc", "lastAccessDate"},
    {"kol_stat_date", "stateChangeDate"},
    {"kol_owner", "owner"},
    {"kol_group", "group"},
};

} // namespace

MivFilesTableDataController::MivFilesTableDataController(QObject* parent)
    : QAbstractTableModel(parent), _shared(std::make_shared<Shared>()), _current(MivFilesArrangement::empty())
{
    // No lock is taken here: the queue has no job yet, so no other thread can see the state.
    _shared->sorter = MivFilesSorter::fromSettings();
    _shared->latest = _current;
    _shared->shown = _current;
    _shared->queue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.files-arrange");
    _shared->owner = this;
}

MivFilesTableDataController::~MivFilesTableDataController()
{
    // Results already on their way to the main thread then find no owner and are dropped. Jobs
    // still queued keep the shared state alive, but do not reach the model.
    _shared->owner = nullptr;
}

const QStringList& MivFilesTableDataController::columnKeys()
{
    // Built on the first call and kept; C++ makes the initialization of a local static
    // thread-safe. Keys and ids come from the same table, so equal indexes mean the same column.
    static const QStringList keys = [] {
        QStringList list;
        for (const Column& column : kColumns)
            list.append(QLatin1String(column.key));
        return list;
    }();
    return keys;
}

const QStringList& MivFilesTableDataController::columnIds()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const Column& column : kColumns)
            list.append(QLatin1String(column.id));
        return list;
    }();
    return ids;
}

int MivFilesTableDataController::columnForId(const QString& columnId)
{
    // An unknown id gives -1, and the comparison is case-sensitive.
    return int(columnIds().indexOf(columnId));
}

// --- QAbstractItemModel ---

int MivFilesTableDataController::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a cell has no children, so a valid parent gets 0 rows, as Qt asks of
    // table models.
    return parent.isValid() ? 0 : int(_current->count());
}

int MivFilesTableDataController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnKeys().size());
}

QVariant MivFilesTableDataController::data(const QModelIndex& index, int role) const
{
    // Rejects an invalid index, one with a parent and one outside the current rows or columns, so
    // the lookups below stay in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MivFileDataPtr& item = _current->at(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return MivFileDataKeys::valueForKey(*item, columnKeys().at(index.column()));
    case FileDataRole:
        return QVariant::fromValue(item);
    case PathKeyRole:
        return item->pathKey();
    default:
        return {};
    }
}

QVariant MivFilesTableDataController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnIds().size())
        return {};
    return columnIds().at(section);
}

// --- Order and filter ---

void MivFilesTableDataController::updateSorters()
{
    // Reads the settings before taking the lock. Only the sorter is replaced here; rows on show
    // keep their order until an arrangement is requested.
    MivFilesSorter fresh = MivFilesSorter::fromSettings();
    plat::MutexLock guard(_shared->lock);
    // Only the first criterion is carried over, as setSortCriteria() appends the name tie-break
    // again by itself.
    fresh.setSortCriteria(_shared->sorter.sortCriteria().mid(0, 1));
    // Keys made under the same settings still hold. Every configuration
    // applied comes here (a header click copied to the other side does):
    // keyed again, that side sorted its rows twice for one click.
    if (fresh.keySettings() != _shared->sorter.keySettings())
        ++_shared->keyGeneration;
    _shared->sorter = fresh;
}

void MivFilesTableDataController::setSortCriteria(const QList<plat::SortCriterion>& descriptors)
{
    {
        plat::MutexLock guard(_shared->lock);
        _shared->sorter.setSortCriteria(descriptors);
    }
    // Stored before the request, so that the result finds the time when swapIn() measures how long
    // the change took.
    _shared->orderAskedAt.store(steadyNanoseconds());
    // A new order is the user's own request: it is shown also while a
    // refresh blocks re-arranging.
    requestArrangement(nullptr);
}

QList<plat::SortCriterion> MivFilesTableDataController::sortCriteria() const
{
    plat::MutexLock guard(_shared->lock);
    return _shared->sorter.sortCriteria();
}

MivFilesSorter MivFilesTableDataController::sorter() const
{
    plat::MutexLock guard(_shared->lock);
    return _shared->sorter;
}

QList<MivFileDataPtr> MivFilesTableDataController::resort(const QList<MivFileDataPtr>& items) const
{
    return sorter().resort(items);
}

void MivFilesTableDataController::setFilterPredicate(const MivFilePredicatePtr& predicate)
{
    {
        plat::MutexLock guard(_shared->lock);
        // Setting the filter already in force costs no new arrangement.
        if (_shared->filter == predicate)
            return;
        _shared->filter = predicate;
    }
    // Goes straight to the worker without asking shouldArrange(), so a filter change takes effect
    // during a block too.
    requestArrangement(nullptr);
}

MivFilePredicatePtr MivFilesTableDataController::filterPredicate() const
{
    plat::MutexLock guard(_shared->lock);
    return _shared->filter;
}

bool MivFilesTableDataController::applyFilterRequest(const MivFileSearchData* request, plat::Error* error)
{
    // A refused request leaves the filter in force untouched, while a null request removes it.
    if (request && request->isRefused(error))
        return false;
    setFilterPredicate(request ? request->createPredicateForField(QStringLiteral("self.name")) : nullptr);
    return true;
}

// --- Content ---

MivFilesArrangementPtr MivFilesTableDataController::arrangeObjects(const QList<MivFileDataPtr>& items) const
{
    // Arranges on the calling thread and publishes nothing; the caller passes the result to
    // setFiles(). The sorter, filter and key generation are copied under one lock, so they belong
    // together and setFiles() can tell whether they changed in the meantime.
    MivFilesSorter sorter;
    MivFilePredicatePtr filter;
    quint64 generation = 0;
    {
        plat::MutexLock guard(_shared->lock);
        sorter = _shared->sorter;
        filter = _shared->filter;
        generation = _shared->keyGeneration;
    }
    return MivFilesArrangement::make(items, sorter, filter, generation);
}

MivFilesArrangementPtr MivFilesTableDataController::arrangeRows(MivFilesKeyedRowsPtr rows,
                                                                const QList<MivFileDataPtr>& extras) const
{
    MivFilesSorter sorter;
    MivFilePredicatePtr filter;
    quint64 generation = 0;
    {
        plat::MutexLock guard(_shared->lock);
        sorter = _shared->sorter;
        filter = _shared->filter;
        generation = _shared->keyGeneration;
    }
    return MivFilesArrangement::make(std::move(rows), extras, sorter, filter, generation);
}

// Shows a ready arrangement at once, so it must run on the GUI thread. If the settings changed
// while it was being made, it is shown all the same and a corrected one is requested behind it.
void MivFilesTableDataController::setFiles(const MivFilesArrangementPtr& arrangement)
{
    const MivFilesArrangementPtr given = arrangement ? arrangement : MivFilesArrangement::empty();
    quint64 sequence = 0;
    bool stale = false;
    {
        plat::MutexLock guard(_shared->lock);
        // Makes content still queued by the other setFiles() obsolete: its job compares the epoch
        // it was given with this one.
        ++_shared->contentEpoch;
        _shared->latest = given;
        sequence = ++_shared->sequence;
        stale = !_shared->matchesCurrent(*given);
    }
    // Called after the lock is released, because swapIn() takes the same lock.
    apply(given, sequence);
    if (stale)
        requestArrangement(nullptr);
}

void MivFilesTableDataController::setFiles(const QList<MivFileDataPtr>& items)
{
    requestArrangement(&items);
}

void MivFilesTableDataController::rearrangeObjects()
{
    // A request refused during a block is dropped, not remembered: lifting the block arranges
    // nothing, so the caller has to ask again.
    if (!shouldArrange())
        return;
    requestArrangement(nullptr);
}

void MivFilesTableDataController::rearrangeChangedObjects()
{
    if (!shouldArrange())
        return;
    // Differs from rearrangeObjects() only in passing `rekey` on to
    // MivFilesArrangement::rearranged().
    requestArrangement(nullptr, true);
}

bool MivFilesTableDataController::hasPendingArrangement() const
{
    return _shared->pending.load() > 0;
}

// Queues one job. With `items` it arranges that new content; with null it arranges again whatever
// is the latest content when the job runs. The list is copied before returning, so the caller's
// pointer need not outlive the call.
void MivFilesTableDataController::requestArrangement(const QList<MivFileDataPtr>* items, bool rekey)
{
    const std::shared_ptr<Shared> shared = _shared;
    std::optional<QList<MivFileDataPtr>> content;
    quint64 epoch = 0;
    if (items) {
        content = *items;
        plat::MutexLock guard(shared->lock);
        // Taken when the request is made, not when the job runs, so that the last content given
        // wins even if an earlier job is still waiting.
        epoch = ++shared->contentEpoch;
    }
    // Raised before the job is queued, so hasPendingArrangement() is true as soon as this returns.
    ++shared->pending;
    shared->queue->async([shared, content = std::move(content), epoch, rekey] {
        MivFilesArrangementPtr result;
        quint64 sequence = 0;
        try {
            // With new content the loop ends in its first pass. A re-arrangement repeats when
            // setFiles() replaced `latest` during the work, as publishing the old base would bring
            // back the previous listing.
            for (;;) {
                MivFilesArrangementPtr base;
                MivFilesSorter sorter;
                MivFilePredicatePtr filter;
                quint64 generation = 0;
                {
                    plat::MutexLock guard(shared->lock);
                    base = shared->latest;
                    sorter = shared->sorter;
                    filter = shared->filter;
                    generation = shared->keyGeneration;
                }
                MivFilesArrangementPtr made =
                    content ? MivFilesArrangement::make(*content, sorter, filter, generation)
                            : MivFilesArrangement::rearranged(base, sorter, filter, generation, rekey);
                // The check and the publishing share one lock, so no content can slip in between
                // them. A sorter or filter changed during the work does not stop this result:
                // setSortCriteria() and setFilterPredicate() queue a request of their own, which
                // runs after it.
                plat::MutexLock guard(shared->lock);
                if (content) {
                    // Newer content was given meanwhile: this one is obsolete.
                    if (shared->contentEpoch != epoch)
                        break;
                } else if (shared->latest != base) {
                    continue;  // new content arrived while this ran: arrange that instead
                }
                shared->latest = made;
                sequence = ++shared->sequence;
                result = std::move(made);
                break;
            }
        } catch (const std::exception& error) {
            // The result stays null, so the rows on show remain and only the pending count
            // changes.
            MIV_LOG_ERROR(QStringLiteral("rearrangeObjects :: Error: %1").arg(QString::fromUtf8(error.what())));
        }
        // Always hand back, so the pending count returns to zero.
        const std::weak_ptr<Shared> weak = shared;
        MivExec::runAsyncOnMainThread([weak, result, sequence] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            // Lowered before apply(), so receivers of its signals no longer count this request as
            // pending.
            --alive->pending;
            if (result && alive->owner)
                alive->owner->apply(result, sequence);
        });
    });
}

void MivFilesTableDataController::apply(const MivFilesArrangementPtr& arrangement, quint64 sequence)
{
    // For example, the worker publishes 7 and, before its hand-back runs, setFiles() shows 8; when
    // 7 arrives, 7 <= 8 and it is dropped.
    if (sequence <= _appliedSequence)
        return;  // an older arrangement finishing after a newer one was shown
    _appliedSequence = sequence;
    swapIn(arrangement);
}

void MivFilesTableDataController::swapIn(const MivFilesArrangementPtr& arrangement)
{
    const int previousRow = _focusRow;
    const bool reordered =
        _current && arrangement && _current->sorter().sortCriteria() != arrangement->sorter().sortCriteria();
    // After the swap below `previous` holds the old arrangement. The swap has to lie between
    // beginResetModel() and endResetModel(), as views must not read rows that change unannounced.
    MivFilesArrangementPtr previous = arrangement;
    beginResetModel();
    _current.swap(previous);
    {
        // Updated before endResetModel(), so slots that use the lookups see the same rows as the
        // model. The lock covers only the assignment, because arrangement() takes it as well.
        plat::MutexLock guard(_shared->lock);
        _shared->shown = _current;
    }
    endResetModel();
    // Freeing 100,000 rows takes milliseconds: let the worker do it.
    _shared->queue->async([retired = std::move(previous)]() mutable { retired.reset(); });
    // From the request to the rows in their new order on show.
    if (const qint64 askedAt = reordered ? _shared->orderAskedAt.exchange(0) : 0; askedAt > 0) {
        // The first criterion is the chosen column. Nanoseconds are divided by 1e9 and given three
        // decimals: 1,500,000,000 is logged as 1.500 s.
        const plat::SortCriterion order = _current->sorter().sortCriteria().value(0);
        MIV_LOG_INFO(QStringLiteral("[Benchmark] Sorting %1 rows by %2 %3 took %4 s")
                         .arg(_current->count())
                         .arg(order.key, order.ascending ? QStringLiteral("ascending") : QStringLiteral("descending"))
                         .arg(double(steadyNanoseconds() - askedAt) / 1e9, 0, 'f', 3));
    }

    // The focus follows its item; an item that left keeps the row position,
    // clamped to the last row.
    if (_focusItem || previousRow != kNotFound) {
        // Say the focus was on row 40 and its item is gone: with 25 rows left it moves to min(40,
        // 24) = 24, and with none the row stays kNotFound.
        qsizetype row = _focusItem ? _current->indexOf(_focusItem) : MivFilesArrangement::kNotFound;
        if (row == MivFilesArrangement::kNotFound && previousRow != kNotFound && _current->count() > 0)
            row = std::min<qsizetype>(previousRow, _current->count() - 1);
        _focusRow = int(row);
        _focusItem = _current->at(row);
    }
    // Sent even if the row number is unchanged, since another item may now stand there. Both
    // signals follow the focus update, so receivers read the new state.
    Q_EMIT selectionIndexChanged(_focusRow);
    Q_EMIT arrangementChanged();
}

// --- Block ---

void MivFilesTableDataController::setBlockArrange(bool block)
{
    // Blocks nest: after true, true, false re-arranging is still blocked, and the second false
    // lifts it.
    plat::MutexLock guard(_shared->blockLock);
    if (block) {
        if (_shared->blockCounter++ == 0)
            _shared->blockArrange = true;
    } else if (_shared->blockCounter > 0) {
        // An unpaired false is ignored rather than wrapping the counter.
        if (--_shared->blockCounter == 0)
            _shared->blockArrange = false;
    }
}

bool MivFilesTableDataController::blockArrange() const
{
    plat::MutexLock guard(_shared->blockLock);
    return _shared->blockArrange;
}

bool MivFilesTableDataController::shouldArrange() const
{
    return !blockArrange();
}

// --- Lookups ---

MivFilesArrangementPtr MivFilesTableDataController::arrangement() const
{
    // Returns a shared pointer to the snapshot, which stays alive for the caller even if swapIn()
    // replaces it a moment later.
    plat::MutexLock guard(_shared->lock);
    return _shared->shown;
}

int MivFilesTableDataController::dataObjectsCount() const
{
    // This and the lookups below fetch the arrangement anew on each call. Off the GUI thread a
    // count and a later index may thus refer to different listings; take arrangement() once to
    // have them agree.
    return int(arrangement()->count());
}

QList<MivFileDataPtr> MivFilesTableDataController::dataObjects() const
{
    return arrangement()->objects();
}

QList<MivFileDataPtr> MivFilesTableDataController::files() const
{
    return arrangement()->content();
}

int MivFilesTableDataController::indexOfDataObject(const MivFileDataPtr& item) const
{
    return int(arrangement()->indexOf(item));
}

MivFileDataPtr MivFilesTableDataController::dataObjectAtIndex(int index) const
{
    return arrangement()->at(index);
}

MivFileDataPtr MivFilesTableDataController::dataObjectForPathKey(const QString& pathKey) const
{
    return arrangement()->contentForPathKey(pathKey);
}

QList<int> MivFilesTableDataController::indexesOfObjectsMatchingPredicate(const MivFilePredicate& predicate) const
{
    // Held for the whole loop, so row numbers and item references stay consistent while another
    // arrangement is swapped in.
    const MivFilesArrangementPtr shown = arrangement();
    QList<int> result;
    for (qsizetype row = 0; row < shown->count(); ++row) {
        const MivFileDataPtr& item = shown->at(row);
        if (item && predicate.evaluate(*item))
            result.append(int(row));
    }
    return result;
}

QList<int> MivFilesTableDataController::indexesOfObjectsMatchingNamePattern(const QString& pattern) const
{
    const auto predicate = MivFilePredicate::create(QStringLiteral("name"), MivFilePredicate::Operator::Matches,
                                                    pattern, MivFilePredicate::DiacriticInsensitive);
    // If no predicate can be made from the pattern, the result is an empty list, as if nothing
    // matched. Unlike indexOfObjectMatchingNamePattern(), this does not pass CaseInsensitive.
    return predicate ? indexesOfObjectsMatchingPredicate(*predicate) : QList<int>{};
}

QList<MivFileDataPtr> MivFilesTableDataController::dataObjectsMatchingPredicate(const MivFilePredicate& predicate) const
{
    const MivFilesArrangementPtr shown = arrangement();
    QList<MivFileDataPtr> result;
    for (qsizetype row = 0; row < shown->count(); ++row) {
        const MivFileDataPtr& item = shown->at(row);
        if (item && predicate.evaluate(*item))
            result.append(item);
    }
    return result;
}

QList<MivFileDataPtr> MivFilesTableDataController::dataObjectsMatchingNamePattern(const QString& pattern) const
{
    const auto predicate = MivFilePredicate::create(QStringLiteral("name"), MivFilePredicate::Operator::Matches,
                                                    pattern, MivFilePredicate::DiacriticInsensitive);
    return predicate ? dataObjectsMatchingPredicate(*predicate) : QList<MivFileDataPtr>{};
}

// Returns the first matching row in a range set by the sign of `referenceIndex`, or kNotFound.
// With 10 rows, 4 searches rows 4 to 9 and -4 searches rows 0 to 4; both run downwards from the
// lower row and neither wraps around.
int MivFilesTableDataController::indexOfObjectMatchingNamePattern(const QString& pattern, int referenceIndex) const
{
    const MivFilesArrangementPtr shown = arrangement();
    const auto predicate =
        MivFilePredicate::create(QStringLiteral("name"), MivFilePredicate::Operator::Matches, pattern,
                                 MivFilePredicate::CaseInsensitive | MivFilePredicate::DiacriticInsensitive);
    if (!predicate)
        return kNotFound;
    qsizetype first = 0;
    qsizetype last = shown->count() - 1;
    if (referenceIndex >= 0)
        first = referenceIndex;
    else
        last = std::min<qsizetype>(last, -qsizetype(referenceIndex));
    for (qsizetype row = first; row <= last; ++row) {
        const MivFileDataPtr& item = shown->at(row);
        if (item && predicate->evaluate(*item))
            return int(row);
    }
    return kNotFound;
}

// --- Focus ---

MivFileDataPtr MivFilesTableDataController::selectedObject() const
{
    return _focusItem;
}

QList<MivFileDataPtr> MivFilesTableDataController::selectedObjects() const
{
    return _focusItem ? QList<MivFileDataPtr>{_focusItem} : QList<MivFileDataPtr>{};
}

// Moves the focus to a row; a row without an item clears it to kNotFound. The signal is sent only
// on a real change.
void MivFilesTableDataController::setSelectionIndex(int row)
{
    const MivFileDataPtr& item = _current->at(row);
    const int newRow = item ? row : kNotFound;
    // The item is compared too, because the same row can hold another item after a swap.
    if (newRow == _focusRow && item == _focusItem)
        return;
    _focusRow = newRow;
    _focusItem = item;
    Q_EMIT selectionIndexChanged(_focusRow);
}

// Returns false and leaves the focus alone when the item is not among the rows on show. Focusing
// the item that already has the focus returns true without a signal.
bool MivFilesTableDataController::setSelectedObject(const MivFileDataPtr& item)
{
    const qsizetype row = _current->indexOf(item);
    if (row == MivFilesArrangement::kNotFound)
        return false;
    setSelectionIndex(int(row));
    return true;
}
