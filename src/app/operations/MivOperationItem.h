#pragma once

#include "app/operations/IMivOperationDelegate.h"
#include "platform/Mutex.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class IMivFileOperationRefreshDelegate;
class MivAsyncAction;
class MivFileOperationData;

// Runs one operation for the operations controller: it owns the record
// (whose delegate it is), starts one step action per source, and when the
// record is finished refreshes the panels, sends the user notice and ends
// the operation. The controller's registry owns the item.
//
// Threads: the step cycle runs on the GUI thread; the progress counters are
// written by reporting threads and read by the aggregate.
class MivOperationItem : public IMivOperationDelegate, public std::enable_shared_from_this<MivOperationItem>
{
public:
    static std::shared_ptr<MivOperationItem> create(const std::weak_ptr<IMivFileOperationRefreshDelegate>& refresh);
    ~MivOperationItem() override;

    std::shared_ptr<MivFileOperationData> operationData() const { return m_operationData; }
    std::shared_ptr<IMivFileOperationRefreshDelegate> refreshDelegate() const { return m_refreshDelegate.lock(); }
    std::weak_ptr<IMivFileOperationRefreshDelegate> weakRefreshDelegate() const { return m_refreshDelegate; }

    // Keeps the delegate, tells the refresh delegate the operation starts and
    // the delegate to start it.
    void start(const std::shared_ptr<IMivAsyncActionDelegate>& delegate);
    // Drops the current step action.
    void releaseFileOp();
    // Drops what the item holds once the operation is unregistered.
    void close();

    bool finished() const { return m_finished.load(); }
    bool background() const { return m_background.load(); }
    void setBackground(bool value) { m_background.store(value); }
    quint64 progressValue() const { return m_progressValue.load(); }
    quint64 progressTotal() const { return m_progressTotal.load(); }
    void updateValue(quint64 value, quint64 total);
    // Goes on with the step that stopped because the record was paused;
    // false when no step waits (the record has not reached one yet and
    // will run it unpaused when it does).
    bool resumeWaitingStep();

    // One pending view update at a time, applied on the GUI thread at most
    // four times a second; a later report replaces a waiting one. A final
    // update always goes out.
    void postViewUpdate(std::function<void()> update, bool final);

    // IMivOperationDelegate.
    void processCurrentFile() override;
    void executeCurrentFileAction() override;
    void finishFileOperation() override;
    std::shared_ptr<IMivAsyncActionDelegate> asyncDelegate() override;

private:
    explicit MivOperationItem(const std::weak_ptr<IMivFileOperationRefreshDelegate>& refresh);
    void endOperation();

    const std::shared_ptr<MivFileOperationData> m_operationData;
    const std::weak_ptr<IMivFileOperationRefreshDelegate> m_refreshDelegate;

    mutable plat::Mutex m_mutex;
    std::shared_ptr<MivAsyncAction> m_action MIV_GUARDED_BY(m_mutex);
    std::shared_ptr<IMivAsyncActionDelegate> m_asyncDelegate MIV_GUARDED_BY(m_mutex);
    std::function<void()> m_pendingUpdate MIV_GUARDED_BY(m_mutex);
    bool m_updatePosted MIV_GUARDED_BY(m_mutex) = false;
    std::chrono::steady_clock::time_point m_lastUpdate MIV_GUARDED_BY(m_mutex);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_closedOnce{false};
    // notifyStart was told: notifyStop answers it (a link never starts).
    std::atomic<bool> m_started{false};
    // A step stopped because the record was paused.
    std::atomic<bool> m_stepWaiting{false};
    std::atomic<bool> m_background{false};
    std::atomic<quint64> m_progressValue{0};
    std::atomic<quint64> m_progressTotal{0};
};
