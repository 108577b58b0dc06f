#pragma once

#include "FileData/NetFileData/WebDAV/DavResponseItem.h"
#include "platform/Error.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/Operation.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class DavSession;
class IDavRequestDelegate;

namespace plat {
class HttpCancellation;
}

// One request of the WebDAV client, run as an operation (on the
// connection's queue): it sends its method on its path through the
// session's HTTP client and tells its delegate exactly once how it ended,
// also when it is cancelled before it starts or its work throws.
class DavRequest : public plat::Operation
{
public:
    DavRequest(QByteArray method, QString path, std::shared_ptr<DavSession> session,
               std::weak_ptr<IDavRequestDelegate> delegate);
    ~DavRequest() override;

    const QByteArray& method() const { return m_method; }
    // The path as escaped in a URL ("/dav/a%20b/").
    const QString& path() const { return m_path; }
    const std::shared_ptr<DavSession>& session() const { return m_session; }
    QUrl url() const;
    // "PROPFIND /dav/": for log lines.
    QString description() const;

    void start() override;
    // Also stops a transfer that is running.
    void cancel() override;

protected:
    // The HTTP request to send; the base sets method and URL.
    virtual plat::HttpRequest makeRequest();
    // Reads a successful reply; false with the error for one that cannot be
    // used.
    virtual bool handleResponse(const plat::HttpResponse& response, QList<DavResponseItem>* result, plat::Error* error);
    // The error to report for a transfer that failed (a kind that stopped
    // it itself knows better why).
    virtual plat::Error transferFailed(const plat::Error& error) { return error; }
    void main() override;

private:
    void report(bool succeeded, const QList<DavResponseItem>& result, const plat::Error& error);

    const QByteArray m_method;
    const QString m_path;
    const std::shared_ptr<DavSession> m_session;
    const std::weak_ptr<IDavRequestDelegate> m_delegate;
    const std::shared_ptr<plat::HttpCancellation> m_cancellation;
    std::atomic<bool> m_reported{false};
};
