/*
 * Starts a request on the loader's queue and keeps the state that the request's thread and the
 * pump share. open resets the flags and queues the subclass's runAsync, which registers its
 * operation here so that a cancel from another thread can reach it. The getters copy under the
 * mutex, so their results are snapshots that may be out of date at once.
 */
#include "FileData/Transfer/MivOperationLoader.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/Transfer/MivEventLoopOperation.h"
#include "platform/Wait.h"

#include <QCoreApplication>

MivOperationLoader::MivOperationLoader(MivFileDataPtr data, bool out, quint64 bufferSize)
    : MivFileLoader(std::move(data), out)
    , m_bufferSize(bufferSize)
{
}

bool MivOperationLoader::open(quint64 bufferSize, const MivCopyContextPtr&)
{
    if (!m_data)
        return false;
    {
        plat::MutexLock lock(m_mutex);
        // The smaller nonzero size wins: with a pump size of 1000, 0 and 4000 become 1000, while
        // 300 stays.
        if (m_bufferSize == 0 || m_bufferSize > bufferSize)
            m_bufferSize = bufferSize;
        m_done = false;
        // Set before the task is queued, so a close that comes before runAsync has begun still
        // waits for the request.
        m_running = true;
    }
    auto self = std::static_pointer_cast<MivOperationLoader>(shared_from_this());
    MivExec::runAsync([self] { self->runAsync(); }, loaderQueue());
    return true;
}

void MivOperationLoader::processCancelOperation()
{
    // The mutex is free again when cancel runs, so whatever cancel sets off can take it.
    if (auto operation = currentOperation(); operation && !operation->isCancelled())
        operation->cancel();
}

bool MivOperationLoader::done() const
{
    plat::MutexLock lock(m_mutex);
    return m_done;
}

void MivOperationLoader::setDone(bool done)
{
    plat::MutexLock lock(m_mutex);
    m_done = done;
    notifyLocked();
}

std::optional<QByteArray> MivOperationLoader::operationBuffer() const
{
    plat::MutexLock lock(m_mutex);
    return m_operationBuffer;
}

std::shared_ptr<MivEventLoopOperation> MivOperationLoader::currentOperation() const
{
    plat::MutexLock lock(m_mutex);
    return m_currentOperation;
}

quint64 MivOperationLoader::transitBufferSize() const
{
    plat::MutexLock lock(m_mutex);
    return m_bufferSize;
}

void MivOperationLoader::setCurrentOperation(const std::shared_ptr<MivEventLoopOperation>& operation)
{
    plat::MutexLock lock(m_mutex);
    m_currentOperation = operation;
}

void MivOperationLoader::notifyLocked()
{
    m_cond.notify_all();
    plat::wakeMainWaiters();
}

plat::Error MivOperationLoader::noOperationError()
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -1, QCoreApplication::translate("MivOperationLoader", "There is no operation to run the transfer."));
}
