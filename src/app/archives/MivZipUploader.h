#pragma once

#include "FileData/Transfer/MivFileLoader.h"
#include "app/archives/MivEntrySpool.h"

#include <memory>

class MivZipRoot;
class MivZipWriter;

// Writes one file into a zip archive for the copy engine. The engine pushes
// the bytes and libzip pulls them when the archive is written, so they
// wait in a spool; only when the pump reports that the whole source passed
// does the entry go to the writer, replacing an entry of its name there.
// A failed or cancelled copy hands nothing over, so an entry it would
// have replaced stays as it was.
//
// The writer is the operation's, from the copy context, committed when the
// operation closes its context; without a context the entry is committed
// at once and a failure is this transfer's.
class MivZipUploader : public MivFileLoader
{
public:
    MivZipUploader(MivFileDataPtr data, std::shared_ptr<MivZipRoot> root, QString entryName, QByteArray replaces);
    ~MivZipUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    void close() override;

private:
    const std::shared_ptr<MivZipRoot> m_root;
    const QString m_entryName;
    const QByteArray m_replaces;
    std::shared_ptr<MivZipWriter> m_writer;
    bool m_ownWriter = false;
    MivEntrySpool m_spool;
    bool m_settled = false;
};
