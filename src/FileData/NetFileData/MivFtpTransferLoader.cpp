/*
 * Runs one FTP transfer as a single libcurl perform on the loader queue, while the pump's thread
 * trades bytes with it through m_ring. open checks the URL and connection, records the state and
 * queues work, which calls the direction's runAsync; performTransfer and performError are there
 * for it to use. Loaders of one copy context share a connection, so their performs take turns
 * under its lock. A cancel or a closing connection stops the ring, and the error is kept under
 * m_stateMutex for fillLastError.
 */
#include "FileData/NetFileData/MivFtpTransferLoader.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <atomic>
#include <exception>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFtpTransferLoader", text); }

constexpr const char* kHandleKey = "handle";

// Atomic because a perform on the loader queue may read it while another thread sets it; a change
// counts from the next performTransfer.
std::atomic<long> g_stallSeconds{10};

} // namespace

MivFtpConnectionPtr MivFtpTransferLoader::contextConnection(const MivCopyContextPtr& context)
{
    // Two loaders of one context never make two connections.
    static plat::Mutex creation;
    plat::MutexLock lock(creation);
    if (context) {
        const QVariant handle = context->value(QString::fromLatin1(kHandleKey));
        if (handle.canConvert<MivFtpConnectionPtr>()) {
            // An entry that holds a null connection counts as missing and is replaced below.
            if (MivFtpConnectionPtr connection = handle.value<MivFtpConnectionPtr>())
                return connection;
        }
    }
    auto connection = std::make_shared<MivFtpConnection>();
    // Runs before the connection is stored, since closeContext reads the entry without taking the
    // creation mutex.
    connection->doOpenHandle();
    if (context)
        context->setValue(QString::fromLatin1(kHandleKey), QVariant::fromValue(connection));
    return connection;
}

long MivFtpTransferLoader::stallSeconds() { return g_stallSeconds.load(); }
void MivFtpTransferLoader::setStallSeconds(long seconds) { g_stallSeconds.store(seconds); }

MivFtpTransferLoader::MivFtpTransferLoader(const std::shared_ptr<MivFtpFileData>& item, QByteArray urlPath, bool out)
    : MivFileLoader(item, out)
    , m_item(item)
    , m_urlPath(std::move(urlPath))
{
}

MivFtpTransferLoader::~MivFtpTransferLoader() = default;

bool MivFtpTransferLoader::open(quint64 bufferSize, const MivCopyContextPtr& context)
{
    // A null path marks a name that could not be encoded; an empty one that is not null passes.
    // Without an item there is nobody to ask for the error, so it is made here.
    if (!m_item || m_urlPath.isNull()) {
        setError(m_item ? m_item->textCannotBeEncodedError()
                        : MivErrorPresenter::makeFileOperationErrorWithCode(
                              kFtpTextCannotBeEncoded, tr("The name cannot be encoded for the server.")));
        return false;
    }
    const MivFtpConnectionPtr connection = contextConnection(context);
    if (!connection->connected()) {
        setError(performError(false, CURLE_OK, nullptr));
        return false;
    }
    {
        plat::MutexLock lock(m_stateMutex);
        // A loader opens once: a second open answers false, sets no error and leaves the first
        // transfer's connection and buffer size alone.
        if (m_opened)
            return false;
        m_opened = true;
        m_conn = connection;
        m_bufferSize = bufferSize;
    }
    // Told before the work is queued, so that workerEnded cannot reach the ring first.
    m_ring.workerStarting();
    // The queued block's reference keeps the loader alive until work returns, even if the pump
    // drops its own.
    const auto self = std::static_pointer_cast<MivFtpTransferLoader>(shared_from_this());
    MivExec::runAsync([self] { self->work(); }, loaderQueue());
    return true;
}

void MivFtpTransferLoader::work()
{
    const MivFtpConnectionPtr connection = conn();
    // The listener goes before the worker ends, while this loader is alive.
    const quint64 listener = connection->addCloseListener([this] {
        // The pump may wake before the perform ends: the reason is there first.
        if (!m_ring.puttingEnded() && !error())
            setError(closedDuringTransferError());
        // Stops the ring whether or not an error was set above; none is set once putting has ended
        // or when an earlier error is kept.
        m_ring.stop(MivTransferRing::StopReason::ConnectionClosed);
    });
    // Whatever happens, the pump and close stop waiting.
    const auto end = qScopeGuard([&] {
        // The listener holds a bare this and the connection outlives the transfer: left in place,
        // it would later be called for a destroyed loader.
        connection->removeCloseListener(listener);
        m_ring.workerEnded();
    });
    try {
        runAsync();
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("FTP transfer exception: %1").arg(QString::fromLocal8Bit(exception.what())));
        // The error is set before the stop, so a pump woken by the stop finds the reason.
        setError(MivErrorPresenter::makeErrorWithException(exception));
        m_ring.stop(MivTransferRing::StopReason::Failed);
    }
}

