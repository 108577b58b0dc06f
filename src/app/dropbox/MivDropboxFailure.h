#pragma once

#include "platform/Error.h"
#include "platform/HttpErrors.h"

#include <QString>

// Why a request to the service failed: a route error (the request's own,
// HTTP 409) or a transport error that any request can meet.
struct MivDropboxFailure
{
    enum class Kind {
        None,
        // 409: the request's own error, described by route below.
        Route,
        // 5xx.
        InternalServer,
        // 400: the service did not understand the request.
        BadInput,
        // 401: the token is not accepted (authTag says why).
        Auth,
        // 429: come back after retryAfterSeconds.
        RateLimit,
        // Any other status outside 2xx.
        Http,
        // The transfer itself failed (clientError, MivUrlErrorDomain); -999
        // is a cancel. Also a reply that cannot be read.
        Client,
    };

    Kind kind = Kind::None;
    // The HTTP status; 0 for a client failure.
    int status = 0;
    // The service's error text: its summary, or the body's text.
    QString text;
    // Route errors: the outer tag ("path", "path_lookup", "from_write",
    // "to", ...) and the tag inside it ("not_found", "conflict", ...; for an
    // upload's write failure, its reason).
    QString routeTag;
    QString routeDetail;
    // Authentication errors: "expired_access_token", "invalid_access_token", ...
    QString authTag;
    int retryAfterSeconds = 0;
    plat::Error clientError;

    bool isNone() const { return kind == Kind::None; }
    bool isCancel() const
    {
        return kind == Kind::Client && clientError.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kCancelled);
    }
};
