#pragma once

#include "app/plugins/svn/ISvnClientDelegate.h"
#include "app/plugins/vcs/MivSvnLogEntry.h"

#include <QList>

#include <atomic>
#include <functional>

// The log browser's side of the client: the client's delegate while the
// browser is open. Loads run one at a time on the browser's queue and are
// numbered. Each entry is read (its date parsed) on the loading worker and
// kept; a batch of them, and what is left when the load ends, goes to the
// GUI thread while the worker waits, so the list changes only while the
// worker waits, the GUI thread never waits for it, and a page costs the GUI
// thread one task instead of one per entry. A load that a newer one
// replaced, or any load once the browser closed, is told to stop through
// cancel() and delivers nothing more.
class MivSvnLogsReceiver : public ISvnClientDelegate
{
public:
    // The most entries handed over at once.
    static constexpr int kBatch = 100;
    // Runs on the GUI thread with the entries of the current load, in order.
    using Deliver = std::function<void(quint64 load, QList<MivSvnLogEntry> entries)>;

    explicit MivSvnLogsReceiver(Deliver deliver);

    // On the loading worker, around the load's client call.
    void beginLoad(quint64 load);
    void endLoad();
    // GUI thread: loads numbered below are replaced.
    void setCurrentLoad(quint64 load) { m_current.store(load); }
    // GUI thread: the browser is gone; nothing is delivered any more.
    void close() { m_closed.store(true); }
    bool isCurrent(quint64 load) const { return !m_closed.load() && m_current.load() == load; }

    void logs(const MivSvnLogsData& entry, const QString& object) override;
    bool cancel() override { return !isCurrent(m_loading.load()); }

private:
    void handOver();

    const Deliver m_deliver;
    std::atomic<quint64> m_loading{0};
    std::atomic<quint64> m_current{0};
    std::atomic<bool> m_closed{false};
    // Touched only by the loading worker; loads run one after another.
    QList<MivSvnLogEntry> m_batch;
};
