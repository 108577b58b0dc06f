/*
 * Builds the Error values for failed HTTP replies and URL loads. httpStatusError() filters the
 * server's reason phrase, falls back to a table of standard phrases when nothing printable is
 * left, and puts the result into one translated sentence. urlError() only pairs a code with text
 * that the caller has already made.
 */
#include "platform/HttpErrors.h"

#include <QCoreApplication>

#include <utility>

namespace plat {

namespace {

const char* standardReason(int status)
{
    static constexpr std::pair<int, const char*> kReasons[] = {
        {300, "Multiple Choices"},      {301, "Moved Permanently"},      {302, "Found"},
        {303, "See Other"},             {304, "Not Modified"},           {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},    {400, "Bad Request"},            {401, "Unauthorized"},
        {403, "Forbidden"},             {404, "Not Found"},              {405, "Method Not Allowed"},
        {409, "Conflict"},              {412, "Precondition Failed"},    {413, "Content Too Large"},
        {415, "Unsupported Media Type"}, {423, "Locked"},                {424, "Failed Dependency"},
        {500, "Internal Server Error"}, {501, "Not Implemented"},        {502, "Bad Gateway"},
        {503, "Service Unavailable"},   {504, "Gateway Timeout"},        {507, "Insufficient Storage"},
    };
    for (const auto& [code, reason] : kReasons) {
        if (code == status)
            return reason;
    }
    // Empty rather than null: the caller then shows the number alone, so a 418 without a phrase
    // reads "The server answered 418."
    return "";
}

QString printableReason(const QByteArray& reason)
{
    QString text;
    for (const char c : reason) {
        if (text.size() >= 80)
            break;
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second.
        if (c >= 0x20 && c < 0x7f)
            text += QLatin1Char(c);
    }
    return text.trimmed();
}

} // namespace

Error httpStatusError(int status, const QByteArray& reasonPhrase)
{
    QString reason = printableReason(reasonPhrase);
    if (reason.isEmpty())
        reason = QString::fromLatin1(standardReason(status));
    const QString statusText =
        reason.isEmpty() ? QString::number(status) : QStringLiteral("%1 %2").arg(status).arg(reason);
    return Error(QString::fromLatin1(kHttpErrorDomain), status,
                 QCoreApplication::translate("plat::HttpClient", "The server answered %1.").arg(statusText));
}

Error urlError(qint64 code, const QString& description)
{
    return Error(QString::fromLatin1(kUrlErrorDomain), code, description);
}

} // namespace plat
