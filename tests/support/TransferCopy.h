#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QtGlobal>

#include <memory>
#include <mutex>

class IMivStreamHandlerOperationDelegate;
class MivFileInputStreamHandler;
class MivFileOutputStreamHandler;

namespace mivtest {

// The copy engine's use of the pump for two copyable items, each side with a
// context of its own (as an operation keeps them), cancellable from any
// thread while it runs.
class PumpCopy
{
public:
    PumpCopy(MivCopyContextPtr sourceContext, MivCopyContextPtr targetContext);

    // As copyThroughPump.
    bool run(const MivFileDataPtr& source, const MivFileDataPtr& target, quint64 chunkSize,
             plat::Error* error = nullptr,
             const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer = nullptr);
    // Cancels both ends of the running copy, as the copier's cancel does;
    // nothing when none runs.
    void cancel();

    const MivCopyContextPtr& sourceContext() const { return m_sourceContext; }
    const MivCopyContextPtr& targetContext() const { return m_targetContext; }

private:
    const MivCopyContextPtr m_sourceContext;
    const MivCopyContextPtr m_targetContext;
    std::mutex m_mutex;
    std::shared_ptr<MivFileOutputStreamHandler> m_output;
    std::shared_ptr<MivFileInputStreamHandler> m_input;
};

// The copy engine's use of the pump for two copyable items: a pair of twice
// the chunk size, both ends opened through the items, the pump run, the
// target told the outcome. Answers the result; *error gets the pump's error.
bool copyThroughPump(const MivFileDataPtr& source, const MivFileDataPtr& target, quint64 chunkSize,
                     plat::Error* error = nullptr,
                     const std::shared_ptr<IMivStreamHandlerOperationDelegate>& observer = nullptr);

} // namespace mivtest
