#include "FileData/Transfer/MivFileSyncDataReader.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "FileData/Transfer/MivTransferClock.h"

#include <QCoreApplication>

#include <algorithm>

MivFileSyncDataReader::MivFileSyncDataReader(const MivFileDataPtr& file, qint64 bufferSize,
                                             const MivCopyContextPtr& context)
{
    auto* copyFile = dynamic_cast<IMivCopyFile*>(file.get());
    auto delegate = copyFile ? copyFile->createDownloadDelegate() : nullptr;
    if (!delegate || bufferSize <= 0)
        return;
    if (!delegate->open(quint64(bufferSize), context)) {
        plat::Error error;
        if (!delegate->fillLastError(&error))
            m_lastError = error;
        delegate->close();
        return;
    }
    m_delegate = std::move(delegate);
    m_bufferSize = bufferSize;
}

MivFileSyncDataReader::~MivFileSyncDataReader() { close(); }

std::optional<QByteArray> MivFileSyncDataReader::read()
{
    plat::MutexLock lock(m_mutex);
    if (!m_delegate)
        return std::nullopt;
    // The bytes are never cleared first: only what the delegate wrote is
    // handed out. A chunk the caller still holds is left to it.
    // A few bytes beyond the length asked for, as ever: a delegate that
    // writes a terminator past it still writes into the chunk.
    const qsizetype room = qsizetype(m_bufferSize) + 10;
    if (!m_chunk.isDetached() || m_chunk.capacity() < room)
        m_chunk = QByteArray(room, Qt::Uninitialized);
    else
        m_chunk.resize(room);
    char* buffer = m_chunk.data();
    const auto clock = MivTransferClock::shared();
    const double start = clock->now();
    qint64 n = m_delegate->handleDataBuffer(buffer, 0, m_bufferSize);
    while (m_delegate->checkResult(n)) {
        // A delegate that never gives a real answer must not hold the
        // caller for ever.
        if (clock->now() - start >= MivFileStreamHandler::kDefaultTimeout) {
            m_lastError = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivFileStreamHandler", "The transfer stopped responding."));
            return std::nullopt;
        }
        n = m_delegate->handleDataBuffer(buffer, 0, m_bufferSize);
    }
    plat::Error error;
    if (!m_delegate->fillLastError(&error))
        m_lastError = error;
    if (n < 1)
        return std::nullopt;
    m_chunk.truncate(qsizetype(std::min(n, m_bufferSize)));
    return m_chunk;
}

void MivFileSyncDataReader::close()
{
    std::shared_ptr<IMivStreamHandlerDelegate> delegate;
    {
        plat::MutexLock lock(m_mutex);
        delegate = std::exchange(m_delegate, nullptr);
        m_chunk = QByteArray();
    }
    if (delegate)
        delegate->close();
}

bool MivFileSyncDataReader::closed() const
{
    plat::MutexLock lock(m_mutex);
    return !m_delegate;
}

plat::Error MivFileSyncDataReader::lastError() const
{
    plat::MutexLock lock(m_mutex);
    return m_lastError;
}

void MivFileSyncDataReader::setLastError(const plat::Error& error)
{
    plat::MutexLock lock(m_mutex);
    m_lastError = error;
}