CURLcode MivFtpTransferLoader::performTransfer(const std::function<void(CURL*)>& directionOptions, char* errorBuffer,
                                               bool* ran)
{
    *ran = false;
    const MivFtpConnectionPtr connection = conn();
    // Held from the first option to the last reset, because other loaders of the context set their
    // own options on this same handle.
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    // Asked under the lock, since a cancel or close may have come while another transfer held it.
    // The CURLE_OK here is no success: callers must look at *ran first.
    if (!handle || connection->closed() || connection->closeRequested() || m_ring.stopped())
        return CURLE_OK;
    configureCurlHandle(handle, m_item->keepAlive(), m_item->mode(), m_item.get());
    // Byte for byte (TYPE I).
    curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(handle, CURLOPT_URL, m_urlPath.constData());
    // libcurl copies the URL but keeps only a pointer to this buffer, so the caller's buffer must
    // last until the reset after the perform.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // libcurl asks between its reads and sends and at least once a second
    // while it waits: a stopped transfer ends there, also while libcurl is
    // busy with its own buffer or waiting for the server.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &MivFtpTransferLoader::progressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    // A server that goes silent after 150 (or a dead peer) ends the
    // transfer instead of holding the pump and the connection for ever.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With the default of 10, a transfer that stays below 1 byte a second for 10 seconds ends with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds());
    // Set last, so the direction's options win over the common ones.
    directionOptions(handle);
    *ran = true;
    const CURLcode code = connection->perform();
    // The handle outlives this frame and this loader.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    // These may point into the finished transfer, and the next request on the shared handle would
    // otherwise start with them.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    return code;
}

int MivFtpTransferLoader::progressCallback(void* loader, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* self = static_cast<const MivFtpTransferLoader*>(loader);
    // A 1 makes the perform return CURLE_ABORTED_BY_CALLBACK.
    return self && self->m_ring.abandoned() ? 1 : 0;
}

plat::Error MivFtpTransferLoader::performError(bool ran, CURLcode code, const char* errorBuffer) const
{
    if (!ran)
        return MivErrorPresenter::makeFileOperationErrorWithCode(
            -1, tr("The connection to the FTP server was closed before the transfer ran."));
    // Asked before the code is used: a perform ended by the progress callback reports only an
    // abort, while the ring knows that the connection was closed.
    if (m_ring.stopReason() == MivTransferRing::StopReason::ConnectionClosed)
        return closedDuringTransferError();
    return makeFtpError(code, errorBuffer, m_item->host(), m_item->password());
}

plat::Error MivFtpTransferLoader::closedDuringTransferError()
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -1, tr("The connection to the FTP server was closed during the transfer."));
}

bool MivFtpTransferLoader::stoppedByUs() const
{
    const auto reason = m_ring.stopReason();
    // ConnectionClosed and Failed are left out, so those still reach the user as errors.
    return reason == MivTransferRing::StopReason::Cancelled || reason == MivTransferRing::StopReason::Abandoned;
}

bool MivFtpTransferLoader::fillLastError(plat::Error* error)
{
    if (!error)
        return true;
    // The parameter hides the method of the same name, hence this->. One copy is tested and used,
    // so a setError from another thread cannot slip in between.
    const plat::Error kept = this->error();
    *error = kept ? kept : remError();
    return false;
}

// Sets no error and does not wait for the worker, which may still be inside its perform when this
// returns.
void MivFtpTransferLoader::processCancelOperation() { m_ring.stop(MivTransferRing::StopReason::Cancelled); }

MivFtpConnectionPtr MivFtpTransferLoader::conn() const
{
    // The returned copy keeps the connection alive after the lock is gone; it is null until open
    // has succeeded.
    plat::MutexLock lock(m_stateMutex);
    return m_conn;
}

quint64 MivFtpTransferLoader::transferBufferSize() const
{
    plat::MutexLock lock(m_stateMutex);
    return m_bufferSize;
}

plat::Error MivFtpTransferLoader::error() const
{
    plat::MutexLock lock(m_stateMutex);
    return m_error;
}

void MivFtpTransferLoader::setError(const plat::Error& error)
{
    // The last call wins; a caller that must not replace an earlier error checks error() first, as
    // the close listener does.
    plat::MutexLock lock(m_stateMutex);
    m_error = error;
}
