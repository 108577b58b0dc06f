/*
 * Keeps the state that a back-end's transfer delegate shares between threads: its work queue, its
 * progress provider and its last error, all guarded by one mutex. An error set through
 * setLastError or setRemError stays until another replaces it, and fillLastError hands it to the
 * code that drives the delegate.
 */
#include "FileData/Transfer/MivFileLoader.h"

#include "FileData/MivExec.h"
#include "FileData/MivMaxConcurrentTasksQueue.h"

MivFileLoader::MivFileLoader(MivFileDataPtr data, bool out)
    : MivDefaultFileStreamHandlerDelegate(out)
    , m_data(std::move(data))
{
}

MivFileLoader::~MivFileLoader() = default;

std::shared_ptr<MivMaxConcurrentTasksQueue> MivFileLoader::loaderQueue()
{
    plat::MutexLock lock(m_mutex);
    if (!m_loaderQueue)
        m_loaderQueue = MivExec::createConcurrentDispatchQueueWithNameAndMaxConcurrency("com.quorvex.operation-loader",
                                                                                        4 * MivExec::processorCount());
    return m_loaderQueue;
}

void MivFileLoader::setLastError(const plat::Error& error) { setRemError(error); }

bool MivFileLoader::fillLastError(plat::Error* error)
{
    // False is the answer that carries an error: *error is written only then. A null pointer gives
    // true even while an error is stored.
    if (!error)
        return true;
    const plat::Error stored = remError();
    if (!stored)
        return true;
    *error = stored;
    return false;
}

void MivFileLoader::setProgressProvider(const std::weak_ptr<IOperationProgressProvider>& provider)
{
    plat::MutexLock lock(m_mutex);
    m_progressProvider = provider;
}

std::shared_ptr<IOperationProgressProvider> MivFileLoader::progressProvider() const
{
    plat::MutexLock lock(m_mutex);
    return m_progressProvider.lock();
}

plat::Error MivFileLoader::remError() const
{
    plat::MutexLock lock(m_mutex);
    return m_remError;
}

void MivFileLoader::setRemError(const plat::Error& error)
{
    plat::MutexLock lock(m_mutex);
    m_remError = error;
}
