#pragma once

#include "platform/Mutex.h"
#include "platform/RecursiveMutex.h"

#include <QMetaType>
#include <QStringList>

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class MivFtpFileData;

// One FTP control connection: a libcurl easy handle shared by every item
// reached through one server connection (and, for a copy, by one side of the
// operation). Requests on the handle never overlap: each one sets its
// options and performs (perform()) under lock(), which is recursive because
// a request may run further requests of the same item while it holds it.
//
// A close asked while items still hold the connection blocked is deferred:
// shouldClose stays set and the unblock that brings the count to 0 closes it.
//
// A transfer holds the lock for its whole perform. A close announces itself
// before it waits for the lock (closeRequested, the close listeners), so the
// transfer stops at once instead of keeping the close waiting.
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
    // Closes at once without blocks (true); else marks the close for later (false).
    bool close();
    void reconnect();

    bool connected() const;
    CURL* handle() const;
    // Runs the request set up on handle() to its end, on the connection's
    // own multi handle, which keeps the logged-in control connection between
    // requests; answers what curl_easy_perform would.
    CURLcode perform();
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

    // Called without the lock when a close is about to wait for it; a
    // listener must not close or reopen this connection.
    using CloseListener = std::function<void()>;
    quint64 addCloseListener(CloseListener listener);
    // After it returns, the listener is not running and is never called again.
    void removeCloseListener(quint64 id);
    // A close was asked since the handle was last opened.
    bool closeRequested() const { return m_closeRequested.load(); }

    // The items that use this connection, the ones a reconnection of any of
    // them concerns. Held weakly: an item lives as long as its owners keep
    // it, and the gone ones are swept as the list grows.
    void addItem(const std::shared_ptr<MivFtpFileData>& item);
    std::vector<std::shared_ptr<MivFtpFileData>> items() const;

private:
    void announceClose();

    mutable plat::RecursiveMutex m_lock;
    CURL* m_handle MIV_GUARDED_BY(m_lock) = nullptr;
    CURLM* m_multi MIV_GUARDED_BY(m_lock) = nullptr;
    bool m_closed MIV_GUARDED_BY(m_lock) = true;
    bool m_mlstSupported MIV_GUARDED_BY(m_lock) = false;
    bool m_shouldClose MIV_GUARDED_BY(m_lock) = false;
    // Changed under the lock; read without it by a close deciding whether
    // to announce itself.
    std::atomic<qint64> m_blockCount = 0;
    QStringList m_features MIV_GUARDED_BY(m_lock);

    std::atomic<bool> m_closeRequested = false;
    plat::Mutex m_listenersMutex;
    quint64 m_nextListenerId MIV_GUARDED_BY(m_listenersMutex) = 1;
    std::map<quint64, CloseListener> m_closeListeners MIV_GUARDED_BY(m_listenersMutex);

    // Apart from m_lock, which a transfer holds for its whole perform.
    mutable plat::Mutex m_itemsMutex;
    // In blocks that stay where they are as it grows: a vector copied the
    // whole list into a fresh block at every doubling while a listing's
    // children joined, touching twice its pages, and kept its largest block
    // after a sweep; a deque lets the emptied blocks go.
    std::deque<std::weak_ptr<MivFtpFileData>> m_items MIV_GUARDED_BY(m_itemsMutex);
    // The size of m_items after its last sweep.
    size_t m_itemsAfterSweep MIV_GUARDED_BY(m_itemsMutex) = 0;
};

using MivFtpConnectionPtr = std::shared_ptr<MivFtpConnection>;
// A copy operation parks its connection in the copy context under "handle".
Q_DECLARE_METATYPE(MivFtpConnectionPtr)
