/*
 * Connects a delegate to the process's inotify hub and carries batches of changes to it. start
 * installs either a watch on the first path, whose batches cross to a serial queue, or an
 * observer, whose batches are handled on the thread that calls it. Both routes meet in
 * deliverIfCurrent; from there each record must pass deduplication, the path filter and the
 * disabled switch before the delegate sees it. _monitor orders start and stop, _fieldLock covers
 * the replaceable fields, and where both are needed _monitor is taken first.
 */
#include "FileData/Local/Notifier.h"

#include "FileData/Local/MivEventData.h"
#include "FileData/Local/NotifierDelegate.h"
#include "platform/InotifyHub.h"
#include "platform/Log.h"

#include <QSet>

#include <chrono>
#include <cmath>

namespace {

const QString kEventQueueLabel = QStringLiteral("com.quorvex.file-system-event-queue");

// Pairs one event bit with the text logEvent writes for it. The table is walked from top to
// bottom, so an entry's place decides where its line appears.
struct FlagText
{
    quint32 bit;
    const char* text;
};

// In the order the lines are written: the own-event line first.
constexpr FlagText kFlagTexts[] = {
    {0x80000, "This is current process own event"},
    {0x1, "Recursive scanning of directory required"},
    {0x2, "Buffering problem: events dropped user-side"},
    {0x4, "Buffering problem: events dropped kernel-side"},
    {0x8, "Event IDs have wrapped"},
    {0x10, "All historical events have been processed"},
    {0x20, "Root path has changed"},
    {0x40, "A new volume was mounted at this path"},
    {0x80, "A volume was unmounted from this path"},
    {0x100, "Item created"},
    {0x200, "Item removed"},
    {0x400, "Item metadata modified"},
    {0x800, "Item renamed"},
    {0x1000, "Item modified"},
    {0x2000, "Item file-manager information modified"},
    {0x4000, "Item changed ownership"},
    {0x8000, "Item extended attributes modified"},
    {0x10000, "Item is a file"},
    {0x20000, "Item is a directory"},
    {0x40000, "Item is a symbolic link"},
    {0x100000, "Item is hardlink"},
    {0x200000, "Item is last hardlink"},
    {0x400000, "Item is cloned"},
};

std::chrono::milliseconds toMilliseconds(double seconds)
{
    if (!(seconds > 0)) // also NaN
        return std::chrono::milliseconds(0);
    // Rounding up keeps a tiny latency from becoming none: 0.0004 s gives 1 ms, 1.0 s gives 1000
    // ms. The cap is applied before the multiplication, so even an infinite latency ends as
    // 86400000 ms and the cast stays in range.
    return std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::min(seconds, 86400.0) * 1000)));
}

} // namespace

// The path is standardised here, whereas setPaths stores its list exactly as given.
Notifier::Notifier(const std::weak_ptr<NotifierDelegate>& delegate, const QString& path, const std::any& clientInfo,
                   quint32 flags, double latency)
    : _flags(flags)
    , _latency(latency)
    , _info(clientInfo)
    , _delegate(delegate)
    , _paths{MivEventData::standardizedPath(path)}
{
}

NotifierPtr Notifier::create(const std::weak_ptr<NotifierDelegate>& delegate, const QString& path,
                             const std::any& clientInfo)
{
    return create(delegate, path, clientInfo, kDefaultFlags);
}

NotifierPtr Notifier::create(const std::weak_ptr<NotifierDelegate>& delegate, const QString& path,
                             const std::any& clientInfo, quint32 flags)
{
    return create(delegate, path, clientInfo, flags, kDefaultLatency);
}

NotifierPtr Notifier::create(const std::weak_ptr<NotifierDelegate>& delegate, const QString& path,
                             const std::any& clientInfo, quint32 flags, const QString& fileCheckSum)
{
    NotifierPtr notifier = create(delegate, path, clientInfo, flags);
    notifier->setCheckSum(fileCheckSum);
    return notifier;
}

NotifierPtr Notifier::create(const std::weak_ptr<NotifierDelegate>& delegate, const QString& path,
                             const std::any& clientInfo, quint32 flags, double latency)
{
    return NotifierPtr(new Notifier(delegate, path, clientInfo, flags, latency));
}

