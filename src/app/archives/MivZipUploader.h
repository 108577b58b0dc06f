#pragma once

#include "app/archives/MivSpooledEntryUploader.h"

#include <memory>

class MivZipRoot;
class MivZipWriter;

// Writes one file into a zip archive for the copy engine. libzip pulls an
// entry's bytes when the archive is written, long after the engine pushed
// them: the spool holds them meanwhile. Once the whole source passed the
// entry goes to the writer, replacing an entry of its name there; a failed
// or cancelled copy hands nothing over, so an entry it would have replaced
// stays as it was.
//
// The writer is the operation's, from the copy context, committed when the
// operation closes its context; without a context the entry is committed
// at once and a failure is this transfer's.
class MivZipUploader : public MivSpooledEntryUploader
{
public:
    MivZipUploader(MivFileDataPtr data, std::shared_ptr<MivZipRoot> root, QString entryName, QByteArray replaces);
    ~MivZipUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;

protected:
    bool handOver(MivEntrySpool spool, const MivFileDataPtr& source, plat::Error* error) override;
    void releaseWriter() override;

private:
    const std::shared_ptr<MivZipRoot> m_root;
    const QString m_entryName;
    const QByteArray m_replaces;
    std::shared_ptr<MivZipWriter> m_writer;
    bool m_ownWriter = false;
};
