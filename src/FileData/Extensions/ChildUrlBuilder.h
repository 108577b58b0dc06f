#pragma once

#include <QString>
#include <QUrl>

// The URLs of one folder's entries, made by the thousand for a listing.
//
// Each URL is exactly the one UrlParameters::suburlForURL gives for the
// folder and the name, but made from a copy of the folder's URL with only
// the path set, not from a text parsed again: the copies share the folder's
// scheme, user, password, host and query texts (QUrl's parts are implicitly
// shared), where a parsed text gives every entry a string of its own for
// each. A folder URL that the rebuilding would change (a fragment, dot
// segments, a password without a user) and a name that is not one plain
// path segment take the rebuilding itself.
//
// A value; safe to share between threads for reading.
class ChildUrlBuilder
{
public:
    // The folder in its folder form (its path ends with "/").
    explicit ChildUrlBuilder(const QUrl& folder);

    // UrlParameters::suburlForURL(folder, name).
    QUrl urlForName(const QString& name) const;
    // The folder's folder form (suburlForURL(folder, "/")) with the
    // percent-escaped segment joined onto its path, as
    // QUrl::setPath(path, QUrl::TolerantMode) reads it.
    QUrl urlForEscapedName(const QString& escapedName) const;
    // The decoded path of urlForName(name) (what MivFileUtils::resolvePath
    // reads from it), joined without making the URL where the name joins
    // the folder's path as it is; null where it does not (the URL is then
    // made and read).
    QString pathForName(const QString& name) const;
    // Whether pathForName gives a path for the name (which then ends in it).
    bool joinsPathForName(const QString& name) const;

private:
    // Whether the escaped segment joins onto the folder's path as it is.
    bool isPlainSegment(const QString& escapedName) const;
    QUrl joined(const QString& escapedName) const;

    QUrl m_folder;
    // The folder's path as escaped in its URL, ending with "/".
    QString m_folderPath;
    // The same decoded.
    QString m_folderDecodedPath;
    // The folder's URL rebuilds as itself, so a child differs from it in
    // its path only.
    bool m_shareParts = false;
};
