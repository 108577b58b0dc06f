/*
 * Lets callers that want the same listing at the same time share one run of it. The first caller
 * for a key files a Running in the registry and leads; a later one either waits on that Running or
 * lists for itself. When the leader is through, Lead takes the entry out, stores the outcome and
 * wakes the waiters. The registry's lock and a Running's lock are never held together.
 */
#include "app/panel/MivSharedListing.h"

#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <QHash>

#include <condition_variable>
#include <memory>
#include <optional>

namespace {

// Held by shared pointers, so waiters can still read the outcome after the registry entry is gone.
struct Running
{
    plat::Mutex lock;
    std::condition_variable finished;
    bool done MIV_GUARDED_BY(lock) = false;
    int waiting MIV_GUARDED_BY(lock) = 0;
    // None when it failed or threw.
    std::optional<MivSharedListing::Outcome> outcome MIV_GUARDED_BY(lock);
};

struct Registry
{
    plat::Mutex lock;
    QHash<QString, std::shared_ptr<Running>> running MIV_GUARDED_BY(lock);
};

Registry& registry()
{
    static plat::NoDestructor<Registry> instance;
    return *instance;
}

// Ends a led listing however it leaves, so nobody waits for it for ever.
class Lead
{
public:
    Lead(QString key, std::shared_ptr<Running> running) : m_key(std::move(key)), m_running(std::move(running)) {}
    ~Lead()
    {
        {
            // The entry goes before `done` is set, so a caller arriving after that starts a fresh
            // listing instead of joining one that has ended.
            Registry& listings = registry();
            plat::MutexLock guard(listings.lock);
            const auto found = listings.running.constFind(m_key);
            if (found != listings.running.cend() && found.value() == m_running)
                listings.running.erase(found);
        }
        {
            plat::MutexLock guard(m_running->lock);
            m_running->done = true;
            m_running->outcome = std::move(m_outcome);
        }
        m_running->finished.notify_all();
    }
    Lead(const Lead&) = delete;
    Lead& operator=(const Lead&) = delete;

    // Only a listing that succeeded is handed on.
    void publish(const MivSharedListing::Outcome& outcome)
    {
        if (outcome.listed && outcome.error.isNull())
            m_outcome = outcome;
    }

private:
    const QString m_key;
    const std::shared_ptr<Running> m_running;
    std::optional<MivSharedListing::Outcome> m_outcome;
};

} // namespace

int MivSharedListing::waitingForTesting()
{
    // Copied out so that each Running is locked after the registry is released; the sum may
    // therefore mix slightly different moments.
    QList<std::shared_ptr<Running>> running;
    {
        Registry& listings = registry();
        plat::MutexLock guard(listings.lock);
        running = listings.running.values();
    }
    int waiting = 0;
    for (const auto& each : running) {
        plat::MutexLock guard(each->lock);
        waiting += each->waiting;
    }
    return waiting;
}

QString MivSharedListing::keyFor(const char* kind, const QString& pathKey, bool hidden, bool flat,
                                 const QString& sortKey)
{
    if (pathKey.isEmpty())
        return QString();
    const QString options = QString(QLatin1Char(hidden ? 'h' : '-')) + QLatin1Char(flat ? 'f' : '-');
    // This form of arg() fills all places in one pass, so a "%3" inside a path stays as it is. A
    // hidden, non-flat listing has "h-" as its third part.
    return QStringLiteral("%1\n%2\n%3\n%4").arg(QString::fromLatin1(kind), pathKey, options, sortKey);
}

MivSharedListing::Outcome MivSharedListing::run(const QString& key, bool join, const List& list, bool* joined)
{
    if (joined)
        *joined = false;
    if (key.isEmpty())
        return list();
    std::shared_ptr<Running> other;
    auto mine = std::make_shared<Running>();
    {
        Registry& listings = registry();
        plat::MutexLock guard(listings.lock);
        // A new key gets a null pointer here. Looking and filing under one lock lets just one
        // caller become the leader.
        auto& slot = listings.running[key];
        if (slot)
            other = slot;
        else
            slot = mine;
    }
    if (other && join) {
        plat::MutexLock lock(other->lock);
        ++other->waiting;
        // A wait can wake without cause, so `done` is checked again each time.
        while (!other->done)
            other->finished.wait(lock.uniqueLock());
        --other->waiting;
        if (other->outcome) {
            if (joined)
                *joined = true;
            return *other->outcome;
        }
    }
    // A waiter whose leader failed also comes here and lists without filing an entry.
    if (other)
        return list();  // the running one stays the one others join
    // Made before list() runs, so a throw from it still removes the entry and wakes the waiters.
    Lead lead(key, mine);
    Outcome outcome = list();
    lead.publish(outcome);
    return outcome;
}
