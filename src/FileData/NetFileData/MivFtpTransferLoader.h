#pragma once

#include "FileData/NetFileData/MivFtpConnection.h"
#include "FileData/Transfer/MivTransferRing.h"
#include "FileData/Transfer/IMivStreamHandlerDelegateCancel.h"
#include "FileData/Transfer/MivFileLoader.h"
#include "platform/Mutex.h"

#include <curl/curl.h>

#include <QByteArray>

#include <functional>

class MivFtpFileData;

// What the FTP downloader and uploader share: the copy context's connection,
// one libcurl perform on the loader queue under the connection's lock, the
// hand-off ring between that worker and the pump, and the transfer's error.
//
// Threads: open, the chunk calls, finish and close come from the pump's
// thread; the perform and its callbacks run on the loader queue; cancel and
// a closing connection may come from any thread. All of them meet in the
// ring only.
class MivFtpTransferLoader : public MivFileLoader, public IMivStreamHandlerDelegateCancel
{
public:
    // The connection of an operation side: the context's "handle" entry; the
    // first loader of a context makes it and stores it there, so the files
    // of one side share one log-in. Without a context, a connection of the
    // loader's own, closed when the loader lets go of it.
    static MivFtpConnectionPtr contextConnection(const MivCopyContextPtr& context);

    // Seconds the data connection may stay silent before a transfer fails
    // (libcurl's low-speed limit), as long as the stream handlers' stall
    // limit; tests lower it.
    static long stallSeconds();
    static void setStallSeconds(long seconds);

    ~MivFtpTransferLoader() override;

    // Takes the context's connection and starts the perform on the loader
    // queue; false with the error kept when the URL or the connection is unusable.
    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    // true without an out-parameter; else the transfer's error (the kept one
    // when the transfer has none) and false, also when both are null.
    bool fillLastError(plat::Error* error) override;
    // From any thread: both sides stop waiting; a cancel is no failure to
    // report.
    void processCancelOperation() override;

    MivFtpConnectionPtr conn() const;
    const QByteArray& urlPath() const { return m_urlPath; }
    quint64 transferBufferSize() const;
    plat::Error error() const;

protected:
    MivFtpTransferLoader(const std::shared_ptr<MivFtpFileData>& item, QByteArray urlPath, bool out);

    // On the loader queue, once per opened loader.
    virtual void runAsync() = 0;

    // Under the connection's lock, while it has a handle and no close was
    // asked: the common set-up, then the direction's options, then one
    // perform (transfers are never retried). *ran is false when nothing ran.
    CURLcode performTransfer(const std::function<void(CURL*)>& directionOptions, char* errorBuffer, bool* ran);
    // The error of a perform that failed (or never ran).
    plat::Error performError(bool ran, CURLcode code, const char* errorBuffer) const;
    static plat::Error closedDuringTransferError();
    // A failed perform that this side caused (cancel, a pump that gave up)
    // reports nothing.
    bool stoppedByUs() const;
    void setError(const plat::Error& error);

    const std::shared_ptr<MivFtpFileData>& item() const { return m_item; }

    MivTransferRing m_ring;

private:
    void work();
    // libcurl's progress callback: non-zero ends a transfer that was stopped
    // before its producer finished.
    static int progressCallback(void* loader, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    const std::shared_ptr<MivFtpFileData> m_item;
    const QByteArray m_urlPath;
    mutable plat::Mutex m_stateMutex;
    MivFtpConnectionPtr m_conn MIV_GUARDED_BY(m_stateMutex);
    quint64 m_bufferSize MIV_GUARDED_BY(m_stateMutex) = 0;
    bool m_opened MIV_GUARDED_BY(m_stateMutex) = false;
    plat::Error m_error MIV_GUARDED_BY(m_stateMutex);
};
