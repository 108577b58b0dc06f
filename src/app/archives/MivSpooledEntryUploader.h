#pragma once

#include "FileData/Transfer/IMivStreamHandlerDelegateDescriptor.h"
#include "FileData/Transfer/MivFileLoader.h"
#include "app/archives/MivEntrySpool.h"

// Writes one file into an archive for the copy engine. The engine pushes
// the bytes before it knows whether the copy is sound, and an archive is
// written as a stream that cannot take an entry back, so they wait in a
// spool; only when the pump reports that the whole source passed unchanged
// are they handed to the archive's writer. A source that ends short,
// changes while it is read or is cancelled hands nothing over, and so does
// a transfer that never finished.
//
// From a local file the bytes are read straight into the spool
// (copyFromDescriptor): a small file costs one read into memory made once
// for it, where the stream pair passed it through a buffer of each side's
// and the spool grew as the chunks came, each a block of fresh pages.
class MivSpooledEntryUploader : public MivFileLoader, public IMivStreamHandlerDelegateDescriptor
{
public:
    using MivFileLoader::MivFileLoader;

    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) final;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) final;
    void close() final;

    IMivStreamHandlerDelegateDescriptor* descriptorPart() final { return this; }
    bool takesDescriptor() const final;
    bool copyFromDescriptor(int fd, const Progress& progress) final;

protected:
    // Called by open once the writer is there: bytes are taken from now on.
    void startSpooling();
    // The whole of source passed: its bytes go to the writer. False with
    // the error.
    virtual bool handOver(MivEntrySpool spool, const MivFileDataPtr& source, plat::Error* error) = 0;
    // The transfer is over: the writer is let go.
    virtual void releaseWriter() = 0;

private:
    MivEntrySpool m_spool;
    bool m_spooling = false;
};
