/*
 * Wraps a platform stream with what a transfer adds: an MD5 digest, an AES-256 context, progress
 * and speed limits. Opening for a transfer prepares the contexts before the stream itself and
 * frees them again on failure. For each chunk, initTimerWithLock gives a start time and waitOnLock
 * accounts for the bytes, either by sleeping for a limit fixed at open or by advancing a schedule
 * that the streams of one direction share. finalDigest must come before close, which frees the
 * digest context.
 */
#include "FileData/Transfer/MivStream.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivTransferClock.h"
#include "platform/NoDestructor.h"

#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

MivStream::MivStream(std::shared_ptr<plat::Stream> stream)
    : m_stream(std::move(stream))
{
}

MivStream::~MivStream()
{
    destroyCypherContext();
    destroyDigestContext();
}

void MivStream::updateLocalForData(const MivFileDataPtr& data)
{
    // This method only sets m_localHost and never clears it; the flag exempts the stream from both
    // kinds of speed limit. An item without a URL counts as local, and so does a host such as
    // "nas.local".
    const auto* urlFile = dynamic_cast<const IMivUrlFile*>(data.get());
    if (!urlFile) {
        m_localHost = true;
        return;
    }
    // A file URL names this computer whatever its (empty) host says; an
    // item made from its path tells so without building the URL.
    if (urlFile->hasFileURL()) {
        m_localHost = true;
        return;
    }
    const QUrl url = urlFile->fileURL();
    const QString host = url.host();
    if (url.isLocalFile() || url.scheme() == QLatin1String("file") || host.endsWith(QLatin1String(".local"))
        || host == QLatin1String("localhost"))
        m_localHost = true;
}

bool MivStream::openToFileTransfer(bool)
{
    throw std::logic_error("You must override openToFileTransfer in a subclass");
}

bool MivStream::openToFileTransfer(bool transfer, bool decrypt, quint64 max)
{
    if (!m_stream || m_stream->streamStatus() != plat::StreamStatus::NotOpen)
        return false;
    m_transfer = transfer;
    m_maxSpeed = 0;
    // The contexts are made before the stream is opened, so a failure here leaves it NotOpen and
    // the call can be repeated.
    if (transfer) {
        m_digestBuffer.fill(0);
        if (m_digestComputation && !createDigestContext())
            return false;
        if (!createCypherContext(decrypt)) {
            destroyDigestContext();
            return false;
        }
        m_maxSpeed = m_localHost ? 0 : double(max);
    }
    m_stream->open();
    // The status is read straight after open(), so a stream that would finish opening later counts
    // as failed and loses its contexts.
    if (m_stream->streamStatus() == plat::StreamStatus::Open)
        return true;
    destroyCypherContext();
    destroyDigestContext();
    return false;
}

bool MivStream::closed() const
{
    if (!m_stream)
        return true;
    return m_stream->streamStatus() != plat::StreamStatus::Open;
}

void MivStream::close()
{
    destroyCypherContext();
    destroyDigestContext();
    if (m_stream)
        m_stream->close();
}

void MivStream::setMaxLength(quint64 maxLength)
{
    // Setting the maximum restarts progress, so it must come before setCurrentLength, which has no
    // effect while the maximum is 0.
    m_maxLength.store(maxLength);
    m_currentLength.store(0);
}

void MivStream::setCurrentLength(quint64 currentLength)
{
    if (m_maxLength.load() != 0)
        m_currentLength.store(currentLength);
}

