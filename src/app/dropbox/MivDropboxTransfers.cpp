// The request operations that carry a file's content.
#include "app/dropbox/MivDropboxDownloadOperation.h"
#include "app/dropbox/MivDropboxUploadOperation.h"

#include "FileData/Transfer/IMivDownloaderProtocol.h"
#include "FileData/Transfer/IMivUploaderProtocol.h"
#include "FileData/Transfer/IOperationProgressProvider.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "platform/InputStream.h"

#include <QCoreApplication>

#include <limits>

namespace {

QString progressMessage()
{
    return QCoreApplication::translate("MivDropboxDownloadOperation", "Downloading file from dropbox ...");
}

} // namespace

// --- download -----------------------------------------------------------

std::weak_ptr<IMivDownloaderProtocol> MivDropboxDownloadOperation::loader() const
{
    plat::MutexLock lock(m_loaderMutex);
    return m_loader;
}

void MivDropboxDownloadOperation::setLoader(const std::weak_ptr<IMivDownloaderProtocol>& loader)
{
    plat::MutexLock lock(m_loaderMutex);
    m_loader = loader;
}

MivDropboxReply MivDropboxDownloadOperation::send(MivDropboxClient& client,
                                                  const std::shared_ptr<plat::HttpCancellation>& task)
{
    // The weak loader is locked once and the sink keeps the strong reference, so the loader stays
    // alive for the whole transfer even if its owner lets go.
    const auto receiver = loader().lock();
    const auto progress = receiver ? receiver->progressProvider() : nullptr;
    // The loader takes each chunk as it comes (it may block: that holds the
    // server back), so no more than a chunk is held here.
    const plat::HttpBodySink sink = [this, receiver, progress](const char* data, qint64 length) {
        // With no loader there is nowhere to put the content, so the sink refuses the chunk by
        // returning false.
        if (!receiver)
            return false;
        // This QByteArray constructor copies the bytes, so the loader may keep the chunk after the
        // transfer's buffer is reused.
        receiver->handleDataChunk(QByteArray(data, qsizetype(length)));
        // fetch_add returns the value before the addition, so the length is added again: with 4096
        // bytes received and a chunk of 1024, done is 5120.
        const qint64 done = m_received.fetch_add(length) + length;
        // The total is passed as an empty QVariant, since the entry's size is first read in store.
        if (progress)
            progress->progress(done, QVariant(), 0, progressMessage());
        return true;
    };
    return client.download(path(), sink, task);
}

bool MivDropboxDownloadOperation::store(const MivDropboxReply& reply)
{
    // The content has already gone to the sink; what is parsed here is the entry's metadata. If it
    // cannot be read, the operation fails although the loader has received its chunks.
    setMetadata(MivDropboxReplyReader::metadata(reply.result));
    const auto entry = metadata();
    if (!entry)
        return false;
    // A last report with done equal to the total, such as 5120 of 5120, now that the size is
    // known. A loader that is gone by now only skips the report; the download still succeeds.
    if (const auto receiver = loader().lock()) {
        if (const auto progress = receiver->progressProvider())
            progress->progress(entry->size, entry->size, 0, progressMessage());
    }
    return true;
}

QString MivDropboxDownloadOperation::failureLogLine() const
{
    return QStringLiteral("downloading entry error - path: %1").arg(path());
}

// --- upload -------------------------------------------------------------

std::weak_ptr<IMivUploaderProtocol> MivDropboxUploadOperation::loader() const
{
    // One mutex guards all the upload's fields. Each getter returns a copy, so no lock is held
    // while the caller uses the value, but two getters in a row may see the fields from before and
    // after a set.
    plat::MutexLock lock(m_fieldsMutex);
    return m_loader;
}

void MivDropboxUploadOperation::setLoader(const std::weak_ptr<IMivUploaderProtocol>& loader)
{
    plat::MutexLock lock(m_fieldsMutex);
    m_loader = loader;
}

QString MivDropboxUploadOperation::fileName() const
{
    plat::MutexLock lock(m_fieldsMutex);
    return m_fileName;
}

void MivDropboxUploadOperation::setFileName(const QString& fileName)
{
    plat::MutexLock lock(m_fieldsMutex);
    m_fileName = fileName;
}

std::shared_ptr<plat::InputStream> MivDropboxUploadOperation::inputStream() const
{
    plat::MutexLock lock(m_fieldsMutex);
    return m_inputStream;
}

void MivDropboxUploadOperation::setInputStream(const std::shared_ptr<plat::InputStream>& inputStream)
{
    plat::MutexLock lock(m_fieldsMutex);
    m_inputStream = inputStream;
}

quint64 MivDropboxUploadOperation::length() const
{
    plat::MutexLock lock(m_fieldsMutex);
    return m_length;
}

void MivDropboxUploadOperation::setLength(quint64 length)
{
    plat::MutexLock lock(m_fieldsMutex);
    m_length = length;
}

bool MivDropboxUploadOperation::overwrite() const
{
    plat::MutexLock lock(m_fieldsMutex);
    return m_overwrite;
}

void MivDropboxUploadOperation::setOverwrite(bool overwrite)
{
    plat::MutexLock lock(m_fieldsMutex);
    m_overwrite = overwrite;
}

void MivDropboxUploadOperation::doOperation()
{
    // Opened on the operation's own thread, whose event loop turns while the
    // request reads the stream on a worker.
    if (const auto stream = inputStream(); stream && stream->streamStatus() == plat::StreamStatus::NotOpen)
        stream->open();
    // The base runs after the stream is opened, as it is the base's work that leads to send and
    // its reads. A stream that is already open, or has moved past that state, is not opened again.
    MivDropboxV2Operation::doOperation();
}

MivDropboxReply MivDropboxUploadOperation::send(MivDropboxClient& client,
                                                const std::shared_ptr<plat::HttpCancellation>& task)
{
    const auto stream = inputStream();
    // The source captures the shared pointer by value, so the stream outlives a later
    // setInputStream while the request reads it. Without a stream it delivers 0 bytes.
    const plat::HttpBodySource source = [stream](char* buffer, qint64 maxLength) -> qint64 {
        if (!stream)
            return 0;
        return stream->read(buffer, maxLength);
    };
    const quint64 size = length();
    // The client takes a signed length. The largest that fits is 9223372036854775807; one more
    // would turn negative in the cast, so any such value is replaced by a plain -1.
    if (size > quint64(std::numeric_limits<qint64>::max()))
        return client.upload(path(), overwrite(), source, -1, task);
    return client.upload(path(), overwrite(), source, qint64(size), task);
}

bool MivDropboxUploadOperation::store(const MivDropboxReply& reply)
{
    // The upload answers with the bare entry, so the wrapped flag is off.
    setMetadata(MivDropboxReplyReader::metadata(reply.result));
    return metadata().has_value();
}

void MivDropboxUploadOperation::mapRouteError(const MivDropboxFailure& failure)
{
    // The path's own errors come under "path" here, including the conflict when overwrite is false
    // and the file exists.
    mapRouteErrorBy(failure, {{"path", true, false}});
}

QString MivDropboxUploadOperation::failureLogLine() const
{
    return QStringLiteral("uploading entry error - path: %1").arg(path());
}
