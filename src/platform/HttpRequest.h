#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

namespace plat {

class HttpCancellation;

struct HttpHeader
{
    QByteArray name;
    QByteArray value;
};

// A request body that the transfer pulls as it sends: answers the bytes
// written into the buffer (> 0), 0 at the end, or < 0 when the body failed.
// It may block until bytes are there.
using HttpBodySource = std::function<qint64(char* buffer, qint64 maxLength)>;

// Where the body of a successful reply goes, chunk by chunk, on the thread
// that performs the request. It takes the whole chunk, blocking as long as
// its consumer needs (that is the back-pressure: nothing more is read from
// the server meanwhile); false stops the transfer.
using HttpBodySink = std::function<bool(const char* data, qint64 length)>;

// One HTTP request as HttpClient sends it: method, URL (its user and
// password are never sent; credentials come from the client's challenge
// handler), headers, an optional body and where the reply's body goes.
class HttpRequest
{
public:
    // The most bytes of a reply body kept in memory when there is no sink.
    static constexpr qint64 kDefaultResponseLimit = qint64(256) * 1024 * 1024;

    HttpRequest(QByteArray method, QUrl url);

    const QByteArray& method() const { return m_method; }
    const QUrl& url() const { return m_url; }

    const QList<HttpHeader>& headers() const { return m_headers; }
    // Replaces a header of the same name (compared without case).
    void setHeader(const QByteArray& name, const QByteArray& value);

    // A body held in memory: it can be sent again whenever the server asks.
    void setBody(const QByteArray& body);
    // A streamed body of length bytes (-1: unknown, sent in chunks). It can
    // be read once only, so it goes with "Expect: 100-continue": a server
    // that wants credentials says so before the first byte is pulled.
    void setBodySource(HttpBodySource source, qint64 length);
    bool hasBody() const { return m_hasBody; }
    const QByteArray& body() const { return m_body; }
    const HttpBodySource& bodySource() const { return m_bodySource; }
    // The body's length: the in-memory body's size, the source's length.
    qint64 bodyLength() const;

    // Without a sink the body of a successful reply is kept in the response,
    // up to the response limit; a longer reply fails the request.
    void setResponseSink(HttpBodySink sink) { m_sink = std::move(sink); }
    const HttpBodySink& responseSink() const { return m_sink; }
    void setResponseLimit(qint64 limit) { m_responseLimit = limit; }
    qint64 responseLimit() const { return m_responseLimit; }

    // Another thread may cancel the request through this object.
    void setCancellation(std::shared_ptr<HttpCancellation> cancellation) { m_cancellation = std::move(cancellation); }
    const std::shared_ptr<HttpCancellation>& cancellation() const { return m_cancellation; }

private:
    QByteArray m_method;
    QUrl m_url;
    QList<HttpHeader> m_headers;
    bool m_hasBody = false;
    QByteArray m_body;
    HttpBodySource m_bodySource;
    qint64 m_bodySourceLength = -1;
    HttpBodySink m_sink;
    qint64 m_responseLimit = kDefaultResponseLimit;
    std::shared_ptr<HttpCancellation> m_cancellation;
};

} // namespace plat
