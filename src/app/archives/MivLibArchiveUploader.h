#pragma once

#include "app/archives/MivSpooledEntryUploader.h"

#include <memory>

class MivLibArchiveRoot;
class MivLibArchiveWriter;

// Writes one file into an archive of the archive library: its bytes go
// into the operation's writer (kept in its copy context, committed when the
// operation closes the context) once the whole source passed, or, outside
// an operation, into a writer of its own committed at once, whose failure
// is this transfer's.
class MivLibArchiveUploader : public MivSpooledEntryUploader
{
public:
    MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root, QString entryName);
    ~MivLibArchiveUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;

protected:
    bool handOver(MivEntrySpool spool, const MivFileDataPtr& source, plat::Error* error) override;
    void releaseWriter() override;

private:
    const std::shared_ptr<MivLibArchiveRoot> m_root;
    const QString m_entryName;
    std::shared_ptr<MivLibArchiveWriter> m_writer;
    bool m_ownWriter = false;
};
