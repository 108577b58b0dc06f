#pragma once

#include "FileData/Transfer/IMivDownloadOperation.h"
#include "app/dropbox/MivDropboxV2Operation.h"

#include <atomic>

// Downloads a file's content to the loader. The chunks go to the loader as
// they arrive, so memory holds one chunk, not the file; the metadata is the
// Dropbox-API-Result entry, and the client checks that exactly its size
// arrived.
class MivDropboxDownloadOperation : public MivDropboxV2Operation, public IMivDownloadOperation
{
public:
    using MivDropboxV2Operation::MivDropboxV2Operation;

    std::weak_ptr<IMivDownloaderProtocol> loader() const override;
    void setLoader(const std::weak_ptr<IMivDownloaderProtocol>& loader) override;
    // Bytes handed to the loader so far.
    qint64 received() const { return m_received.load(); }

protected:
    MivDropboxReply send(MivDropboxClient& client, const std::shared_ptr<plat::HttpCancellation>& task) override;
    bool store(const MivDropboxReply& reply) override;
    QString failureLogLine() const override;

private:
    mutable plat::Mutex m_loaderMutex;
    std::weak_ptr<IMivDownloaderProtocol> m_loader MIV_GUARDED_BY(m_loaderMutex);
    std::atomic<qint64> m_received{0};
};
