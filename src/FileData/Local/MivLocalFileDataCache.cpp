#include "FileData/Local/MivLocalFileDataCache.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivEventData.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivWatchdog.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/MivUtils.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"

namespace {

// The entry path a key stands for: the key is the percent-encoding of the
// path's bytes, so decoding gives the bytes back exactly.
QByteArray nativePathOfKey(const QString& key)
{
    return key.isEmpty() ? QByteArray() : plat::Path::percentDecode(key.toUtf8());
}

// A path as the kernel's bytes without its trailing "/" (the key's form).
QByteArrayView trimmedNative(const QByteArray& path)
{
    qsizetype length = path.size();
    while (length > 1 && path.at(length - 1) == '/')
        --length;
    return QByteArrayView(path).first(length);
}

// The key of a URL; empty for anything but a local file URL.
QString keyOfURL(const QUrl& url)
{
    return MivLocalFileDataCache::preparedPath(plat::Path::fromFileUrl(url));
}

} // namespace

MivLocalFileDataCache::MivLocalFileDataCache() : _ncache(kCapacity) {}

MivLocalFileDataCache::~MivLocalFileDataCache()
{
    if (_notifier)
        MivWatchdog::sharedInstance().unregisterNotifier(_notifier);
}

const std::shared_ptr<MivLocalFileDataCache>& MivLocalFileDataCache::sharedInstance()
{
    // Never destroyed: workers that make local items may run while the
    // process exits.
    static const plat::NoDestructor<std::shared_ptr<MivLocalFileDataCache>> instance([] {
        auto cache = std::make_shared<MivLocalFileDataCache>();
        cache->clear(); // starts the notifier, which needs the shared pointer
        return cache;
    }());
    return *instance;
}

void MivLocalFileDataCache::resetForTesting() { sharedInstance()->clear(); }

QString MivLocalFileDataCache::preparedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // "/tmp/x/" and "/tmp/x" are one entry.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return MivUtils::sanitizedString(trimmed);
}

QString MivLocalFileDataCache::preparedNativePath(const QByteArray& path)
{
    // The key preparedPath gives for the decoded path, made from the bytes
    // without decoding them first (the codec gives the same bytes back).
    qsizetype length = path.size();
    while (length > 1 && path.at(length - 1) == '/')
        --length;
    return MivUtils::sanitizedNative(length == path.size() ? path : path.first(length));
}

MivFileDataPtr MivLocalFileDataCache::validatedLookup(QByteArrayView nativeKey, MivLocalFileAttributesPtr* fresh,
                                                    const MivLocalFileAttributesPtr& given)
{
    return validatedLookup(nativeKey, Cache::hashOf(nativeKey), fresh, given);
}

MivFileDataPtr MivLocalFileDataCache::validatedLookup(QByteArrayView nativeKey, std::size_t hash,
                                                    MivLocalFileAttributesPtr* fresh,
                                                    const MivLocalFileAttributesPtr& given)
{
    if (nativeKey.isEmpty())
        return nullptr;
    MivFileDataPtr item = _ncache.objectForKey(nativeKey, hash);
    if (!item && !fresh)
        return nullptr;
    MivLocalFileAttributesPtr current = given ? given : MivLocalFileAttributes::read(nativeKey.toByteArray());
    if (fresh)
        *fresh = current;
    if (!item)
        return nullptr;
    bool stale = !current->valid();
    if (!stale) {
        if (const auto* local = dynamic_cast<const MivLocalFileData*>(item.get())) {
            // An item that has read nothing yet cannot hold old attributes.
            const MivLocalFileAttributesPtr known = local->attributes();
            stale = known && known->valid() && !known->sameVersionAs(*current);
        }
    }
    if (!stale)
        return item;
    // Only this very entry goes: another thread may have put a fresh one.
    MivFileDataPtr removed = _ncache.removeObjectForKey(nativeKey, hash);
    if (removed && removed != item)
        _ncache.setObject(std::move(removed), nativeKey, hash);
    return nullptr;
}

MivFileDataPtr MivLocalFileDataCache::getEntryForURL(const QUrl& url)
{
    MivFileDataPtr item = validatedLookup(nativePathOfKey(keyOfURL(url)), nullptr);
    if (item && item->blocked())
        item->setBlocked(false);
    return item;
}

MivFileDataPtr MivLocalFileDataCache::getOrCreateEntryForNativePath(const QByteArray& path,
                                                                  const MivLocalFileAttributesPtr& current)
{
    if (!path.startsWith('/') || !current)
        return nullptr;
    const QByteArrayView key = trimmedNative(path);
    const std::size_t hash = Cache::hashOf(key);
    if (MivFileDataPtr item = validatedLookup(key, hash, nullptr, current))
        return item;
    // Made from the path: no URL is built from the bytes only to be parsed
    // back into the same path.
    auto made = MivUrlFileData::createWithPath<MivLocalFileData>(plat::Path::fromNative(path), false);
    if (current->valid())
        made->adoptAttributes(current);
    _ncache.setObject(made, key, hash);
    return made;
}

