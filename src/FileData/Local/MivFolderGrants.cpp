/*
 * Keeps the process's folder grants in one list behind a mutex and answers access questions by
 * matching paths against it. A grant must start accessing its folder before it is appended, and is
 * stopped when it is taken out. Functions that touch the list take the lock once and go on through
 * the helpers ending in Locked, which expect it held. Saving turns the list into a map of path to
 * bookmark; restoring resolves each bookmark to its folder again.
 */
#include "FileData/Local/MivFolderGrants.h"

#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileDataHelpers.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace {

const QString kBookmarkKey = QStringLiteral("Bookmark");

QString tr(const char* text) { return QCoreApplication::translate("MivFolderGrants", text); }

struct State
{
    // Operations that hold it go on through the *Locked steps below.
    plat::Mutex lock;
    QList<std::shared_ptr<MivScopedBookmark>> grants MIV_GUARDED_BY(lock);
    bool root MIV_GUARDED_BY(lock) = false;
};

State& state()
{
    static State s;
    return s;
}

QString urlText(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

// Stops at the first grant that matches; an empty list gives false. The grant itself interprets
// exactMatch: isURLAGrantedFolder() passes true, isURLGranted() false.
bool anyGrantIsPrefixLocked(const QString& path, bool exactMatch) MIV_REQUIRES(state().lock)
{
    for (const auto& grant : state().grants) {
        if (grant->isPrefixForPath(path, exactMatch)) {
            MIV_LOG_DEBUG(QStringLiteral("Scoped %1 is prefix for: %2 exact: %3")
                              .arg(grant->path(), path, exactMatch ? QStringLiteral("YES") : QStringLiteral("NO")));
            return true;
        }
    }
    return false;
}

// A grant that has started accessing its folder; null (logged) when it cannot.
std::shared_ptr<MivScopedBookmark> startedGrant(const QUrl& url, const QByteArray& bookmark)
{
    auto grant = std::make_shared<MivScopedBookmark>(url, bookmark);
    if (!grant->startAccessing()) {
        MIV_LOG_ERROR(QStringLiteral("[Grants] FAILED TO START accessing resource: %1").arg(grant->path()));
        return nullptr;
    }
    return grant;
}

void addGrantLocked(const std::shared_ptr<MivScopedBookmark>& grant) MIV_REQUIRES(state().lock)
{
    state().grants.append(grant);
    state().root = MivFolderGrants::isRootPath(grant->path());
}

// The bookmark of a folder; empty (logged) when there is none.
QByteArray bookmarkFor(const QUrl& url)
{
    const QByteArray bookmark = MivScopedBookmark::bookmarkDataForURL(url);
    if (bookmark.isEmpty()) {
        MIV_LOG_ERROR(QStringLiteral("[Grants] Error creating security scoped bookmark for URL '%1' : %2")
                          .arg(urlText(url), tr("not a local folder")));
    }
    return bookmark;
}

// Selects with matchesPrefix(), not with the isPrefixForPath() of the access tests. The result is
// a separate list sharing the same grants, so setScopedURL() can remove from the original while it
// goes through this one.
QList<std::shared_ptr<MivScopedBookmark>> relatedGrantsLocked(const QString& path) MIV_REQUIRES(state().lock)
{
    QList<std::shared_ptr<MivScopedBookmark>> related;
    for (const auto& grant : state().grants) {
        if (grant->matchesPrefix(path, false))
            related.append(grant);
    }
    return related;
}

void clearGrantsLocked() MIV_REQUIRES(state().lock)
{
    MIV_LOG_INFO(QStringLiteral("[Grants] CLEAR SCOPED BOOKMARKS"));
    // Stopped explicitly, because a caller of scopedBookmarks() may still hold the grant, and
    // emptying the list would then not end it.
    for (const auto& grant : state().grants)
        grant->stopAccessing();
    state().grants.clear();
    state().root = false;
}

// The map is keyed by path, so two grants of one folder are saved as one entry, with the later
// bookmark. Grants without a URL or a bookmark are left out.
QVariantMap serializedGrantsLocked() MIV_REQUIRES(state().lock)
{
    QVariantMap saved;
    for (const auto& grant : state().grants) {
        if (grant->url().isEmpty() || grant->bookmark().isEmpty())
            continue;
        saved.insert(grant->path(), grant->bookmark());
    }
    return saved;
}

// The saved grant of a path, started; null (logged) when it is missing,
// stale or cannot start.
std::shared_ptr<MivScopedBookmark> restoredGrant(const QString& path, const QVariantMap& saved)
{
    const QByteArray bookmark = saved.value(path).toByteArray();
    if (bookmark.isEmpty())
        return nullptr;
    MIV_LOG_INFO(QStringLiteral("[Grants] Restoring bookmark for path %1").arg(path));
    const QUrl url = MivScopedBookmark::urlFromBookmarkData(bookmark);
    if (url.isEmpty()) {
        MIV_LOG_ERROR(
            QStringLiteral("[Grants] Failed to resolve bookmark for %1: %2").arg(path, tr("the data names no folder")));
        return nullptr;
    }
    // A folder that is gone is what a stale bookmark is here.
    struct stat info
    {};
    // Tested before the grant is started. A file that now bears the folder's name counts as stale
    // too.
    const bool stale = plat::Path::stat(plat::Path::fromFileUrl(url), &info) != 0 || !S_ISDIR(info.st_mode);
    auto grant = stale ? nullptr : startedGrant(url, bookmark);
    if (!grant)
        MIV_LOG_INFO(QStringLiteral("[Grants] Bookmark is stale: %1").arg(path));
    return grant;
}

} // namespace

