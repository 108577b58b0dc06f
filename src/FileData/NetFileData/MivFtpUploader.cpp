#include "FileData/NetFileData/MivFtpUploader.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpLeftovers.h"
#include "FileData/Transfer/ReplaceByRename.h"
#include "platform/Log.h"
#include "platform/OwnedTemporary.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFtpUploader", text); }

// The folder of the URL's item in its folder form (a trailing "/"), every
// escape of the path kept as it is.
QUrl folderOf(const QUrl& url)
{
    QString path = url.path(QUrl::FullyEncoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    QUrl folder(url);
    folder.setPath(path.isEmpty() ? QStringLiteral("/") : path, QUrl::TolerantMode);
    return folder;
}

// The URL's last segment as the server names it: escapes read as UTF-8, else
// as bytes of the server's encoding, as prepareURL reads a path.
QString lastSegmentOf(const QUrl& url, quint64 encoding)
{
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QByteArray raw = QByteArray::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLatin1());
    QString name = plat::TextEncoding::decode(raw, plat::TextEncoding::kUTF8);
    if (name.isNull())
        name = plat::TextEncoding::decode(raw, encoding);
    return name;
}

} // namespace

std::shared_ptr<MivFtpUploader> MivFtpUploader::create(const std::shared_ptr<MivFtpFileData>& item)
{
    const QUrl url = item->fileURL();
    const QUrl folder = folderOf(url);
    const QString name = lastSegmentOf(url, item->encoding());
    // The name records this process: should the upload be cut and the
    // program end before it could remove it, a later listing knows it for
    // one nobody writes any more.
    const QString temporary = plat::OwnedTemporary::freshName();
    // A target the server's encoding cannot name could never take the
    // temporary's place: refused at open, before anything is sent.
    QByteArray urlPath;
    if (!name.isEmpty() && !item->prepareURL(url).isNull())
        urlPath = item->prepareURL(UrlParameters::suburlForURL(folder, temporary));
    return std::shared_ptr<MivFtpUploader>(new MivFtpUploader(item, std::move(urlPath), folder, name, temporary));
}

MivFtpUploader::MivFtpUploader(const std::shared_ptr<MivFtpFileData>& item, QByteArray urlPath, QUrl folderURL,
                               QString targetName, QString temporaryName)
    : MivFtpTransferLoader(item, std::move(urlPath), true)
    , m_folderURL(std::move(folderURL))
    , m_targetName(std::move(targetName))
    , m_temporaryName(std::move(temporaryName))
{
}

void MivFtpUploader::runAsync()
{
    const MivFtpConnectionPtr connection = conn();
    // The rename or the clean-up follows the upload on the same connection,
    // with no other request between them.
    plat::RecursiveMutexLock guard(connection->lock());
    item()->removeLeftoversIn(connection, m_folderURL);
    MIV_LOG_INFO(QStringLiteral("Uploading on connection: %1").arg(item()->description()));
    // The size libcurl checks the upload against: a local source is looked
    // at again, as it may have changed since it was listed.
    qint64 size = -1;
    if (const MivFileDataPtr source = target()) {
        if (source->isLocalFile())
            source->refresh();
        size = source->size();
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool ran = false;
    const CURLcode code = performTransfer(
        [this, size](CURL* handle) {
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &MivFtpUploader::UploadCallback);
            curl_easy_setopt(handle, CURLOPT_READDATA, this);
            curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
            // libcurl takes from the ring and sends in steps of half a ring.
            curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, long(MivTransferRing::kCapacity / 2));
            if (size >= 0)
                curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        },
        errorBuffer, &ran);
    MIV_LOG_INFO(QStringLiteral("Uploading on connection: %1 - result: %2").arg(item()->description()).arg(int(code)));
    const bool uploaded = ran && code == CURLE_OK;
    // A cancel that came after the pump had handed over every byte did not
    // stop this upload: whatever failed is the reason.
    if (!uploaded && !(stoppedByUs() && !m_ring.puttingFinished())) {
        const plat::Error failure = performError(ran, code, errorBuffer);
        MIV_LOG_ERROR(QStringLiteral("FTP upload error: %1").arg(failure.description()));
        setError(failure);
    }
    // A pump still putting learns that the upload ended, and finds the error.
    m_ring.finishTaking();
    const bool complete = m_ring.waitUntilPuttingEnds();
    if (uploaded && complete) {
        plat::Error failure;
        if (!commit(&failure))
            setError(failure);
        return;
    }
    if (ran)
        removeTemporary();
    // The pump counted on this file: it must learn that it is not there.
    if (complete && !error())
        setError(MivErrorPresenter::makeFileOperationErrorWithCode(
            -1, tr("The upload of \"%1\" stopped before the server had the whole file.").arg(m_targetName)));
}

