#pragma once

#include "FileData/Local/MivScopedBookmark.h"

#include <QList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

// The folders the user granted access to. No process is confined to them
// on Linux, so nothing enforces them: the grants are remembered,
// saved under "Bookmark" in the settings' store and cleared as asked, and
// every access test answers as if the granted folders were all there is.
class MivFolderGrants
{
public:
    MivFolderGrants() = delete;

    static QUrl resolveDefaultURL();
    static QString anyGrantedPath();
    static bool isRootPath(const QString& path);
    static bool isAnyScopedBookmarkParentForURL(const QUrl& url, bool exactMatch);
    static bool isURLAGrantedFolder(const QUrl& url);
    static bool isURLGranted(const QUrl& url);

    static bool addScopedBookmarkForURL(const QUrl& url, const QByteArray& bookmark);
    static bool createScopedBookmarkForURL(const QUrl& url);
    static QList<std::shared_ptr<MivScopedBookmark>> scopedBookmarksRelatedToURL(const QUrl& url);
    static bool setScopedURL(const QUrl& url);
    static void clearScopedBookmarks();
    static QList<std::shared_ptr<MivScopedBookmark>> scopedBookmarks();

    // Granted folder path -> bookmark data.
    static QVariantMap serializeScopedBookmarks();
    static void serialize();
    static void deserializeScopedBookmarks(const QVariantMap& saved);
    static bool restoreScopedBookmarkForPath(const QString& path, const QVariantMap& saved);
    static void logScopedBookmarks();
};
