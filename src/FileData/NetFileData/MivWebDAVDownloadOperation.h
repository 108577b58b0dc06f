#pragma once

#include "FileData/NetFileData/DavOperationBase.h"
#include "FileData/Transfer/IMivDownloadOperation.h"

#include <QUrl>

class MivWebDAVFileData;

// The GET of a WebDAV file for a download loader: the body goes to the
// loader chunk by chunk as it arrives, and the transfer waits while the
// loader holds as much as it takes (a full ring).
class MivWebDAVDownloadOperation : public DavOperationBase, public IMivDownloadOperation
{
public:
    // Null unless the item has a connection and a URL.
    static std::shared_ptr<MivWebDAVDownloadOperation> create(const std::shared_ptr<MivWebDAVFileData>& item);
    MivWebDAVDownloadOperation(MivWebDAVConnectionPtr connection, QUrl fileURL);

    std::weak_ptr<IMivDownloaderProtocol> loader() const override;
    void setLoader(const std::weak_ptr<IMivDownloaderProtocol>& loader) override;
    QUrl fileURL() const { return m_fileURL; }

protected:
    // A connection that lost its session fails the transfer: an empty
    // download must never pass for an empty file.
    bool doStartOperation() override;
    void doOperation() override;

private:
    const QUrl m_fileURL;
    mutable plat::Mutex m_loaderMutex;
    std::weak_ptr<IMivDownloaderProtocol> m_loader MIV_GUARDED_BY(m_loaderMutex);
};