QUrl MivFolderGrants::resolveDefaultURL()
{
    const QString home = plat::PathString::homeDirectory();
    return plat::Path::toFileQUrl(home.isEmpty() ? QStringLiteral("/") : home);
}

// The first grant in the list, or the default folder when there is none, so the result need not be
// a granted path.
QString MivFolderGrants::anyGrantedPath()
{
    plat::MutexLock guard(state().lock);
    if (!state().grants.isEmpty())
        return state().grants.first()->path();
    return plat::Path::fromFileUrl(resolveDefaultURL());
}

bool MivFolderGrants::isRootPath(const QString& path) { return path == QLatin1String("/"); }

bool MivFolderGrants::isAnyScopedBookmarkParentForURL(const QUrl& url, bool exactMatch)
{
    if (url.isEmpty())
        return false;
    const QString path = plat::Path::fromFileUrl(url);
    plat::MutexLock guard(state().lock);
    return anyGrantIsPrefixLocked(path, exactMatch);
}

bool MivFolderGrants::isURLAGrantedFolder(const QUrl& url) { return isAnyScopedBookmarkParentForURL(url, true); }

bool MivFolderGrants::isURLGranted(const QUrl& url)
{
    // An empty URL or one of another scheme, such as https, passes here, whereas
    // isAnyScopedBookmarkParentForURL() answers false for an empty one.
    if (url.isEmpty() || !url.isLocalFile()) {
        MIV_LOG_DEBUG(QStringLiteral("[Grants] NOT URL OR NOT FILE URL: %1").arg(urlText(url)));
        return true;
    }
    const QString path = plat::Path::fromFileUrl(url);
    plat::MutexLock guard(state().lock);
    if (state().root) {
        MIV_LOG_DEBUG(QStringLiteral("[Grants] ROOT FOLDER ACCESSED"));
        return true;
    }
    return anyGrantIsPrefixLocked(path, false);
}

bool MivFolderGrants::addScopedBookmarkForURL(const QUrl& url, const QByteArray& bookmark)
{
    // Started before the lock is taken; a failure leaves the list untouched.
    const auto grant = startedGrant(url, bookmark);
    if (!grant)
        return false;
    plat::MutexLock guard(state().lock);
    addGrantLocked(grant);
    return true;
}

bool MivFolderGrants::createScopedBookmarkForURL(const QUrl& url)
{
    const QByteArray bookmark = bookmarkFor(url);
    if (bookmark.isEmpty())
        return false;
    // This call takes the lock itself, so it must not be held here.
    return addScopedBookmarkForURL(url, bookmark);
}

