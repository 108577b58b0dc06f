/*
 * Holds the parts of a request until the client sends it. The in-memory body and the streamed one
 * exclude each other: setting either clears the other, so the later call wins and bodyLength() can
 * tell them apart by whether a source is present.
 */
#include "platform/HttpRequest.h"

namespace plat {

HttpRequest::HttpRequest(QByteArray method, QUrl url)
    : m_method(std::move(method))
    , m_url(std::move(url))
{
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (HttpHeader& header : m_headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0) {
            header.value = value;
            return;
        }
    }
    m_headers.append(HttpHeader{name, value});
}

void HttpRequest::setBody(const QByteArray& body)
{
    m_hasBody = true;
    m_body = body;
    m_bodySource = {};
    m_bodySourceLength = -1;
}

void HttpRequest::setBodySource(HttpBodySource source, qint64 length)
{
    m_hasBody = true;
    m_body.clear();
    m_bodySource = std::move(source);
    m_bodySourceLength = length;
}

qint64 HttpRequest::bodyLength() const
{
    if (!m_hasBody)
        return 0;
    return m_bodySource ? m_bodySourceLength : m_body.size();
}

} // namespace plat
