#pragma once

#include "FileData/Transfer/IMivDownloaderProtocol.h"
#include "FileData/Transfer/MivOperationLoader.h"
#include "FileData/Transfer/MivTransferRing.h"

// Hands what a download request receives to the pump through a ring: the
// request's thread waits while the ring is full (so a fast server is held
// back instead of filling memory), the pump while it is empty.
class MivOperationDownloader : public MivOperationLoader, public IMivDownloaderProtocol
{
public:
    explicit MivOperationDownloader(MivFileDataPtr data, quint64 bufferSize = 0);

    void close() override;
    bool fillLastError(plat::Error* error) override;
    bool checkResult(qint64 result) override;
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void handleDataChunk(const QByteArray& data) override;

    // From the request's thread: puts every byte in, waiting for room; false
    // once the pump takes no more (it gave up or closed), so the request
    // can stop.
    bool putData(const char* data, qint64 length);

    // Wakes a pump step that waits for data.
    void flush();

protected:
    void runAsync() override;

private:
    MivTransferRing m_ring;
};
