#include "FileData/NetFileData/MivFtpConnection.h"

#include "FileData/NetFileData/MivFtpServerReply.h"
#include "FileData/NetFileData/MivServerCalls.h"
#include "platform/CurlSetup.h"

#include <algorithm>
#include <chrono>

namespace {

// The longest single wait for the server; libcurl's own timers (time-outs,
// the low-speed check) wake it earlier.
constexpr int kWaitMilliseconds = 1000;

// A wait this short did not wait at all.
constexpr auto kNoWait = std::chrono::microseconds(500);

CURLcode easyCode(CURLMcode code) { return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; }

} // namespace

void MivFtpConnection::addItem(const std::shared_ptr<MivFtpFileData>& item)
{
    // Swept when the list has doubled since the last sweep: amortised
    // constant time, and at most about twice the live items kept.
    constexpr size_t kFirstSweep = 64;
    plat::MutexLock lock(m_itemsMutex);
    if (m_items.size() >= std::max(kFirstSweep, 2 * m_itemsAfterSweep)) {
        std::erase_if(m_items, [](const std::weak_ptr<MivFtpFileData>& weak) { return weak.expired(); });
        m_itemsAfterSweep = m_items.size();
    }
    m_items.push_back(item);
}

std::vector<std::shared_ptr<MivFtpFileData>> MivFtpConnection::items() const
{
    std::vector<std::shared_ptr<MivFtpFileData>> live;
    plat::MutexLock lock(m_itemsMutex);
    live.reserve(m_items.size());
    for (const std::weak_ptr<MivFtpFileData>& weak : m_items) {
        if (auto item = weak.lock())
            live.push_back(std::move(item));
    }
    return live;
}

MivFtpConnection::~MivFtpConnection()
{
    // The last owner is gone, so no item can hold a block any more.
    doClose();
}

void MivFtpConnection::doOpenHandle()
{
    plat::RecursiveMutexLock guard(m_lock);
    // The multi handle keeps the logged-in connections: a fresh handle
    // starts without them.
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    if (m_handle)
        curl_easy_cleanup(m_handle);
    plat::ensureCurlReady();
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
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    if (m_handle)
        curl_easy_cleanup(m_handle);
    m_handle = nullptr;
}

CURLcode MivFtpConnection::perform()
{
    MivServerCalls::noteRequest("FTP", "request");
    plat::RecursiveMutexLock guard(m_lock);
    if (!m_handle)
        return CURLE_FAILED_INIT;
    if (!m_multi)
        m_multi = curl_multi_init();
    if (!m_multi)
        return CURLE_OUT_OF_MEMORY;
    if (const CURLMcode added = curl_multi_add_handle(m_multi, m_handle); added != CURLM_OK)
        return easyCode(added);
    MivFtpServerReply::clear();
    CURLcode result = CURLE_FAILED_INIT;
    bool waitedForNothing = false;
    for (;;) {
        int running = 0;
        if (const CURLMcode performed = curl_multi_perform(m_multi, &running); performed != CURLM_OK) {
            result = easyCode(performed);
            break;
        }
        if (running == 0)
            break;
        // libcurl 7.88 can be left with no socket and no timer to wait for:
        // when the reply to EPSV or PASV is read in the very pass that sent
        // the command (a fast server, a busy client), the data connection
        // starts only at the next perform, and curl_easy_perform polls a
        // whole second before it comes. curl_multi_wait returns at once
        // then, so the next perform follows straight away. Should libcurl
        // wait for nothing twice in a row, the poll's sleep keeps this loop
        // from spinning.
        int events = 0;
        const auto start = std::chrono::steady_clock::now();
        const CURLMcode waited = waitedForNothing ? curl_multi_poll(m_multi, nullptr, 0, kWaitMilliseconds, &events)
                                                  : curl_multi_wait(m_multi, nullptr, 0, kWaitMilliseconds, &events);
        if (waited != CURLM_OK) {
            result = easyCode(waited);
            break;
        }
        waitedForNothing = events == 0 && std::chrono::steady_clock::now() - start < kNoWait;
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_handle)
            result = message->data.result;
    }
    curl_multi_remove_handle(m_multi, m_handle);
    return result;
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