MivFileDataPtr MivLocalFileDataCache::getOrCreateEntryForURL(const QUrl& url)
{
    const QByteArray key = nativePathOfKey(keyOfURL(url));
    if (key.isEmpty())
        return nullptr;
    MivLocalFileAttributesPtr fresh;
    if (MivFileDataPtr item = validatedLookup(key, &fresh))
        return item;
    MivFileDataPtr made = MivFileDataManager::makeLocalInstanceForURL(url, false, false);
    if (!made)
        return nullptr;
    if (auto* local = dynamic_cast<MivLocalFileData*>(made.get()); local && fresh && fresh->valid())
        local->adoptAttributes(fresh);
    _ncache.setObject(made, key);
    // When another thread stored its item first, that one is kept; the
    // caller still gets the item it asked to be made.
    return made;
}

MivFileDataPtr MivLocalFileDataCache::makeFreshItem(const QUrl& url, bool withRefresh)
{
    return MivUrlFileData::createWithURL<MivLocalFileData>(url, withRefresh);
}

MivFileDataPtr MivLocalFileDataCache::makeFreshItemForPath(const QString& path, bool withRefresh)
{
    return MivUrlFileData::createWithPath<MivLocalFileData>(path, withRefresh);
}

bool MivLocalFileDataCache::putEntry(const MivFileDataPtr& item)
{
    QString key;
    if (const auto* local = dynamic_cast<const MivLocalFileData*>(item.get()))
        key = preparedPath(local->sourcePath());  // without building its URL
    else if (const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get()))
        key = keyOfURL(urlItem->fileURL());
    if (key.isEmpty())
        return false;
    _ncache.setObject(item, nativePathOfKey(key));
    return true;
}

bool MivLocalFileDataCache::invalidate(const MivFileDataPtr& item)
{
    if (!item)
        return false;
    const QString pathKey = item->pathKey();
    const QString realPath = item->realPath();
    bool cached = false;
    if (!realPath.isEmpty() && realPath != pathKey)
        cached = invalidatePath(realPath, true);
    return invalidatePath(pathKey, true) || cached;
}

void MivLocalFileDataCache::invalidatePaths(const QStringList& paths)
{
    for (const QString& path : paths)
        invalidatePath(path);
}

bool MivLocalFileDataCache::invalidatePath(const QString& path) { return invalidatePath(path, true); }

bool MivLocalFileDataCache::invalidatePath(const QString& path, bool withParent)
{
    const MivFileDataPtr removed = removeForKey(preparedPath(path));
    if (!removed)
        return false;
    if (withParent) {
        QString current = removed->pathKey();
        for (;;) {
            const QString above = plat::PathString::deletingLastPathComponent(current);
            if (above.isEmpty() || above == current)
                break;
            removeForKey(preparedPath(above));
            current = above;
        }
    }
    return true;
}

void MivLocalFileDataCache::put(const MivFileDataPtr& value, const QString& forKey)
{
    if (!value || forKey.isEmpty())
        return;
    _ncache.setObject(value, nativePathOfKey(forKey));
}

MivFileDataPtr MivLocalFileDataCache::getForKey(const QString& key) { return validatedLookup(nativePathOfKey(key), nullptr); }

MivFileDataPtr MivLocalFileDataCache::getForKey(const QString& key, bool) { return getForKey(key); }

MivFileDataPtr MivLocalFileDataCache::removeForKey(const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    return _ncache.removeObjectForKey(nativePathOfKey(key));
}

MivFileDataPtr MivLocalFileDataCache::computeIfAbsentForKey(const QString& key,
                                                          const std::function<MivFileDataPtr()>& computeBlock)
{
    if (key.isEmpty())
        return nullptr;
    if (MivFileDataPtr item = getForKey(key))
        return item;
    if (!computeBlock)
        return nullptr;
    MivFileDataPtr made = computeBlock();
    put(made, key);
    return made;
}

void MivLocalFileDataCache::clear()
{
    _ncache.removeAllObjects();
    restartNotifier();
}

void MivLocalFileDataCache::restartNotifier()
{
    const std::weak_ptr<MivLocalFileDataCache> self = weak_from_this();
    if (self.expired())
        return; // not owned by a shared pointer yet
    NotifierPtr fresh = Notifier::createOverWatchedFolders(self, std::any(), kNotifierFlags);
    fresh->setDebug(false);
    fresh->setFiltered(false);
    // Events never take this lock, and the watchdog takes none of ours.
    plat::MutexLock lock(_notifierLock);
    if (_notifier)
        MivWatchdog::sharedInstance().unregisterNotifier(_notifier);
    _notifier = fresh;
    MivWatchdog::sharedInstance().registerNotifier(fresh);
}

NotifierPtr MivLocalFileDataCache::notifier() const
{
    plat::MutexLock lock(_notifierLock);
    return _notifier;
}

void MivLocalFileDataCache::handleEvent(const MivEventData& event, Notifier&)
{
    handleEvent(event.flags(), event.path());
}

void MivLocalFileDataCache::handleEvent(quint32 flags, const QString& path)
{
    if (flags & kInvalidateWithParentsMask)
        invalidatePath(path, true);
    else if (flags & kInvalidatePathMask)
        invalidatePath(path, false);
}

std::size_t MivLocalFileDataCache::size() const { return _ncache.size(); }
