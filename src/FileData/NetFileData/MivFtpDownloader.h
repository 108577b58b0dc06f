#pragma once

#include "FileData/NetFileData/MivFtpTransferLoader.h"

// Reads one file from an FTP server for the copy engine: one RETR (TYPE I)
// on the loader queue, whose write callback puts each chunk libcurl received
// into the ring the pump takes its chunks from.
class MivFtpDownloader : public MivFtpTransferLoader
{
public:
    // The largest chunk the pump asks for.
    static constexpr qint64 kBufferSize = 32768;

    // urlPath: the item's URL as prepared for libcurl.
    static std::shared_ptr<MivFtpDownloader> create(const std::shared_ptr<MivFtpFileData>& item, QByteArray urlPath);

    qint64 bufferSize() override { return kBufferSize; }
    // Waits for the next chunk and copies it to the start of the buffer
    // (offset unused); 0 at the end of the file, -1 when the transfer failed
    // or was cancelled.
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    // Nothing yet: only an empty answer before the transfer ended.
    bool checkResult(qint64 result) override;
    // Stops the transfer (libcurl ends with a write error) and returns once
    // the perform has ended.
    void close() override;

    // libcurl's write callback; the user data is the downloader.
    static size_t DownloadCallback(char* data, size_t size, size_t count, void* downloader);

protected:
    void runAsync() override;

private:
    using MivFtpTransferLoader::MivFtpTransferLoader;
};
