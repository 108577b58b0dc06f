#pragma once

#include "support/BenchHarness.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/IMivOperationDelegate.h"
#include "app/operations/MivExecFileOperation.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/EventLoop.h"

#include <QString>

#include <atomic>
#include <memory>

// One source as one operation step, started as the operations controller
// starts it but with no progress shown: the engine alone, which the
// benchmarks of the engine and of the controller both time. For benchmarks
// that link the application library.
namespace bench {

// The operation item of a step without progress.
class NoProgressItem : public IMivOperationDelegate
{
public:
    void processCurrentFile() override {}
    void executeCurrentFileAction() override {}
    void finishFileOperation() override {}
    std::shared_ptr<IMivAsyncActionDelegate> asyncDelegate() override { return nullptr; }
};

// The step's final report; wakes the given event loop (if any) when it comes.
class StepReport : public IMivFileOperationCallback
{
public:
    StepReport(std::shared_ptr<MivFileOperationData> record, std::shared_ptr<IMivOperationDelegate> item,
               std::shared_ptr<plat::EventLoop> loop)
        : m_record(std::move(record))
        , m_item(std::move(item))
        , m_loop(std::move(loop))
    {
    }

    std::atomic<bool> done{false};
    std::atomic<qint32> status{0};

    void doOnFileOperation(const QString&, quint32 stage, qint32 error, const std::optional<QVariantMap>&,
                           const std::shared_ptr<MivFileProcessingData>& data) override
    {
        if (stage != 3 || data)
            return;
        status.store(error);
        done.store(true);
        if (m_loop)
            m_loop->wake();
    }

private:
    // The step holds its record, and the record its item, only weakly: the
    // report keeps both while the step runs.
    std::shared_ptr<MivFileOperationData> m_record;
    std::shared_ptr<IMivOperationDelegate> m_item;
    std::shared_ptr<plat::EventLoop> m_loop;
};

// Starts the step (overwrite option, folders merged when asked); null when
// it could not be prepared or started.
inline std::shared_ptr<StepReport> startOperationStep(qint32 operation, const QString& source, const QString& folder,
                                                      const QString& name, bool merge,
                                                      std::shared_ptr<plat::EventLoop> wake)
{
    const auto item = std::make_shared<NoProgressItem>();
    const auto record = MivFileOperationData::create(item);
    record->setOperation(operation);
    record->setSource({localItem(source)});
    record->setCurrentSourceIndex(0);
    record->setDest(localItem(folder));
    record->setDestName(name);
    record->setOption(MivFileOperationData::kOptionOverwrite);
    record->setMergeFolders(merge);
    if (!record->prepareFileOperation())
        return nullptr;
    auto report = std::make_shared<StepReport>(record, item, std::move(wake));
    if (MivExecFileOperation(record, 0, report, 0.25) != 0)
        return nullptr;
    return report;
}

} // namespace bench