NotifierPtr Notifier::createOverWatchedFolders(const std::weak_ptr<NotifierDelegate>& delegate,
                                               const std::any& clientInfo, quint32 flags)
{
    NotifierPtr notifier(new Notifier(delegate, QStringLiteral("/"), clientInfo, flags, 0));
    // Set before the pointer is handed out, because start reads this plain bool and nothing
    // changes it later. The latency of 0 passed above plays no part on the observer route.
    notifier->_overWatchedFolders = true;
    return notifier;
}

// Needs no lock, since no other owner is left. The last reference may be one that a sink locked
// for a moment, so this can run on the thread delivering a batch.
Notifier::~Notifier()
{
    // The hub's sinks hold this notifier weakly; the watch itself must go.
    if (_watchId)
        plat::InotifyHub::shared().removeWatch(_watchId);
    if (_observerId)
        plat::InotifyHub::shared().removeObserver(_observerId);
}

void Notifier::start()
{
    plat::MutexLock monitor(_monitor);
    if (_running)
        return;
    const QString self = description();
    MIV_LOG_DEBUG(QStringLiteral("Creating stream for %1").arg(self));
    // The sinks below carry this number by value. A first start uses 1, stop moves the counter to
    // 2 and the next start uses 3, so a late batch marked 1 can never pass as current.
    const quint64 generation = ++_generation;
    const std::weak_ptr<Notifier> weakSelf = weak_from_this();
    plat::InotifyHub& hub = plat::InotifyHub::shared();
    if (_overWatchedFolders) {
        // Calls straight through without a queue, so the delegate hears the batch before the hub's
        // call returns. No event queue is made on this route, and eventQueue() stays null even
        // while running.
        _observerId = hub.addObserver([weakSelf, generation](plat::FileSystemEventBatch batch) {
            if (const NotifierPtr notifier = weakSelf.lock())
                notifier->deliverIfCurrent(generation, batch);
        });
    } else {
        {
            // Made before the watch, so the first batch finds it.
            plat::MutexLock lock(_fieldLock);
            if (!_eventQueue)
                _eventQueue = plat::SerialQueue::create(kEventQueueLabel);
        }
        // A refused watch leaves a running notifier that delivers nothing.
        _watchId = hub.addWatch(paths().value(0), toMilliseconds(latency()),
                                [weakSelf, generation](plat::FileSystemEventBatch batch) {
                                    if (const NotifierPtr notifier = weakSelf.lock())
                                        notifier->queueBatch(generation, std::move(batch));
                                });
    }
    MIV_LOG_DEBUG(QStringLiteral("Stream created for %1").arg(self));
    MIV_LOG_DEBUG(QStringLiteral("Starting events stream for %1").arg(self));
    _running = true;
}

void Notifier::stop()
{
    plat::MutexLock monitor(_monitor);
    if (!_running)
        return;
    // Silences a batch that has already passed the generation check, because handleEvent tests
    // this flag before each delegate call. The previous value is kept for the end of stop.
    const bool wasDisabled = _disabled.exchange(true);
    plat::InotifyHub& hub = plat::InotifyHub::shared();
    // Pending events are dropped with the watch; queued batches are dropped
    // when they find a newer generation.
    if (_watchId)
        hub.removeWatch(_watchId);
    if (_observerId)
        hub.removeObserver(_observerId);
    _watchId = 0;
    _observerId = 0;
    ++_generation;
    {
        plat::MutexLock lock(_fieldLock);
        _eventQueue.reset();
    }
    _running = false;
    // Puts back the caller's own setting, so a notifier disabled before stop is still disabled
    // after the next start.
    _disabled.store(wasDisabled);
}

bool Notifier::isRunning() const
{
    plat::MutexLock monitor(_monitor);
    return _running;
}

void Notifier::queueBatch(quint64 generation, plat::FileSystemEventBatch batch)
{
    // The local copy keeps the queue alive if stop resets the field before async is called.
    const plat::SerialQueuePtr queue = eventQueue();
    if (!queue || generation != _generation.load())
        return;
    // Holds the notifier weakly so that queued work does not prolong its life. The generation is
    // tested again when the work runs, since stop may come in between.
    queue->async([weakSelf = weak_from_this(), generation, batch = std::move(batch)] {
        if (const NotifierPtr notifier = weakSelf.lock())
            notifier->deliverIfCurrent(generation, batch);
    });
}

