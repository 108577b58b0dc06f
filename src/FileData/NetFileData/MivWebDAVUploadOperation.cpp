/*
 * Sends one file to a WebDAV server as a PUT whose body is pulled from an input stream while the
 * copy is still filling it. The loader, stream and length must be set before the operation runs,
 * since doOperation() reads them once and builds the request from them. While the body is sent,
 * the source lambda counts the bytes and asks the loader whether the copy came to its end. If it
 * refuses the body, it stores a reason in m_bodyError, which requestDidFail() then reports in
 * place of the HTTP error. The mutex guards the fields that the operation's caller and the
 * request's thread share.
 */
#include "FileData/NetFileData/MivWebDAVUploadOperation.h"

#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/WebDAV/DavPutRequest.h"
#include "FileData/Transfer/MivOperationUploader.h"
#include "platform/HttpErrors.h"
#include "platform/InputStream.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivWebDAVFileData", text); }

} // namespace

std::shared_ptr<MivWebDAVUploadOperation> MivWebDAVUploadOperation::create(
    const std::shared_ptr<MivWebDAVFileData>& item)
{
    // A null item ends in the same null result as an item without a connection, so callers need
    // not check first.
    const MivWebDAVConnectionPtr connection = item ? item->con() : nullptr;
    const QUrl url = item ? item->fileURL() : QUrl();
    if (!connection || !url.isValid() || url.isEmpty())
        return nullptr;
    return std::make_shared<MivWebDAVUploadOperation>(connection, url);
}

MivWebDAVUploadOperation::MivWebDAVUploadOperation(MivWebDAVConnectionPtr connection, QUrl fileURL)
    : DavOperationBase(std::move(connection))
    , m_fileURL(std::move(fileURL))
{
}

std::weak_ptr<IMivUploaderProtocol> MivWebDAVUploadOperation::loader() const
{
    plat::MutexLock lock(m_fieldMutex);
    return m_loader;
}

void MivWebDAVUploadOperation::setLoader(const std::weak_ptr<IMivUploaderProtocol>& loader)
{
    plat::MutexLock lock(m_fieldMutex);
    m_loader = loader;
}

QString MivWebDAVUploadOperation::fileName() const
{
    plat::MutexLock lock(m_fieldMutex);
    return m_fileName;
}

void MivWebDAVUploadOperation::setFileName(const QString& fileName)
{
    plat::MutexLock lock(m_fieldMutex);
    m_fileName = fileName;
}

std::shared_ptr<plat::InputStream> MivWebDAVUploadOperation::inputStream() const
{
    plat::MutexLock lock(m_fieldMutex);
    return m_inputStream;
}

void MivWebDAVUploadOperation::setInputStream(const std::shared_ptr<plat::InputStream>& inputStream)
{
    plat::MutexLock lock(m_fieldMutex);
    m_inputStream = inputStream;
}

bool MivWebDAVUploadOperation::sourceCompleted() const
{
    // loader() has released the mutex before the uploader is asked, so no lock is held during the
    // call. A loader that is gone, or of another type, counts as a copy that did not finish.
    const auto uploader = std::dynamic_pointer_cast<MivOperationUploader>(loader().lock());
    return uploader && uploader->sourceCompleted();
}

void MivWebDAVUploadOperation::requestDidFail(DavRequest& request, const plat::Error& error)
{
    // Where the body was refused on our side, say why instead of the HTTP
    // client's "could not be read".
    plat::Error bodyError;
    {
        // The error is copied out so that the base class runs without the mutex.
        plat::MutexLock lock(m_fieldMutex);
        bodyError = m_bodyError;
    }
    DavOperationBase::requestDidFail(request, bodyError ? bodyError : error);
}

void MivWebDAVUploadOperation::setBodyError(const plat::Error& error)
{
    plat::MutexLock lock(m_fieldMutex);
    if (!m_bodyError)
        m_bodyError = error;
}

bool MivWebDAVUploadOperation::doStartOperation()
{
    if (DavOperationBase::doStartOperation())
        return true;
    // The base class could not start, so the error is set here and false tells the caller that
    // nothing runs.
    setError(plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), -100, tr("WebDAV host is not connected")));
    return false;
}

