#pragma once

#include "platform/RecursiveMutex.h"

#include <QMetaType>
#include <QStringList>

#include <atomic>
#include <memory>

typedef void CURL;

// One FTP control connection: a libcurl easy handle shared by every item
// reached through one server connection (and, for a copy, by one side of the
// operation). Requests on the handle never overlap: each one sets its
// options and performs under lock(), which is recursive because a request
// may run further requests of the same item while it holds it.
//
// A close asked while items still hold the connection blocked is deferred:
// shouldClose stays set and the unblock that brings the count to 0 closes it.
class MivFtpConnection
{
public:
    MivFtpConnection() = default;
    ~MivFtpConnection();
    MivFtpConnection(const MivFtpConnection&) = delete;
    MivFtpConnection& operator=(const MivFtpConnection&) = delete;

    plat::RecursiveMutex& lock() const MIV_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // A fresh handle; the next request logs in.
    void doOpenHandle();
    // Frees the handle; nothing when already closed.
    void doClose();
    // Closes at once without blocks (YES); else marks the close for later (NO).
    bool close();
    void reconnect();

    bool connected() const;
    CURL* handle() const;
    bool closed() const;
    qint64 blockCount() const;
    void setBlockCount(qint64 count);
    // Adds one block (or removes one, never below 0); answers whether a
    // deferred close is due.
    bool changeBlockCount(bool blocked);
    QStringList features() const;
    void setFeatures(const QStringList& features);
    bool mlstSupported() const;
    void setMlstSupported(bool supported);
    bool shouldClose() const;

private:
    mutable plat::RecursiveMutex m_lock;
    CURL* m_handle MIV_GUARDED_BY(m_lock) = nullptr;
    bool m_closed MIV_GUARDED_BY(m_lock) = true;
    bool m_mlstSupported MIV_GUARDED_BY(m_lock) = false;
    bool m_shouldClose MIV_GUARDED_BY(m_lock) = false;
    qint64 m_blockCount MIV_GUARDED_BY(m_lock) = 0;
    QStringList m_features MIV_GUARDED_BY(m_lock);
};

using MivFtpConnectionPtr = std::shared_ptr<MivFtpConnection>;
// A copy operation parks its connection in the copy context under "handle".
Q_DECLARE_METATYPE(MivFtpConnectionPtr)
