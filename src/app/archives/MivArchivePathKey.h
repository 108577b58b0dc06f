#pragma once

#include <QString>

#include <optional>

// The path key of an item inside an archive, or of an archive's root:
//
//   PREFIX ":/" ARCHIVE "!/" INNER
//
// ARCHIVE is the path key of the archive file's own item (a local path,
// which begins with "/", so local keys read "zip://home/a.zip!/"), INNER
// the entry's path inside the archive, with no leading "/" (empty for the
// root). A key splits at its first "!/", so the archive part carries "%"
// and "!" percent-escaped, and so do bytes that are not UTF-8 (kept in
// paths as lone surrogates): an archive path holding "!/" or "%41" comes
// back as it was. The inner part is taken as it stands.
struct MivArchivePathKey
{
    QString prefix;
    // The archive file's own key, escapes removed.
    QString archive;
    // What follows the first "!/", starting with its "/"; null when the key
    // has no "!/".
    QString inner;

    // The head every key of the prefix begins with: PREFIX ":/".
    static QString head(const QString& prefix);
    // Keys of local archives: PREFIX "://"; a remote archive's key (its
    // archive part a URL) is not claimed.
    static bool claims(const QString& prefix, const QString& key);
    // The text every claimed key begins with (empty: none is claimed).
    static QString claimedStart(const QString& prefix);
    // nullopt when the key does not begin with the prefix's head.
    static std::optional<MivArchivePathKey> parse(const QString& prefix, const QString& key);
    // The key of the root ("...!/") of the archive with that item key.
    static QString rootKey(const QString& prefix, const QString& archiveKey);
    // The archive part as it is written in a key.
    static QString escapeArchivePart(const QString& archiveKey);
    static QString unescapeArchivePart(const QString& text);

    // The root key when there is no inner path or only "/".
    bool namesRoot() const { return inner.isNull() || inner == QLatin1String("/"); }
};
