#pragma once

#include "app/dropbox/MivDropboxAccount.h"
#include "app/dropbox/MivDropboxFailure.h"
#include "app/dropbox/MivDropboxMetadata.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reads the service's replies. Every reply is hostile input: wrong types,
// missing fields, huge numbers, deep nesting and invalid UTF-8 make the
// reply unreadable (nullopt), and a listing drops the entries it cannot
// use (a name that is no single component, a negative or missing size),
// logging each.
class MivDropboxReplyReader
{
public:
    // Documents nested deeper than this are refused before parsing.
    static constexpr int kMaxNesting = 64;

    // An entry: a metadata object, or an object holding one under
    // "metadata" when wrapped (the _v2 routes answer that way).
    static std::optional<MivDropboxMetadata> metadata(const QByteArray& json, bool wrapped = false);
    // One page of a folder listing; *hasMore tells whether the service
    // holds more, and *cursor names the page that follows (empty when the
    // answer names none).
    static std::optional<QList<MivDropboxMetadata>> listing(const QByteArray& json, bool* hasMore = nullptr,
                                                            QString* cursor = nullptr);
    // A file's revisions, newest first.
    static std::optional<QList<MivDropboxMetadata>> revisions(const QByteArray& json);
    static std::optional<MivDropboxAccount> account(const QByteArray& json);
    // The address of a new shared link; empty when there is none.
    static QString sharedLinkUrl(const QByteArray& json);
    // The preview address of a folder shared at once; empty while the
    // service still works on it, or on an unreadable reply.
    static QString sharedFolderPreviewUrl(const QByteArray& json);
    // The session an upload session start named; empty when unreadable.
    static QString uploadSessionId(const QByteArray& json);

    struct TokenGrant
    {
        QString accessToken;
        QString refreshToken;
        QString accountId;
    };
    // A token endpoint's answer; nullopt without an access token.
    static std::optional<TokenGrant> tokenGrant(const QByteArray& json);

    // A reply outside 2xx: its kind by status, its text and tags from the
    // body. retryAfter is the Retry-After header's value.
    static MivDropboxFailure failure(int status, const QByteArray& body, const QByteArray& retryAfter = QByteArray());

    // The service's text of a body that is not JSON, made safe for a log and
    // an alert: control characters gone, at most 300 characters.
    static QString plainText(const QByteArray& body);
};