size_t MivFtpUploader::UploadCallback(char* buffer, size_t size, size_t count, void* uploader)
{
    auto* self = static_cast<MivFtpUploader*>(uploader);
    const qint64 taken = self->m_ring.take(buffer, qint64(size * count));
    if (taken < 0) {
        MIV_LOG_INFO(QStringLiteral("------- UPLOAD ABORT -------"));
        return CURL_READFUNC_ABORT;
    }
    return size_t(taken);
}

qint64 MivFtpUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    const qint64 taken = m_ring.put(buffer + offset, length - offset);
    // libcurl may end an upload once it has the announced size: bytes
    // beyond it are a source that grew, not a copy to keep.
    if (taken < 0 && !stoppedByUs() && !error())
        setError(MivErrorPresenter::makeFileOperationErrorWithCode(
            -1, tr("The upload of \"%1\" ended before the source did.").arg(m_targetName)));
    return taken;
}

void MivFtpUploader::processFinishWithSource(const MivFileDataPtr&, bool result)
{
    if (result)
        m_ring.finishPutting();
    else
        m_ring.stop(MivTransferRing::StopReason::Abandoned);
    m_ring.waitForWorker();
}

void MivFtpUploader::close()
{
    MIV_LOG_DEBUG(QStringLiteral("Closing FTP uploader ..."));
    m_ring.stop(MivTransferRing::StopReason::Abandoned);
    m_ring.waitForWorker();
    MIV_LOG_DEBUG(QStringLiteral("Closing FTP uploader ... done"));
}

bool MivFtpUploader::commit(plat::Error* error)
{
    // Some servers do not rename over a file: the shared steps put the old
    // one aside first, and a server that renames nothing keeps it where it is.
    ReplaceByRename replace;
    replace.rename = [this](const QString& from, const QString& to, plat::Error* failure) {
        return renameOnServer(from, to, failure);
    };
    replace.remove = [this](const QString& name) { return removeOnServer(name); };
    return replace.commit(m_temporaryName, m_targetName, plat::OwnedTemporary::freshName(), error);
}

bool MivFtpUploader::renameOnServer(const QString& from, const QString& to, plat::Error* error)
{
    plat::Error refused;
    curl_slist* commands = item()->prepareCommand(QStringLiteral("RNFR"), from, nullptr, &refused);
    if (!refused)
        commands = item()->prepareCommand(QStringLiteral("RNTO"), to, commands, &refused);
    if (refused) {
        curl_slist_free_all(commands);
        plat::Error::assign(error, refused);
        return false;
    }
    return item()->quote(commands, conn(), m_folderURL, error);
}

bool MivFtpUploader::removeOnServer(const QString& name)
{
    plat::Error refused;
    curl_slist* commands = item()->prepareCommand(QStringLiteral("DELE"), name, nullptr, &refused);
    if (refused) {
        curl_slist_free_all(commands);
        return false;
    }
    return item()->quote(commands, conn(), m_folderURL, nullptr);
}

void MivFtpUploader::removeTemporary()
{
    // A connection that is gone (a cut cable, a server that died) is made
    // anew for this; a server out of reach gets the temporary removed at the
    // next operation in its folder.
    if (!item()->removeLeftover(conn(), m_folderURL, m_temporaryName))
        MivFtpLeftovers::instance().add(m_folderURL, m_temporaryName);
}
