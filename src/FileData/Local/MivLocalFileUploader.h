#pragma once

#include "FileData/Transfer/IMivStreamHandlerDelegateCancel.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateDescriptor.h"
#include "FileData/Transfer/MivFileLoader.h"
#include "platform/Mutex.h"

#include <atomic>
#include <memory>

class MivOpenFolder;

namespace plat {
class ReplacingFile;
}

// Writes the bytes of a copy into a local file. They go to a temporary file
// beside the target, which takes the target's place only when the source
// side finished successfully: a copy that fails or is cancelled half-way
// leaves an existing target untouched and no temporary file behind. A
// target that is a link is replaced by the file, as a local copy replaces
// it: what the link leads to is never written (a destination's link may
// lead anywhere).
// From a local file the kernel copies the bytes (copyFromDescriptor), holes
// of a sparse source kept.
class MivLocalFileUploader : public MivFileLoader,
                           public IMivStreamHandlerDelegateCancel,
                           public IMivStreamHandlerDelegateDescriptor
{
public:
    explicit MivLocalFileUploader(MivFileDataPtr data);
    ~MivLocalFileUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    void close() override;
    void processCancelOperation() override;
    bool takesDescriptor() const override;
    bool copyFromDescriptor(int fd, const Progress& progress) override;
    IMivStreamHandlerDelegateDescriptor* descriptorPart() override { return this; }

private:
    // At the first chunk: a copy of a sparse local file keeps its holes, as
    // the zeros it reads there become holes again.
    void keepHolesOfSparseSource() MIV_REQUIRES(m_mutex);

    mutable plat::Mutex m_mutex;
    // The folder the file is written in, open while the file needs it
    // (declared first: it outlives the file).
    std::shared_ptr<MivOpenFolder> m_folder MIV_GUARDED_BY(m_mutex);
    std::unique_ptr<plat::ReplacingFile> _stream MIV_GUARDED_BY(m_mutex);
    // Bytes were given to the file, in chunks or by the kernel.
    bool m_started MIV_GUARDED_BY(m_mutex) = false;
    // Set by close: a copy that holds the file meanwhile drops what it
    // wrote, and stops at its next report.
    std::atomic<bool> m_closed{false};
};
