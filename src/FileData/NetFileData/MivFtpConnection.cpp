#include "FileData/NetFileData/MivFtpConnection.h"

#include <curl/curl.h>

MivFtpConnection::~MivFtpConnection()
{
    // The last owner is gone, so no item can hold a block any more.
    doClose();
}

void MivFtpConnection::doOpenHandle()
{
    plat::RecursiveMutexLock guard(m_lock);
    if (m_handle)
        curl_easy_cleanup(m_handle);
    m_handle = curl_easy_init();
    m_closed = false;
    m_closeRequested.store(false);
}

void MivFtpConnection::doClose()
{
    announceClose();
    plat::RecursiveMutexLock guard(m_lock);
    if (m_closed && !m_handle)
        return;
    m_closed = true;
    if (m_handle)
        curl_easy_cleanup(m_handle);
    m_handle = nullptr;
}

bool MivFtpConnection::close()
{
    // A deferred close must not stop a transfer: only a close that will
    // happen announces itself.
    if (m_blockCount.load() <= 0)
        announceClose();
    plat::RecursiveMutexLock guard(m_lock);
    if (m_blockCount <= 0) {
        doClose();
        return true;
    }
    m_shouldClose = true;
    return false;
}

void MivFtpConnection::reconnect()
{
    announceClose();
    plat::RecursiveMutexLock guard(m_lock);
    doClose();
    doOpenHandle();
}

bool MivFtpConnection::connected() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_handle && !m_closed;
}

CURL* MivFtpConnection::handle() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_handle;
}

bool MivFtpConnection::closed() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_closed;
}

qint64 MivFtpConnection::blockCount() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_blockCount;
}

void MivFtpConnection::setBlockCount(qint64 count)
{
    plat::RecursiveMutexLock guard(m_lock);
    m_blockCount.store(count < 0 ? 0 : count);
}

bool MivFtpConnection::changeBlockCount(bool blocked)
{
    plat::RecursiveMutexLock guard(m_lock);
    const qint64 count = m_blockCount.load() + (blocked ? 1 : -1);
    m_blockCount.store(count < 0 ? 0 : count);
    return m_shouldClose;
}

QStringList MivFtpConnection::features() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_features;
}

void MivFtpConnection::setFeatures(const QStringList& features)
{
    plat::RecursiveMutexLock guard(m_lock);
    m_features = features;
}

bool MivFtpConnection::mlstSupported() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_mlstSupported;
}

void MivFtpConnection::setMlstSupported(bool supported)
{
    plat::RecursiveMutexLock guard(m_lock);
    m_mlstSupported = supported;
}

bool MivFtpConnection::shouldClose() const
{
    plat::RecursiveMutexLock guard(m_lock);
    return m_shouldClose;
}

quint64 MivFtpConnection::addCloseListener(CloseListener listener)
{
    plat::MutexLock guard(m_listenersMutex);
    const quint64 id = m_nextListenerId++;
    m_closeListeners.emplace(id, std::move(listener));
    return id;
}

void MivFtpConnection::removeCloseListener(quint64 id)
{
    plat::MutexLock guard(m_listenersMutex);
    m_closeListeners.erase(id);
}

void MivFtpConnection::announceClose()
{
    // The flag first: a transfer that registers after the calls below still
    // sees it.
    m_closeRequested.store(true);
    // Called under the listeners' mutex, so a listener removed by its owner
    // is never called afterwards.
    plat::MutexLock guard(m_listenersMutex);
    for (const auto& [id, listener] : m_closeListeners)
        listener();
}
