#pragma once

#include "platform/HttpClient.h"

#include <QUrl>

#include <memory>

class IDavSessionDelegate;

// One WebDAV session with a server: the root URL it was made with (user and
// password included), the HTTP client its requests share (kept-alive
// connections, the answered credential) and the delegate it asks for
// credentials and tells its transcript to.
class DavSession
{
public:
    DavSession(const QUrl& rootURL, std::weak_ptr<IDavSessionDelegate> delegate);
    DavSession(const DavSession&) = delete;
    DavSession& operator=(const DavSession&) = delete;

    // With user and password: the challenge answer is made from it.
    const QUrl& rootURL() const { return m_rootURL; }
    // The URL of a path on the session's server (the path as escaped in a
    // URL), without user and password.
    QUrl urlForPath(const QString& encodedPath) const;
    // The root URL without its password, for log lines.
    QString description() const;

    plat::HttpClient& client() { return m_client; }

    // Seconds a server may stay silent before a request fails (20); tests
    // lower it for the sessions made after.
    static int idleTimeoutSeconds();
    static void setIdleTimeoutSeconds(int seconds);

private:
    const QUrl m_rootURL;
    const std::weak_ptr<IDavSessionDelegate> m_delegate;
    plat::HttpClient m_client;
};
