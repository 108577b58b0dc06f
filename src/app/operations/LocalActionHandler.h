#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/operations/IMivAsyncActionDelegate.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "platform/Mutex.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// The waiter of an operation that a caller waits for: handed to the
// operation as both refresh and action delegate, it starts the operation,
// records where the result went, says when the operation is complete,
// passes on one cancel and gives the item the operation produced.
//
// Threads: reports arrive from the main thread and from workers while the
// caller polls complete() from its own thread; the flags are atomics and the
// recorded objects sit behind a mutex.
class LocalActionHandler : public IMivAsyncActionDelegate, public IMivFileOperationRefreshDelegate
{
public:
    LocalActionHandler() = default;

    QString operationName() const;
    void setOperationName(const QString& name);
    // Whether the operation keeps the sources' attributes (dates, modes);
    // off unless set, as for local copies made to view or edit.
    void setKeepsAttributes(bool keeps) { m_keepsAttributes.store(keeps); }
    // Whether the operation tells what it left out (on unless set): a copy
    // made only to view or edit one item does not.
    void setTellsLeftOut(bool tells) { m_tellsLeftOut.store(tells); }
    bool complete() const { return m_complete.load(); }
    // An error was reported for the operation, or it was cancelled: its
    // result, if any, is not what was asked for.
    bool failed() const { return m_failed.load() || m_canceled.load(); }
    // Cancels the started operation once; later calls do nothing.
    void cancel();
    // The item the operation created, or the existing child of the
    // destination folder named after its destination path; null otherwise.
    MivFileDataPtr getResult();
    // The names an unpacking in one pass made in its target; null when the
    // operation was no such unpacking.
    QStringList unpackedTops() const;

    void updateInfo(const QVariant& info, const std::shared_ptr<MivFileOperationData>& forOperation) override;
    void startOperation(const std::shared_ptr<MivFileOperationData>& operation) override;
    void didReceiveCurrentPath(const QString& path, quint64 bytesCompleted, quint64 bytesTotal, double throughput,
                               int currentStageOfFileOperation,
                               const std::shared_ptr<MivFileOperationData>& operation) override;
    void didAsyncOperationStarted(const std::shared_ptr<MivFileOperationData>& operation) override;
    void didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>& operation) override;
    bool didReceiveOperationError(const plat::Error& error, const QString& withMessage,
                                  const std::shared_ptr<MivFileOperationData>& operation,
                                  const QString& currentPath) override;

    void notifyStart(QObject* notification) override;
    void notifyStop(QObject* notification) override;
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>& operation) override;
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>& operation) override;

private:
    std::shared_ptr<MivFileOperationData> operation() const;

    mutable plat::Mutex m_mutex;
    std::shared_ptr<MivFileOperationData> m_operation MIV_GUARDED_BY(m_mutex);
    QString m_destPath MIV_GUARDED_BY(m_mutex);
    MivFileDataPtr m_context MIV_GUARDED_BY(m_mutex);
    MivFileDataPtr m_destination MIV_GUARDED_BY(m_mutex);
    QStringList m_unpackedTops MIV_GUARDED_BY(m_mutex);
    QString m_operationName MIV_GUARDED_BY(m_mutex);
    std::atomic<bool> m_keepsAttributes{false};
    std::atomic<bool> m_tellsLeftOut{true};
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_failed{false};
};
