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
}

void MivFtpConnection::doClose()
{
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
    m_blockCount = count < 0 ? 0 : count;
}

bool MivFtpConnection::changeBlockCount(bool blocked)
{
    plat::RecursiveMutexLock guard(m_lock);
    m_blockCount += blocked ? 1 : -1;
    if (m_blockCount < 0)
        m_blockCount = 0;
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