void Notifier::deliverIfCurrent(quint64 generation, const plat::FileSystemEventBatch& batch)
{
    if (generation == _generation.load())
        deliverEvents(batch);
}

void Notifier::deliverEvents(const plat::FileSystemEventBatch& batch)
{
    if (batch.empty() || disabled())
        return;
    // Lives for one batch only: identifiers 7, 7, 8 yield two events, but a 7 in a later batch is
    // delivered again. The first record of an identifier wins, and flags of a repeat are not
    // merged into it.
    QSet<quint64> seen;
    for (const plat::FileSystemEvent& record : batch) {
        if (seen.contains(record.eventId))
            continue;
        seen.insert(record.eventId);
        // The kernel gives no file identifier with an event: inode 0.
        processEvent(MivEventData(QVariantMap{{QStringLiteral("path"), record.path}}, record.eventId, record.flags));
    }
}

void Notifier::processEvent(const MivEventData& event)
{
    if (shouldHandleEvent(event))
        handleEvent(event);
}

bool Notifier::shouldHandleEvent(const MivEventData& event) const
{
    // With the filter off every event passes. With it on, one matching path is enough, and an
    // empty path list lets nothing through.
    if (!filtered())
        return true;
    const QStringList watched = paths();
    return std::any_of(watched.cbegin(), watched.cend(),
                       [&](const QString& path) { return event.pathIsSubpathOf(path); });
}

void Notifier::handleEvent(const MivEventData& event)
{
    logEvent(event);
    // The strong reference keeps the delegate alive during the call. _fieldLock is already
    // released by then, so the delegate may use this notifier's getters and setters.
    const std::shared_ptr<NotifierDelegate> target = delegate();
    if (target && !disabled())
        target->handleEvent(event, *this);
}

void Notifier::logEvent(const MivEventData&) {}

void Notifier::logEvent(quint32 flags, QString& buffer)
{
    // Flags 0x80100 give the own-event line, then "Item created"; bits without an entry add
    // nothing. Text already in the buffer is kept and logged again with the new lines.
    for (const FlagText& entry : kFlagTexts) {
        if (flags & entry.bit)
            buffer += QStringLiteral(" * ") + QLatin1String(entry.text) + QLatin1Char('\n');
    }
    MIV_LOG_DEBUG(buffer);
}

std::shared_ptr<NotifierDelegate> Notifier::delegate() const
{
    plat::MutexLock lock(_fieldLock);
    return _delegate.lock();
}

// Looked up afresh for each event, so a replacement made in the middle of a batch receives the
// events that follow.
void Notifier::setDelegate(const std::weak_ptr<NotifierDelegate>& delegate)
{
    plat::MutexLock lock(_fieldLock);
    _delegate = delegate;
}

std::any Notifier::info() const
{
    plat::MutexLock lock(_fieldLock);
    return _info;
}

void Notifier::setInfo(const std::any& info)
{
    // Must be declared before the lock so that it is destroyed after it: the old value's
    // destructor may be caller code that uses this notifier, which would deadlock on _fieldLock.
    std::any previous;
    plat::MutexLock lock(_fieldLock);
    previous = std::exchange(_info, info); // destroyed after the lock
}

QStringList Notifier::paths() const
{
    plat::MutexLock lock(_fieldLock);
    return _paths;
}

// The filter uses the new list from the next event on, but the hub keeps watching the old path
// until a stop and start. Only the first entry is ever watched.
void Notifier::setPaths(const QStringList& paths)
{
    plat::MutexLock lock(_fieldLock);
    _paths = paths;
}

QString Notifier::checkSum() const
{
    plat::MutexLock lock(_fieldLock);
    return _checkSum;
}

void Notifier::setCheckSum(const QString& checkSum)
{
    plat::MutexLock lock(_fieldLock);
    _checkSum = checkSum;
}

double Notifier::latency() const
{
    plat::MutexLock lock(_fieldLock);
    return _latency;
}

void Notifier::setLatency(double seconds)
{
    plat::MutexLock lock(_fieldLock);
    _latency = seconds;
}

plat::SerialQueuePtr Notifier::eventQueue() const
{
    plat::MutexLock lock(_fieldLock);
    return _eventQueue;
}

QString Notifier::description() const
{
    return QStringLiteral("<Notifier: %1>").arg(paths().join(QStringLiteral(", ")));
}
