#pragma once

#include "FileData/Transfer/IMivStreamHandlerDelegateDescriptor.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateSourceState.h"
#include "FileData/Transfer/MivFileLoader.h"

#include <atomic>

#include <sys/stat.h>

// Reads the bytes of a local file for a copy: the target's bytes when the
// item is a symbolic link. A local target takes them from its descriptor,
// so the kernel copies them.
class MivLocalFileDownloader : public MivFileLoader,
                               public IMivStreamHandlerDelegateDescriptor,
                               public IMivStreamHandlerDelegateSourceState
{
public:
    explicit MivLocalFileDownloader(MivFileDataPtr data);
    ~MivLocalFileDownloader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void close() override;
    int sourceDescriptor() const override { return _stream.load(); }
    bool sourceUnchanged() const override;
    IMivStreamHandlerDelegateDescriptor* descriptorPart() override { return this; }

private:
    // The open file's look when it was opened: written before the
    // descriptor is published in _stream, read after loading it.
    struct stat m_opened = {};
    // Read on the copying thread only.
    qint64 m_read = 0;
    bool m_atEnd = false;
    std::atomic<int> _stream{-1};
};
