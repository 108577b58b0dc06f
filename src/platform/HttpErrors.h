#pragma once

#include "platform/Error.h"

#include <QByteArray>

namespace plat {

// Errors of HTTP replies: the domain's code is the reply's status.
inline constexpr const char* kHttpErrorDomain = "org.w3.http";

// The MivUrlErrorDomain codes the HTTP layer answers (the same numbers the
// platform's URL loading uses, which callers of the remote back-ends test).
namespace UrlErrorCode {
inline constexpr qint64 kUnknown = -1;
inline constexpr qint64 kCancelled = -999;
inline constexpr qint64 kBadURL = -1000;
inline constexpr qint64 kTimedOut = -1001;
inline constexpr qint64 kCannotFindHost = -1003;
inline constexpr qint64 kCannotConnectToHost = -1004;
inline constexpr qint64 kNetworkConnectionLost = -1005;
inline constexpr qint64 kBadServerResponse = -1011;
inline constexpr qint64 kUserCancelledAuthentication = -1012;
inline constexpr qint64 kRequestBodyStreamExhausted = -1021;
inline constexpr qint64 kDataLengthExceedsMaximum = -1103;
inline constexpr qint64 kSecureConnectionFailed = -1200;
inline constexpr qint64 kServerCertificateUntrusted = -1202;
} // namespace UrlErrorCode

// An error of kHttpErrorDomain for the status: "The server answered 404 Not
// Found." The reason phrase is the server's (printable ASCII only, cut at 80
// characters), or the standard one when it sent none.
Error httpStatusError(int status, const QByteArray& reasonPhrase = QByteArray());

// An error of MivUrlErrorDomain with the code and text.
Error urlError(qint64 code, const QString& description);

} // namespace plat
