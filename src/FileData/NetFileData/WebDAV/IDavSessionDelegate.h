#pragma once

#include "platform/HttpClient.h"

#include <QString>

#include <optional>

class DavSession;

// What a WebDAV session asks of its owner, on the threads its requests run on.
class IDavSessionDelegate
{
public:
    virtual ~IDavSessionDelegate() = default;
    // The server wants credentials: the one to answer with, or none to
    // cancel (the request then fails with MivUrlErrorDomain -1012).
    virtual std::optional<plat::HttpCredential> sessionDidReceiveChallenge(const DavSession& session,
                                                                           const plat::HttpChallenge& challenge) = 0;
    // One line of the protocol transcript, sent or received.
    virtual void sessionDidTranscribe(const DavSession& session, bool sent, const QString& line) = 0;
};