void MivWebDAVUploadOperation::doOperation()
{
    const auto session = connection()->session();
    const auto stream = inputStream();
    // A length beyond the signed range turns negative here and is refused below. A length never
    // set is 0 and takes the path of the empty file.
    const auto total = qint64(length());
    if (!stream || total < 0) {
        setError(plat::Error(QStringLiteral("MivFileErrorDomain"), 256, tr("There is nothing to send.")));
        finished();
        return;
    }
    stream->open();
    // The path stays percent-encoded, so a "%2F" inside a name is not turned into a separator.
    QString path = m_fileURL.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    const auto self = std::static_pointer_cast<MivWebDAVUploadOperation>(shared_from_this());
    const std::weak_ptr<IDavRequestDelegate> delegate = self;
    // Built once here because both the empty and the streamed upload may need it.
    const plat::Error longer =
        plat::urlError(plat::UrlErrorCode::kRequestBodyStreamExhausted,
                       tr("The file has more than the %1 bytes it had when the copy began; the file on the server was "
                          "not changed.")
                           .arg(total));
    if (total == 0) {
        // An empty file is a PUT of no body. It goes only once the copy has
        // handed over the whole source, so a copy that fails or finds bytes
        // after all leaves the old file as it was.
        char extra = 0;
        // With an announced size of 0, a single byte read proves that the source has grown. The
        // loader is asked only after the stream has given nothing.
        if (stream->read(&extra, 1) > 0) {
            setError(longer);
            finished();
            return;
        }
        if (!sourceCompleted()) {
            setError(plat::urlError(plat::UrlErrorCode::kCancelled, tr("The copy did not finish.")));
            finished();
            return;
        }
        setRequest(std::make_shared<DavPutRequest>(path, session, delegate));
        DavOperationBase::doOperation();
        return;
    }
    // The lambda holds the operation weakly, as a strong pointer could keep the operation alive
    // through its own request. The stream is held strongly, so it lasts as long as the body
    // source. The count in "sent" lives in the lambda and is never reset, which is why the body
    // can be sent only once.
    const std::weak_ptr<MivWebDAVUploadOperation> weak = self;
    // Runs on the request's thread, pulled by the HTTP client. Any way the
    // body cannot be whole fails the pull, and the server drops what came.
    plat::HttpBodySource source = [stream, total, weak, longer, sent = qint64(0)](char* buffer,
                                                                                  qint64 maxLength) mutable -> qint64 {
        // Never asks for more than was announced: with a total of 10, 8 sent and a buffer of 4096,
        // room is 2.
        const qint64 room = std::min(maxLength, total - sent);
        if (room <= 0)
            return 0;
        const qint64 n = stream->read(buffer, room);
        const auto operation = weak.lock();
        // The total is not reached yet, so an end of the stream is as much a failure as a read
        // error. With 60 of 100 bytes sent, the message names both numbers.
        if (n <= 0) {
            if (operation)
                operation->setBodyError(plat::urlError(
                    plat::UrlErrorCode::kRequestBodyStreamExhausted,
                    tr("The upload stopped after %1 of %2 bytes; the file on the server was not changed.")
                        .arg(sent)
                        .arg(total)));
            return -1;
        }
        sent += n;
        // The final bytes are already in the buffer but count as delivered only when n is
        // returned. Answering -1 instead leaves the body shorter than its Content-Length, so the
        // server cannot take it for whole.
        if (sent == total) {
            // The last bytes go only with the copy's word that there are no
            // more.
            char extra = 0;
            if (stream->read(&extra, 1) > 0) {
                if (operation)
                    operation->setBodyError(longer);
                return -1;
            }
            // An operation that no longer exists cannot vouch for the copy, so the body is refused
            // then too.
            if (!operation || !operation->sourceCompleted()) {
                if (operation)
                    operation->setBodyError(
                        plat::urlError(plat::UrlErrorCode::kCancelled, tr("The copy did not finish.")));
                return -1;
            }
        }
        return n;
    };
    setRequest(std::make_shared<DavPutRequest>(path, session, delegate, std::move(source), total));
    DavOperationBase::doOperation();
}
