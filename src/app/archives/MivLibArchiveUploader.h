#pragma once

#include "FileData/Transfer/MivFileLoader.h"

#include <memory>

class MivLibArchiveRoot;
class MivLibArchiveWriter;

// Writes one entry into an archive for the copy engine: the entry goes into
// the operation's writer (kept in its copy context, committed when the
// operation closes the context), or, outside an operation, into a writer of
// its own that is committed when the entry is complete. The entry's size is
// the source's; a source that gives more or fewer bytes fails the entry.
class MivLibArchiveUploader : public MivFileLoader
{
public:
    MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root, QString entryName);
    ~MivLibArchiveUploader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void close() override;

private:
    qint64 fail(const plat::Error& error);

    const std::shared_ptr<MivLibArchiveRoot> m_root;
    const QString m_entryName;
    std::shared_ptr<MivLibArchiveWriter> m_writer;
    bool m_ownWriter = false;
    bool m_failed = false;
};
