#pragma once

#include "FileData/NetFileData/WebDAV/DavResponseItem.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// Reads the reply of a PROPFIND (a DAV: multistatus document) and picks the
// members of a listed folder out of it. Replies are hostile input:
//
// - A document with a DTD is refused (no entity of a server is expanded),
//   as is one nested deeper than kMaxDepth, one with a part longer than
//   kMaxPartLength, one that is not well formed, and one whose root is not
//   DAV:multistatus: the listing fails with an error.
// - A response without an href, with a status other than 2xx, or with a
//   property value longer than kMaxTextLength, an unreadable or negative
//   length, is dropped (reported through the drop callback). Dates that
//   are not real dates are left out; the entry stays. Of a property given
//   twice the first counts.
// - Hrefs are resolved against the request's URL.
namespace DavMultistatus {

inline constexpr int kMaxDepth = 64;
inline constexpr qsizetype kMaxTextLength = 16 * 1024;
// No part of a document (a tag, a text, a comment, a CDATA section, a
// processing instruction) may run longer than this many bytes.
inline constexpr qsizetype kMaxPartLength = 1024 * 1024;

// Told why an entry was left out ("what: href").
using DropCallback = std::function<void(const QString& reason)>;

// The entries in document order; nullopt with the error for a document that
// cannot be used.
std::optional<QList<DavResponseItem>> parse(const QByteArray& document, const QUrl& requestURL, plat::Error* error,
                                            const DropCallback& dropped = {});

// The members of the folder among the entries, in order. An entry counts as
// the folder itself when its path, percent escapes removed and trailing "/"
// ignored, equals the folder's, wherever it stands in the reply. Entries of
// another scheme, host or port, not exactly one component below the
// folder, or whose name is "", ".", "..", or holds "/" (also escaped as
// "%2F"), NUL, CR or LF are dropped, as is a second entry of the same name.
QList<DavMember> members(const QUrl& folderURL, const QList<DavResponseItem>& entries,
                         const DropCallback& dropped = {});

// The entry that stands for the resource itself (as above); nullopt when the
// reply has none.
std::optional<DavResponseItem> selfEntry(const QUrl& resourceURL, const QList<DavResponseItem>& entries);

// The path of a URL as its segments, percent escapes removed, without empty
// segments (so a trailing "/" and "//" do not count).
QList<QByteArray> pathSegments(const QUrl& url);

// "Sat, 12 Dec 2026 11:40:02 GMT" (the HTTP date of getlastmodified);
// invalid for anything else or an impossible date.
QDateTime parseHttpDate(QStringView text);
// RFC 3339 ("2026-12-12T11:40:02Z", fractions and offsets allowed) of
// creationdate; invalid otherwise.
QDateTime parseRfc3339Date(QStringView text);

} // namespace DavMultistatus