QList<std::shared_ptr<MivScopedBookmark>> MivFolderGrants::scopedBookmarksRelatedToURL(const QUrl& url)
{
    const QString path = plat::Path::fromFileUrl(url);
    plat::MutexLock guard(state().lock);
    return relatedGrantsLocked(path);
}

bool MivFolderGrants::setScopedURL(const QUrl& url)
{
    MIV_LOG_INFO(QStringLiteral("[Grants] URL selected on file permission dialog: %1").arg(urlText(url)));
    bool added = false;
    {
        // One lock spans the search, the append and the removals, so no reader finds the old
        // grants gone before the new one is in.
        plat::MutexLock guard(state().lock);
        // Collected before the new grant is appended, so that one cannot be among those removed
        // below.
        const auto covered = relatedGrantsLocked(plat::Path::fromFileUrl(url));
        const QByteArray bookmark = bookmarkFor(url);
        const auto made = bookmark.isEmpty() ? nullptr : startedGrant(url, bookmark);
        added = made != nullptr;
        if (added) {
            addGrantLocked(made);
            // The new, wider grant replaces those inside it.
            for (const auto& grant : covered) {
                grant->stopAccessing();
                // Compares pointers, not paths: an older grant of the same folder goes and the new
                // one stays.
                state().grants.removeAll(grant);
            }
        }
    }
    // Items are read again with the new rights.
    if (const auto cache = MivLocalFileDataCache::sharedInstance())
        cache->clear();
    // On false the earlier grants are still in place, but the cache has been cleared all the same.
    return added;
}

void MivFolderGrants::clearScopedBookmarks()
{
    plat::MutexLock guard(state().lock);
    clearGrantsLocked();
}

QList<std::shared_ptr<MivScopedBookmark>> MivFolderGrants::scopedBookmarks()
{
    plat::MutexLock guard(state().lock);
    // The list is a copy, but its grants are the live ones.
    return state().grants;
}

QVariantMap MivFolderGrants::serializeScopedBookmarks()
{
    plat::MutexLock guard(state().lock);
    return serializedGrantsLocked();
}

void MivFolderGrants::serialize()
{
    MIV_LOG_INFO(QStringLiteral("[Grants] SAVING GRANTS ..."));
    const auto provider = MivFileDataHelpers::fileDataPropertiesProvider();
    // Held until the map is handed over, so concurrent saves reach the provider in the order in
    // which they read the list.
    plat::MutexLock guard(state().lock);
    if (!provider) {
        MIV_LOG_ERROR(QStringLiteral("[Grants] Warning: Cannot persist bookmarks – properties dictionary is nil."));
        return;
    }
    provider->setDictObject(serializedGrantsLocked(), kBookmarkKey);
}

void MivFolderGrants::deserializeScopedBookmarks(const QVariantMap& saved)
{
    plat::MutexLock guard(state().lock);
    // Earlier grants go even when the saved map is empty. The lock is kept through the refill, so
    // readers wait instead of meeting a half-filled list.
    clearGrantsLocked();
    // The map iterates in key order, not in the order of granting: /b granted before /a comes back
    // as /a, /b, and anyGrantedPath() then gives /a.
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (const auto grant = restoredGrant(it.key(), saved))
            addGrantLocked(grant);
    }
}

// Adds to the present grants, where deserializeScopedBookmarks() replaces them. The folder is
// checked and started before the lock is taken, and a failure changes nothing.
bool MivFolderGrants::restoreScopedBookmarkForPath(const QString& path, const QVariantMap& saved)
{
    const auto grant = restoredGrant(path, saved);
    if (!grant)
        return false;
    plat::MutexLock guard(state().lock);
    addGrantLocked(grant);
    return true;
}

void MivFolderGrants::logScopedBookmarks()
{
    plat::MutexLock guard(state().lock);
    for (const auto& grant : state().grants)
        MIV_LOG_INFO(QStringLiteral("[Grants] %1 — active: %2").arg(grant->path()).arg(grant->isAccessing() ? 1 : 0));
}
