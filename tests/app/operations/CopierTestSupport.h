#pragma once

#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/ICopyFileProcessorCallback.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "platform/Error.h"

#include <functional>
#include <future>
#include <memory>

namespace optest {

// Runs an action at the report of the first chunk that passed, once.
class ChunkReports : public ICopyFileProcessorCallback
{
public:
    std::function<void()> onFirstChunk;

    void callback(quint64 stage, qint64 status) override
    {
        // The first running report comes before any byte moved.
        if (stage == 2 && status == 0 && ++m_reports == 2 && onFirstChunk)
            onFirstChunk();
    }
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}

private:
    int m_reports = 0;
};

// One file through the stream copier, one copy context per side, closed
// after the copy as an operation closes them at its end.
class CopierRun
{
public:
    qint64 copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error,
                const std::function<void()>& onFirstChunk = {})
    {
        const auto reports = std::make_shared<ChunkReports>();
        const auto copier = MivCopyFileStreamProcessor::create(reports);
        reports->onFirstChunk = onFirstChunk;
        m_copier = copier;
        const auto sourceContext = MivCopyContext::create();
        const auto destContext = MivCopyContext::create();
        const qint64 result = copier->copy(from, to, sourceContext, destContext, 0, error);
        for (const auto& [item, context] : {std::pair{from, sourceContext}, std::pair{to, destContext}}) {
            if (auto* file = dynamic_cast<IMivCopyFile*>(item.get()))
                file->closeContext(context);
        }
        return result;
    }

    // Cancels the running copy from another thread, as the operation's
    // cancel does, and waits until the cancel was delivered: the transfer
    // is still running when it arrives.
    void cancelFromAnotherThread()
    {
        std::async(std::launch::async, [copier = m_copier] { copier->cancel(); }).get();
    }

private:
    std::shared_ptr<MivCopyFileStreamProcessor> m_copier;
};

} // namespace optest
