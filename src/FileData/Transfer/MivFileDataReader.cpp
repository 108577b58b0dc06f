/*
 * Lets a caller pull an item's bytes while a pump on a worker queue moves them from the download
 * delegate through a stream pair into a DataLoader. create() wires up both ends and answers a
 * closed reader, not null, when a step fails. The first read() that finds nothing collected starts
 * the pump; reads then wait on m_cond, which the chunk observer and close() notify. m_mutex guards
 * the started and closed flags and the last error.
 */
#include "FileData/Transfer/MivFileDataReader.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivMaxConcurrentTasksQueue.h"
#include "FileData/Transfer/DataLoader.h"
#include "FileData/Transfer/MivFileInputStreamHandler.h"
#include "FileData/Transfer/MivFileOutputStreamHandler.h"
#include "FileData/Transfer/MivStream.h"
#include "FileData/Transfer/MivStreamPump.h"
#include "platform/InputStream.h"
#include "platform/Log.h"
#include "platform/OutputStream.h"
#include "platform/Wait.h"

std::shared_ptr<MivFileDataReader> MivFileDataReader::create(const MivFileDataPtr& file, quint64 bufferSize,
                                                             const MivCopyContextPtr& context)
{
    std::shared_ptr<MivFileDataReader> reader(new MivFileDataReader());
    reader->m_fileName = file ? file->name() : QString();
    reader->m_readerQueue = MivExec::createConcurrentDispatchQueueWithNameAndMaxConcurrency(
        "com.quorvex.stream-reader", 4 * MivExec::processorCount());

    // A null file, or one that is no IMivCopyFile, yields no delegate and so a closed reader; past
    // that test file is known not to be null.
    auto* copyFile = dynamic_cast<IMivCopyFile*>(file.get());
    std::shared_ptr<plat::OutputStream> writeEnd;
    std::shared_ptr<plat::InputStream> readEnd;
    MivFileStreamHandler::createStreamPairWithBufferSize(bufferSize + 4, &writeEnd, &readEnd);
    auto download = copyFile ? copyFile->createDownloadDelegate() : nullptr;
    if (!download) {
        reader->close();
        return reader;
    }
    reader->m_outh = MivFileOutputStreamHandler::create(writeEnd, download, bufferSize);
    // The reader's chunk stands, whatever the delegate prefers.
    reader->m_outh->setTransferBufferSize(bufferSize);
    reader->m_outh->setDataLength(file->size());
    reader->m_outh->stream()->updateLocalForData(file);
    if (!reader->m_outh->open(context)) {
        plat::Error error;
        // A false answer is taken to mean that the delegate filled in an error; the default
        // delegate answers true and leaves it untouched.
        if (!download->fillLastError(&error))
            reader->setLastError(error);
        reader->close();
        return reader;
    }
    reader->m_handler = std::make_shared<DataLoader>();
    reader->m_inh = MivFileInputStreamHandler::create(readEnd, reader->m_handler, bufferSize);
    reader->m_inh->setTransferBufferSize(bufferSize);
    if (!reader->m_inh->open(nullptr)) {
        reader->close();
        return reader;
    }
    reader->m_pump = MivStreamPump::create(reader->m_outh, reader->m_inh);
    // The reader owns the pump and the pump owns this observer, so a strong pointer here would be
    // a cycle that keeps all of them alive.
    std::weak_ptr<MivFileDataReader> weak = reader;
    reader->m_pump->setChunkObserver([weak](bool drained) {
        if (auto self = weak.lock()) {
            if (!drained)
                MIV_LOG_DEBUG(QStringLiteral("Reader of %1 failed to collect: %2")
                                  .arg(self->m_fileName, self->m_inh->lastError().description()));
            // The bytes are collected outside m_mutex. Taking it before the notice keeps the
            // notice from falling between a waiter's test of its predicate and its sleep.
            plat::MutexLock lock(self->m_mutex);
            self->m_cond.notify_all();
            plat::wakeMainWaiters();
        }
        return true;
    });
    return reader;
}

MivFileDataReader::~MivFileDataReader() { close(); }

std::optional<QByteArray> MivFileDataReader::read()
{
    // Collected bytes go out before the closed flag is looked at, so a closed reader still yields
    // what it holds. There is no collector when create() gave up early.
    if (m_handler) {
        QByteArray bytes = m_handler->takeBuffer();
        if (!bytes.isEmpty())
            return bytes;
    }
    plat::MutexLock lock(m_mutex);
    if (m_closed) {
        // An error known only to the output handler is picked up here, so lastError() may show it
        // only after read() has answered nothing.
        if (!m_lastError && m_outh)
            m_lastError = m_outh->lastError();
        return std::nullopt;
    }
    if (!m_started) {
        m_started = true;
        // The task owns the reader until the pump has run, even if the caller drops its own
        // pointer meanwhile.
        auto self = shared_from_this();
        MivExec::runAsync([self] { self->readAsync(); }, m_readerQueue);
    }
    // A predicate wait: a notice that came before we got here is not lost.
    plat::waitUntil(lock.uniqueLock(), m_cond,
                    [this]() MIV_REQUIRES(m_mutex) { return m_closed || !m_handler->isEmpty(); });
    // When close() ended the wait with nothing collected, this is an empty array; the next call
    // reports the end.
    return m_handler->takeBuffer();
}

void MivFileDataReader::readAsync()
{
    {
        plat::MutexLock lock(m_mutex);
        if (m_closed)
            return;
    }
    if (!m_pump->run()) {
        plat::MutexLock lock(m_mutex);
        // Stored before close(), so whoever sees the reader closed after a failed run also finds
        // the reason.
        m_lastError = m_pump->lastError();
    }
    close();
}

void MivFileDataReader::close()
{
    {
        plat::MutexLock lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
    }
    // The handlers are closed with m_mutex released, because the chunk observer takes it during
    // the pump's run.
    if (m_outh)
        m_outh->close();
    if (m_inh)
        m_inh->close();
    plat::MutexLock lock(m_mutex);
    m_cond.notify_all();
    plat::wakeMainWaiters();
}

bool MivFileDataReader::closed() const
{
    plat::MutexLock lock(m_mutex);
    return m_closed;
}

plat::Error MivFileDataReader::lastError() const
{
    plat::MutexLock lock(m_mutex);
    return m_lastError;
}

void MivFileDataReader::setLastError(const plat::Error& error)
{
    plat::MutexLock lock(m_mutex);
    m_lastError = error;
}
