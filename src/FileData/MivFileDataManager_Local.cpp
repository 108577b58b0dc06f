// The factory's part for local items, in an object of its own: the local
// items make their neighbours through it, so code that handles local files
// alone links neither every kind of server's items nor their libraries.
#include "FileData/MivFileDataManager.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileData.h"
#include "FileData/MivItemHooks.h"
#include "platform/Path.h"
#include "platform/PathString.h"

MivFileDataPtr MivFileDataManager::makeLocalInstanceForURL(const QUrl& url, bool withRefresh, bool useCache)
{
    // One URL per local path, whichever way it was written ("/tmp/x",
    // "file:///tmp/x", "file://localhost/tmp/x/"), so the cache hands out one
    // item for it. A file URL of another host names no local path.
    const QString path = plat::Path::fromFileUrl(url);
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    const QString canonical = plat::PathString::strippingTrailingSlashes(path);
    // The cache makes a missing entry through this call without the cache
    // and keeps it, so a second call for the same path answers the same item.
    // A fresh item is made from the path: it builds its URL only when asked.
    MivFileDataPtr item =
        useCache ? MivLocalFileDataCache::sharedInstance()->getOrCreateEntryForURL(plat::Path::toFileQUrl(canonical))
                 : MivLocalFileDataCache::makeFreshItemForPath(canonical, false);
    if (item && withRefresh)
        item->refresh();
    return item;
}

bool MivFileDataManager::checkMoveToTrash(const MivFileDataPtr& item)
{
    if (!item || !item->isLocalURLFile())
        return false;
    if (const auto* local = dynamic_cast<const MivLocalFileData*>(item.get()); local && local->remote())
        return false;
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get());
    const QUrl url = urlItem ? urlItem->fileURL() : QUrl();
    if (url.isEmpty())
        return false;
    return MivItemHooks::isLocalVolumeForURL(url).value_or(false) && url.isLocalFile();
}
