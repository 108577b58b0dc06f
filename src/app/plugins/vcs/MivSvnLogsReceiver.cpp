/*
 * Collects log entries on the worker and passes them to m_deliver on the GUI thread, in full
 * batches from logs() and the remainder from endLoad().
 */
#include "app/plugins/vcs/MivSvnLogsReceiver.h"

#include "FileData/MivExec.h"

#include <utility>

MivSvnLogsReceiver::MivSvnLogsReceiver(Deliver deliver)
    : m_deliver(std::move(deliver))
{
}

void MivSvnLogsReceiver::beginLoad(quint64 load)
{
    m_batch.clear();
    m_loading.store(load);
}

void MivSvnLogsReceiver::endLoad() { handOver(); }

void MivSvnLogsReceiver::logs(const MivSvnLogsData& entry, const QString&)
{
    if (!isCurrent(m_loading.load()))
        return;
    m_batch.append(MivSvnLogEntry::fromLogData(entry));
    if (m_batch.size() >= kBatch)
        handOver();
}

void MivSvnLogsReceiver::handOver()
{
    const quint64 load = m_loading.load();
    QList<MivSvnLogEntry> entries = std::exchange(m_batch, {});
    if (entries.isEmpty() || !isCurrent(load))
        return;
    // The lambda refers to the local list, so this call has to wait for it. The load is checked
    // again because a newer one may have started before the GUI thread got here.
    MivExec::runOnMainThread([this, load, &entries] {
        if (isCurrent(load))
            m_deliver(load, std::move(entries));
    });
}
