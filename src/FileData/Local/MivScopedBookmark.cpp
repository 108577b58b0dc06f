/*
 * Compares granted folders with other paths and converts between folders and bookmark data. Both
 * comparisons bring each side into one form first: links resolved where possible, then a closing
 * slash. They therefore touch the file system, and their answer can change when a link does.
 */
#include "FileData/Local/MivScopedBookmark.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

MivScopedBookmark::MivScopedBookmark(QUrl url, QByteArray bookmark) : m_url(std::move(url)), m_bookmark(std::move(bookmark)) {}

QString MivScopedBookmark::path() const
{
    // The root is returned as it is, since its slash is the whole path.
    const QString path = plat::Path::fromFileUrl(m_url);
    return path == QLatin1String("/") ? path : plat::PathString::strippingTrailingSlashes(path);
}

bool MivScopedBookmark::startAccessing()
{
    // No folder offers a security scope here, which counts as success.
    m_isAccessing = true;
    MIV_LOG_INFO(QStringLiteral("[Grants] START accessing resource: %1").arg(path()));
    return m_isAccessing;
}

void MivScopedBookmark::stopAccessing()
{
    m_isAccessing = false;
}

QUrl MivScopedBookmark::resolveURLFromPath(const QString& path)
{
    if (path.isEmpty())
        return QUrl();
    // A path that does not resolve (gone, or a dangling link) stays as given.
    const QString resolved = plat::Path::realPath(path);
    // realPath gives null for what it cannot resolve; the path is then only tidied as text, so a
    // grant for a deleted folder can still be compared.
    return plat::Path::toFileQUrl(resolved.isNull() ? plat::PathString::standardizingPath(path) : resolved);
}

QString MivScopedBookmark::resolvePathFromURL(const QUrl& url)
{
    const QString path = plat::Path::fromFileUrl(url);
    return path.endsWith(u'/') ? path : path + u'/';
}

bool MivScopedBookmark::isPrefixForPath(const QString& path, bool exact) const
{
    const QString own = resolvePathFromURL(resolveURLFromPath(this->path()));
    const QString other = resolvePathFromURL(resolveURLFromPath(path));
    // Both end in "/", so "/a/" is a prefix of "/a/x/" but not of "/ab/".
    const bool result = exact ? own == other : other.startsWith(own) && other != own;
    MIV_LOG_DEBUG(QStringLiteral("[Grants] is path: %1 prefix for %2: %3")
                      .arg(this->path(), path, result ? QStringLiteral("YES") : QStringLiteral("NO")));
    return result;
}

// The mirror of isPrefixForPath, with the grant as the inner path: a grant for "/a/x" matches "/a"
// when not exact, while "/a/x" itself matches only when exact.
bool MivScopedBookmark::matchesPrefix(const QString& path, bool exact) const
{
    const QString own = resolvePathFromURL(resolveURLFromPath(this->path()));
    const QString other = resolvePathFromURL(resolveURLFromPath(path));
    MIV_LOG_DEBUG(QStringLiteral("[Grants] matchesPrefix: %1 in path %2").arg(this->path(), path));
    return exact ? own == other : own.startsWith(other) && own != other;
}

QByteArray MivScopedBookmark::bookmarkDataForURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return QByteArray();
    // Percent-encoding leaves only ASCII characters, so Latin-1 loses nothing.
    return plat::Path::toFileUrl(plat::Path::fromFileUrl(url)).toLatin1();
}

QUrl MivScopedBookmark::urlFromBookmarkData(const QByteArray& bookmark)
{
    const QString text = QString::fromLatin1(bookmark);
    // Three slashes mean an empty host, so a URL naming another machine is turned down. Strict
    // parsing then rejects malformed text, where the tolerant mode would repair it.
    if (!text.startsWith(QLatin1String("file:///")))
        return QUrl();
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}
