#pragma once

#include "FileData/Transfer/MivFileLoader.h"

#include <memory>

class MivZipEntry;
class MivZipSharedReader;
struct zip_file;

// Reads one entry of a zip archive out for the copy engine, through the
// archive's reader shared by the operation (MivZipSharedReader). The entry is
// found again by its index and stored name, so an archive changed since it
// was listed gives an error rather than another entry's bytes. libzip
// checks the CRC at the end; the count is checked against the recorded
// size both ways, so a truncated, corrupt or encrypted entry, or one that
// inflates past its size, ends in a negative count with the error set, and
// never in a short file reported as copied.
class MivZipDownloader : public MivFileLoader
{
public:
    // An encrypted entry is read with the password (the archive's, once
    // the user gave it). For a link of the archive, entry is the file the
    // entry tree resolves it to (null when none) and link its name.
    MivZipDownloader(MivFileDataPtr data, std::shared_ptr<MivZipEntry> entry, QString archivePath,
                     QString password = QString(), QString link = QString());
    ~MivZipDownloader() override;

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void close() override;

private:
    qint64 fail(const plat::Error& error);

    const std::shared_ptr<MivZipEntry> m_entry;
    const QString m_archivePath;
    const QString m_password;
    const QString m_link;
    std::shared_ptr<MivZipSharedReader> m_shared;
    zip_file* m_file = nullptr;
    qint64 m_read = 0;
};
