#pragma once

#include "FileData/Transfer/MivFileLoader.h"
#include "app/archives/MivEntrySpool.h"

#include <memory>

class MivLibArchiveRoot;
class MivLibArchiveWriter;

// Writes one file into an archive for the copy engine. The archive is a
// stream the writer cannot take an entry back from, so the bytes wait in a
// spool and the entry goes to the writer only when the pump reports that
// the whole source passed unchanged: a source that ends short, changes
// while it is read or is cancelled leaves no entry (its bytes so far would
// have stayed in the archive as an entry of the wrong bytes).
//
// The writer is the operation's, from the copy context, committed when the
// operation closes its context; without a context the entry is committed
// at once and a failure is this transfer's.
class MivLibArchiveUploader : public MivFileLoader
{
public:
    MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root, QString entryName);
    ~MivLibArchiveUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    void close() override;

private:
    const std::shared_ptr<MivLibArchiveRoot> m_root;
    const QString m_entryName;
    std::shared_ptr<MivLibArchiveWriter> m_writer;
    bool m_ownWriter = false;
    MivEntrySpool m_spool;
    bool m_settled = false;
};
