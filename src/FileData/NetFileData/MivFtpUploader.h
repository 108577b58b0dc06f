#pragma once

#include "FileData/NetFileData/MivFtpTransferLoader.h"
#include "FileData/Transfer/ReplaceByRename.h"

#include <QString>
#include <QUrl>

// Writes one file to an FTP server for the copy engine: one STOR (TYPE I) on
// the loader queue, whose read callback takes what the pump put into the ring.
//
// The bytes go to a hidden temporary name in the target's folder that
// records this process (plat::OwnedTemporary). Only when the pump reports
// that the whole source passed does the temporary take the target's name
// (RNFR/RNTO, through ReplaceByRename); a failed, cut or cancelled upload
// removes the temporary (over a new connection when the old one is gone, or
// at the next operation in the folder when the server is out of reach:
// MivFtpLeftovers) and leaves an existing target as it was.
class MivFtpUploader : public MivFtpTransferLoader
{
public:
    static constexpr const char* kTemporaryPrefix = ReplaceByRename::kTemporaryPrefix;

    static std::shared_ptr<MivFtpUploader> create(const std::shared_ptr<MivFtpFileData>& item);

    // No chunk size of its own: libcurl takes each chunk in its own pieces.
    qint64 bufferSize() override { return -1; }
    // Puts the bytes from offset up to length into the ring, waiting while it
    // is full; answers how many went in, -1 once the upload has ended or was
    // stopped (fillLastError then gives the reason).
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    bool checkResult(qint64) override { return false; }
    // Success ends the data: libcurl completes the file and the temporary
    // takes the target's place. Failure aborts the upload and removes the
    // temporary. Returns when the server has settled either way.
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    // Without a successful finish, the upload is abandoned as on failure.
    void close() override;

    const QString& temporaryName() const { return m_temporaryName; }

    // libcurl's read callback; the user data is the uploader.
    static size_t UploadCallback(char* buffer, size_t size, size_t count, void* uploader);

protected:
    void runAsync() override;

private:
    MivFtpUploader(const std::shared_ptr<MivFtpFileData>& item, QByteArray urlPath, QUrl folderURL, QString targetName,
                   QString temporaryName);

    // The temporary takes the target's name; on failure *error says why and
    // no complete file is lost.
    bool commit(plat::Error* error);
    bool renameOnServer(const QString& from, const QString& to, plat::Error* error);
    bool removeOnServer(const QString& name);
    void removeTemporary();

    const QUrl m_folderURL;
    const QString m_targetName;
    const QString m_temporaryName;
};
