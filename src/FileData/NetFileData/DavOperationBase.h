#pragma once

#include "FileData/NetFileData/MivWebDAVConnection.h"
#include "FileData/NetFileData/WebDAV/DavRequest.h"
#include "FileData/NetFileData/WebDAV/IDavRequestDelegate.h"
#include "FileData/Transfer/MivEventLoopOperation.h"
#include "platform/Mutex.h"

#include <QList>

#include <atomic>
#include <memory>

// Error domain of the WebDAV items' own errors.
inline constexpr const char* ksWebDAVErrorDomain = "mivo.webdav.error.domain";

// One WebDAV request as an item waits for it: the operation hands its
// request to the connection's queue, turns its own thread's event loop until
// the request reports, and keeps the result or the error (a 403 becomes
// "Insufficient access privileges for operation"). Cancelling it cancels
// the request.
class DavOperationBase : public MivEventLoopOperation, public IDavRequestDelegate
{
public:
    explicit DavOperationBase(MivWebDAVConnectionPtr connection);

    const MivWebDAVConnectionPtr& connection() const { return m_connection; }
    std::shared_ptr<DavRequest> request() const;
    void setRequest(const std::shared_ptr<DavRequest>& request);
    QList<DavResponseItem> result() const;
    void setResult(const QList<DavResponseItem>& result);
    // The request reported success.
    bool succeeded() const { return m_succeeded.load(); }

    void cancel() override;

    void requestDidFinish(DavRequest& request, const QList<DavResponseItem>& result) override;
    void requestDidFail(DavRequest& request, const plat::Error& error) override;

    // The error the items show for a failure of the request.
    static plat::Error mappedError(const plat::Error& error);

protected:
    // Only with a session to send the request through.
    bool doStartOperation() override;
    void doOperation() override;

private:
    const MivWebDAVConnectionPtr m_connection;
    mutable plat::Mutex m_mutex;
    std::shared_ptr<DavRequest> m_request MIV_GUARDED_BY(m_mutex);
    QList<DavResponseItem> m_result MIV_GUARDED_BY(m_mutex);
    std::atomic<bool> m_succeeded{false};
};

using DavOperationBasePtr = std::shared_ptr<DavOperationBase>;