double MivStream::transferProgress() const
{
    const quint64 max = m_maxLength.load();
    if (max == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // 150 of 200 bytes gives 0.75; 250 of 200, as when a source grew during the copy, is held at
    // 1.0.
    return std::min(1.0, double(m_currentLength.load()) / double(max));
}

plat::StreamStatus MivStream::streamStatus() const
{
    return m_stream ? m_stream->streamStatus() : plat::StreamStatus::NotOpen;
}

plat::Error MivStream::streamError() const { return m_stream ? m_stream->streamError() : plat::Error(); }

QByteArray MivStream::digest() const
{
    // The raw digest bytes, not hex text; they are zeros from the opening of a transfer until
    // finalDigest fills them.
    return QByteArray(reinterpret_cast<const char*>(m_digestBuffer.data()), int(m_digestBuffer.size()));
}

MivStream::SpeedSchedule& MivStream::uploadSchedule()
{
    static plat::NoDestructor<SpeedSchedule> schedule;
    return *schedule;
}

MivStream::SpeedSchedule& MivStream::downloadSchedule()
{
    static plat::NoDestructor<SpeedSchedule> schedule;
    return *schedule;
}

void MivStream::resetSpeedSchedules()
{
    for (SpeedSchedule* schedule : {&uploadSchedule(), &downloadSchedule()}) {
        plat::MutexLock lock(schedule->lock);
        schedule->nextFreeTime = 0;
    }
}

double MivStream::initTimerWithLock(SpeedSchedule& schedule, quint64 limit)
{
    const auto clock = MivTransferClock::shared();
    // A limit fixed at open takes precedence over the limit argument and needs only a start time
    // here, as its wait is in waitOnLock. 0 means that no limit applies.
    if (!m_transfer || m_maxSpeed != 0)
        return m_maxSpeed != 0 ? clock->now() : 0;
    if (limit == 0 || m_localHost)
        return 0;
    // The limit was set after opening: every stream of this direction waits
    // for the shared schedule's next free time.
    for (;;) {
        double nextFreeTime;
        {
            // The lock covers the read but not the sleep, so other streams can book time
            // meanwhile; the loop then reads the later value and waits again.
            plat::MutexLock lock(schedule.lock);
            nextFreeTime = schedule.nextFreeTime;
        }
        const double wait = nextFreeTime - clock->now();
        if (wait <= 0)
            break;
        clock->sleepFor(wait);
    }
    return clock->now();
}

void MivStream::waitOnLock(SpeedSchedule& schedule, double start, quint64 length, quint64 limit)
{
    if (length == 0)
        return;
    const auto clock = MivTransferClock::shared();
    if (m_maxSpeed != 0) {
        // A limit fixed at open holds this stream to it by itself.
        const double wait = double(length) / m_maxSpeed - (clock->now() - start);
        // 1000 bytes at 500 per second take 2 s; if 0.5 s has passed since start, the sleep is 1.5
        // s.
        if (wait > 0)
            clock->sleepFor(wait);
        return;
    }
    const double speed = (m_transfer && !m_localHost) ? double(limit) : 0;
    if (speed == 0)
        return;
    plat::MutexLock lock(schedule.lock);
    // Books the time this chunk uses, for later chunks to wait out. At 1000 bytes per second, 500
    // bytes started at 10.0 move a free time of 10.0 to 10.5, and another 500 started at 10.0 move
    // it to 11.0. The max keeps idle time from becoming credit: a start at 20.0 gives 20.5.
    schedule.nextFreeTime = std::max(start, schedule.nextFreeTime) + double(length) / speed;
}

bool MivStream::createDigestContext()
{
    destroyDigestContext();
    m_digestContext = EVP_MD_CTX_new();
    if (!m_digestContext)
        return false;
    if (EVP_DigestInit_ex(m_digestContext, EVP_md5(), nullptr) != 1) {
        destroyDigestContext();
        return false;
    }
    return true;
}

bool MivStream::createCypherContext(bool decrypt)
{
    destroyCypherContext();
    // A null password means no encryption and succeeds without a context; one that is set but
    // empty is refused.
    if (m_encryptionPassword.isNull())
        return true;
    const QByteArray password = m_encryptionPassword.toUtf8();
    if (password.isEmpty())
        return false;
    unsigned char key[32];
    unsigned char iv[16];
    // Key and IV both come from the password alone, so decryption needs nothing stored beside the
    // data. A change of digest, iteration count or cipher here would make data encrypted earlier
    // unreadable. 32 is the key length AES-256 needs.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), nullptr,
                       reinterpret_cast<const unsigned char*>(password.constData()), int(password.size()), 1, key, iv)
        != 32)
        return false;
    m_encryptionContext = EVP_CIPHER_CTX_new();
    if (!m_encryptionContext)
        return false;
    const int ok = decrypt ? EVP_DecryptInit_ex(m_encryptionContext, EVP_aes_256_cbc(), nullptr, key, iv)
                           : EVP_EncryptInit_ex(m_encryptionContext, EVP_aes_256_cbc(), nullptr, key, iv);
    if (ok != 1) {
        destroyCypherContext();
        return false;
    }
    m_encryptionBuffer.clear();
    return true;
}

void MivStream::destroyDigestContext()
{
    if (m_digestContext) {
        EVP_MD_CTX_free(m_digestContext);
        m_digestContext = nullptr;
    }
}

void MivStream::destroyCypherContext()
{
    if (m_encryptionContext) {
        EVP_CIPHER_CTX_free(m_encryptionContext);
        m_encryptionContext = nullptr;
    }
    m_encryptionBuffer.clear();
    m_encryptionBuffer.shrink_to_fit();
}

bool MivStream::updateDigest(const char* bytes, quint64 length)
{
    if (!m_digestContext || length == 0)
        return true;
    return EVP_DigestUpdate(m_digestContext, bytes, length) == 1;
}

bool MivStream::finalDigest()
{
    // Without a context there is no digest to finish and the call succeeds, so callers need not
    // ask whether digests are on.
    if (!m_digestContext)
        return true;
    unsigned int length = 0;
    const bool ok = EVP_DigestFinal_ex(m_digestContext, m_digestBuffer.data(), &length) == 1 && length == 16;
    // The result stays in m_digestBuffer; with the context gone, a second call leaves it
    // unchanged.
    destroyDigestContext();
    return ok;
}
