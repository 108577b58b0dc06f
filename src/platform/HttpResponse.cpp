/*
 * Looks up reply headers by name, without regard to case, by scanning the list in order, so
 * repeated headers come back from headerValues() in the order they are stored.
 */
#include "platform/HttpResponse.h"

namespace plat {

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const HttpHeader& entry : headers) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return QByteArray();
}

QList<QByteArray> HttpResponse::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const HttpHeader& entry : headers) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(entry.value);
    }
    return values;
}

} // namespace plat
