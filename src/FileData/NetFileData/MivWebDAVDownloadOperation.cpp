/*
 * Fetches one WebDAV file with a GET and pushes the body into a download loader. The factory takes
 * the connection and URL from the item, the loader is set afterwards, and doOperation() builds the
 * sink and the request before the base class carries on. The loader is held weakly throughout, so
 * a running transfer does not keep it alive.
 */
#include "FileData/NetFileData/MivWebDAVDownloadOperation.h"

#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/WebDAV/DavGetRequest.h"
#include "FileData/Transfer/MivOperationDownloader.h"

#include <QCoreApplication>

std::shared_ptr<MivWebDAVDownloadOperation> MivWebDAVDownloadOperation::create(
    const std::shared_ptr<MivWebDAVFileData>& item)
{
    const MivWebDAVConnectionPtr connection = item ? item->con() : nullptr;
    const QUrl url = item ? item->fileURL() : QUrl();
    if (!connection || !url.isValid() || url.isEmpty())
        return nullptr;
    return std::make_shared<MivWebDAVDownloadOperation>(connection, url);
}

MivWebDAVDownloadOperation::MivWebDAVDownloadOperation(MivWebDAVConnectionPtr connection, QUrl fileURL)
    : DavOperationBase(std::move(connection))
    , m_fileURL(std::move(fileURL))
{
}

std::weak_ptr<IMivDownloaderProtocol> MivWebDAVDownloadOperation::loader() const
{
    plat::MutexLock lock(m_loaderMutex);
    return m_loader;
}

void MivWebDAVDownloadOperation::setLoader(const std::weak_ptr<IMivDownloaderProtocol>& loader)
{
    plat::MutexLock lock(m_loaderMutex);
    m_loader = loader;
}

bool MivWebDAVDownloadOperation::doStartOperation()
{
    if (DavOperationBase::doStartOperation())
        return true;
    setError(plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), -100,
                         QCoreApplication::translate("MivWebDAVFileData", "WebDAV host is not connected")));
    return false;
}

void MivWebDAVDownloadOperation::doOperation()
{
    const auto session = connection()->session();
    const std::weak_ptr<IMivDownloaderProtocol> target = loader();
    // Our own loaders take the bytes as they are, without a copy per chunk,
    // and say when the copy no longer wants them.
    plat::HttpBodySink sink;
    if (const auto own = std::dynamic_pointer_cast<MivOperationDownloader>(target.lock())) {
        const std::weak_ptr<MivOperationDownloader> weak = own;
        // The sink locks the loader for each chunk. Once the loader is gone, or putData() refuses
        // the bytes, it answers false, which tells the request to stop.
        sink = [weak](const char* data, qint64 length) {
            const auto receiver = weak.lock();
            return receiver && receiver->putData(data, length);
        };
    } else {
        // Other loaders get their own copy of each chunk, since data belongs to the caller. This
        // sink answers true even when the loader is gone, so it never ends the transfer itself.
        sink = [target](const char* data, qint64 length) {
            if (const auto receiver = target.lock())
                receiver->handleDataChunk(QByteArray(data, qsizetype(length)));
            return true;
        };
    }
    // Kept percent-encoded, as the request line needs it. A URL with a host alone has an empty
    // path and asks for "/".
    const QString path = m_fileURL.path(QUrl::FullyEncoded);
    const std::weak_ptr<IDavRequestDelegate> self = std::static_pointer_cast<DavOperationBase>(shared_from_this());
    setRequest(
        std::make_shared<DavGetRequest>(path.isEmpty() ? QStringLiteral("/") : path, session, self, std::move(sink)));
    DavOperationBase::doOperation();
}
