#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QList>

namespace plat {

// What came back for one HTTP request: the status of the final reply, its
// headers and, when the request had no sink, its body (an unsuccessful
// reply's body is kept, cut at 64 KiB, for diagnostics).
struct HttpResponse
{
    int status = 0;
    QByteArray reasonPhrase;
    QList<HttpHeader> headers;
    QByteArray body;

    // The first header of that name (compared without case); null if none.
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

} // namespace plat
