#include "FileData/Extensions/ChildUrlBuilder.h"

#include "FileData/Extensions/UrlParameters.h"

#include <algorithm>

ChildUrlBuilder::ChildUrlBuilder(const QUrl& folder)
    : m_folder(folder)
    , m_folderPath(folder.path(QUrl::FullyEncoded))
    , m_folderDecodedPath(folder.path(QUrl::FullyDecoded))
{
    // The rebuilding keeps every part but the path as escaped in the URL,
    // drops a fragment and removes dot segments: a folder that comes back
    // unchanged from it gives its entries' URLs by joining paths alone.
    if (m_folderPath.endsWith(QLatin1Char('/')) && folder.isValid()) {
        const QUrl rebuilt = UrlParameters::suburlForURL(folder, QString());
        m_shareParts = rebuilt == folder && rebuilt.toString(QUrl::FullyEncoded) == folder.toString(QUrl::FullyEncoded);
    }
}

bool ChildUrlBuilder::isPlainSegment(const QString& escapedName) const
{
    // "." and ".." would step through the folder, "/" would add a level,
    // and a leading "/" is taken off by the rebuilding.
    return m_shareParts && !escapedName.isEmpty() && escapedName != QLatin1String(".")
           && escapedName != QLatin1String("..") && !escapedName.contains(QLatin1Char('/'));
}

QUrl ChildUrlBuilder::joined(const QString& escapedName) const
{
    QUrl url = m_folder;
    url.setPath(m_folderPath + escapedName, QUrl::TolerantMode);
    return url;
}

QUrl ChildUrlBuilder::urlForName(const QString& name) const
{
    const QString segment = UrlParameters::escapePath(name, UrlParameters::kUTF8StringEncoding);
    if (segment.isNull() || !isPlainSegment(segment))
        return UrlParameters::suburlForURL(m_folder, name);
    return joined(segment);
}

QString ChildUrlBuilder::pathForName(const QString& name) const
{
    return joinsPathForName(name) ? m_folderDecodedPath + name : QString();
}

bool ChildUrlBuilder::joinsPathForName(const QString& name) const
{
    // The joined URL's path decodes as the folder's decoded path and the
    // name, an escape never spanning the "/" between them. Printable ASCII
    // only: each of its escapes is of one byte and decodes to the name
    // again, and escaping it neither adds nor takes a "/" nor changes "."
    // and "..", so the name is a plain segment as its escaped form is.
    const bool printableAscii = std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F;
    });
    return printableAscii && isPlainSegment(name);
}

QUrl ChildUrlBuilder::urlForEscapedName(const QString& escapedName) const
{
    if (m_shareParts)
        return joined(escapedName);
    QUrl url = UrlParameters::suburlForURL(m_folder, QStringLiteral("/"));
    url.setPath(url.path(QUrl::FullyEncoded) + escapedName, QUrl::TolerantMode);
    return url;
}
