#pragma once

#include "FileData/Transfer/MivFileLoader.h"

#include <memory>

class MivLibArchiveEntry;
class MivLibArchiveSharedReader;

// Reads one entry of an archive out for the copy engine, through the
// operation's reader (MivLibArchiveSharedReader), found again by its place
// and stored name, so an archive changed since it was listed gives an
// error rather than another entry's bytes. A count that differs from the
// recorded length either way, a corrupt or an encrypted entry end in a
// negative count with the error set, never in a short file reported as
// copied.
class MivLibArchiveDownloader : public MivFileLoader
{
public:
    MivLibArchiveDownloader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveEntry> entry, QString archivePath);
    ~MivLibArchiveDownloader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void close() override;

private:
    qint64 fail(const plat::Error& error);

    const std::shared_ptr<MivLibArchiveEntry> m_entry;
    const QString m_archivePath;
    std::shared_ptr<MivLibArchiveSharedReader> m_reader;
    qint64 m_read = 0;
    bool m_finished = false;
};
