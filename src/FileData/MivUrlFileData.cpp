#include "FileData/MivUrlFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivNilFileData.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QElapsedTimer>
#include <QHashFunctions>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The URL's text without a password, as keys and descriptions show it.
QString stringWithoutPassword(const QUrl& url)
{
    return UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded);
}

// The decoded path the name and the parent come from.
QString itemPathOfURL(const QUrl& url)
{
    return url.isLocalFile() ? MivFileUtils::resolvePath(url) : UrlParameters::pathByReplacingPercentEscapes(url);
}

// The path of a file URL that is exactly the URL the path codec writes for
// it (so the URL can be rebuilt from the path with nothing lost); null for
// any other URL (another scheme, a host, a query, another spelling).
QString plainFilePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    const QString path = plat::Path::fromFileUrl(url);
    if (path.isEmpty() || plat::Path::toFileUrl(path) != url.toString(QUrl::FullyEncoded))
        return QString();
    return path;
}

// Surrogates are where a text may spell bytes another text decodes from
// (see plat::Path); only a path with one needs its canonical form.
bool hasSurrogates(const QString& path)
{
    return std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.isSurrogate(); });
}

QString nameOfPath(const QString& path)
{
    return path.isNull() ? QString() : plat::PathString::lastPathComponent(path);
}

// The folder part of a path as a text shared with the items made before it
// from the same folder on this thread: a listing makes its items one folder
// at a time, and each would otherwise keep its own copy of the folder.
MivSharedText sharedFolder(QStringView folder)
{
    thread_local MivSharedText last;
    if (last.text().isNull() || QStringView(last.text()) != folder)
        last = MivSharedText(folder.toString());
    return last;
}

// folder + "/" + leaf in one allocation.
QString joinedPath(const QString& folder, const QString& leaf)
{
    QString path(folder.size() + 1 + leaf.size(), Qt::Uninitialized);
    QChar* out = path.data();
    std::copy(folder.cbegin(), folder.cend(), out);
    out[folder.size()] = QLatin1Char('/');
    std::copy(leaf.cbegin(), leaf.cend(), out + folder.size() + 1);
    return path;
}

} // namespace

MivUrlFileData::MivUrlFileData(const QUrl& url) { initAddress(url); }

MivUrlFileData::MivUrlFileData(const DerivedName& derived)
{
    storeName(derived.name);
    FieldLock lock(this);
    _kind = AddressKind::Derived;
}

MivUrlFileData::MivUrlFileData(const LocalPath& local)
{
    if (!local.path.startsWith(QLatin1Char('/')))
        initAddress(plat::Path::toFileQUrl(local.path));
    else if (hasSurrogates(local.path))
        initPath(plat::Path::fromNative(plat::Path::toNative(local.path)));
    else
        initPath(local.path);
}

void MivUrlFileData::didCreateWithURL(bool withRefresh)
{
    didCreate();
    if (withRefresh)
        refresh();
}

// --- Address ---

QString MivUrlFileData::Address::pathKey() const
{
    if (fromPath)
        return leaf.isNull() ? key : joinedPath(key, leaf);
    // A server's URL keeps no key: it is its text without the password,
    // made when asked (a listing makes such items by the hundred thousand).
    if (key.isNull() && !url.isEmpty() && !url.isLocalFile())
        return stringWithoutPassword(url);
    return key;
}

bool MivUrlFileData::Address::pathParts(QStringView* folder, QStringView* last) const
{
    if (!leaf.isNull()) {
        *folder = key;
        *last = leaf;
        return true;
    }
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        *folder = QStringView();
        *last = key;
        return false;
    }
    *folder = QStringView(key).first(slash);
    *last = QStringView(key).sliced(slash + 1);
    return true;
}

MivUrlFileData::Address MivUrlFileData::address() const
{
    // One lock round for an item that keeps its address (every read of a
    // listed item's path asks): only a derived one is made outside it.
    {
        FieldLock lock(this);
        if (_kind != AddressKind::Derived)
            return keptAddress();
    }
    if (std::optional<QUrl> derived = derivedURLIfStill())
        return Address{QString(), QString(), std::move(*derived), false};
    FieldLock lock(this);
    return keptAddress();
}

MivUrlFileData::Address MivUrlFileData::keptAddress() const
{
    return Address{_key.text(), _kind == AddressKind::FolderAndName ? nameField() : QString(), _url,
                   _kind != AddressKind::Url};
}

std::optional<QUrl> MivUrlFileData::derivedURLNow() const
{
    {
        FieldLock lock(this);
        if (_kind != AddressKind::Derived)
            return std::nullopt;
    }
    return derivedURLIfStill();
}

std::optional<QUrl> MivUrlFileData::derivedURLIfStill() const
{
    QUrl url = derivedFileURL();
    // The name changes only after the URL it gave was kept (willChangeName):
    // an item still derived gave its URL from its current name.
    if (!derivesURL())
        return std::nullopt;
    return url;
}

bool MivUrlFileData::derivesURL() const
{
    FieldLock lock(this);
    return _kind == AddressKind::Derived;
}

QUrl MivUrlFileData::derivedFileURL() const { return QUrl(); }

QString MivUrlFileData::derivedSourcePath() const { return QString(); }

bool MivUrlFileData::derivedSourcePathEndsWithName() const { return false; }

bool MivUrlFileData::deriveFileURL(const QUrl& url, const QString& name)
{
    QUrl released; // freed after the lock
    FieldLock lock(this);
    if (_kind != AddressKind::Url || !_key.text().isNull() || nameField() != name || _url != url)
        return false;
    std::swap(_url, released);
    _kind = AddressKind::Derived;
    return true;
}

bool MivUrlFileData::hasAddress() const
{
    FieldLock lock(this);
    switch (_kind) {
    case AddressKind::Url:
        return !_url.isEmpty();
    case AddressKind::Path:
        return !_key.text().isEmpty();
    case AddressKind::FolderAndName:
    case AddressKind::Derived:
        return true;
    }
    return false;
}

bool MivUrlFileData::hasPathKey() const
{
    FieldLock lock(this);
    if (_kind == AddressKind::Url && _key.text().isNull() && !_url.isEmpty() && !_url.isLocalFile())
        return true;
    return !_key.text().isEmpty() || _kind == AddressKind::FolderAndName || _kind == AddressKind::Derived;
}

void MivUrlFileData::willChangeName()
{
    if (std::optional<QUrl> derived = derivedURLNow()) {
        // The URL came from the name: it is kept as it is before the name
        // changes. Only the thread that finds the item still derived keeps
        // its URL (two renames at once derived the same one).
        FieldLock lock(this);
        if (_kind == AddressKind::Derived) {
            std::swap(_url, *derived);
            _kind = AddressKind::Url;
        }
        return;
    }
    MivSharedText whole; // released after the lock, with the folder it replaces
    FieldLock lock(this);
    if (_kind != AddressKind::FolderAndName)
        return;
    whole = MivSharedText(joinedPath(_key.text(), nameField()));
    std::swap(_key, whole);
    _kind = AddressKind::Path;
}

void MivUrlFileData::initAddress(const QUrl& url)
{
    const QString path = plainFilePath(url);
    if (!path.isNull()) {
        initPath(path);
        return;
    }
    assignAddress(url);
    // What itemPath() reads back for the address just kept, without asking
    // the item for it again.
    storeName(nameOfPath(url.isEmpty() ? QString() : itemPathOfURL(url)));
}

void MivUrlFileData::initPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 == path.size()) {
        // The root, or a path ending in "/": its name is not its last part.
        assignPath(path);
        storeName(nameOfPath(path));
        return;
    }
    // The name is a tight copy of the last part (a path joined for the item
    // often carries spare capacity the item would keep for life).
    storeName(path.mid(slash + 1));
    MivSharedText folder = slash > 0 ? sharedFolder(QStringView(path).first(slash)) : MivSharedText();
    FieldLock lock(this);
    std::swap(_key, folder);
    _url = QUrl();
    _kind = AddressKind::FolderAndName;
}

void MivUrlFileData::assignAddress(const QUrl& url)
{
    const QString path = plainFilePath(url);
    if (!path.isNull()) {
        assignPath(path);
        return;
    }
    // Only a file URL keeps its key, resolved now as the file system is;
    // any other key is the URL's text, made when asked.
    MivSharedText key;
    if (url.isLocalFile())
        key = MivSharedText(MivFileUtils::resolvePath(url));
    QUrl oldURL = url;
    FieldLock lock(this);
    std::swap(_key, key);
    std::swap(_url, oldURL);
    _kind = AddressKind::Url;
}

void MivUrlFileData::assignPath(const QString& path)
{
    QString tight = path;
    // A path joined for the item often carries spare capacity; an item
    // keeps it for its lifetime, so it keeps a tight copy instead.
    if (tight.capacity() > tight.size())
        tight.squeeze();
    MivSharedText key(tight);
    QUrl oldURL;
    FieldLock lock(this);
    std::swap(_key, key);
    std::swap(_url, oldURL);
    _kind = AddressKind::Path;
}

QString MivUrlFileData::itemPath() const
{
    const Address current = address();
    if (current.fromPath)
        return current.pathKey();
    return current.url.isEmpty() ? QString() : itemPathOfURL(current.url);
}

bool MivUrlFileData::hasFileURL() const
{
    const Address current = address();
    if (!current.fromPath)
        return current.url.isLocalFile();
    // Kept as its path: its URL is the path's file URL, where the path is one.
    return (!current.key.isEmpty() || !current.leaf.isEmpty()) && plat::Path::isNameable(current.key)
           && plat::Path::isNameable(current.leaf);
}

QUrl MivUrlFileData::fileURL() const
{
    // A kept URL is read in one lock round.
    bool derived = false;
    {
        FieldLock lock(this);
        if (_kind != AddressKind::Derived && (_kind == AddressKind::Url || !_url.isEmpty()))
            return _url;
        derived = _kind == AddressKind::Derived;
    }
    if (derived) {
        if (std::optional<QUrl> url = derivedURLIfStill())
            return std::move(*url);
    }
    Address current;
    {
        FieldLock lock(this);
        if (_kind == AddressKind::Url || _kind == AddressKind::Derived || !_url.isEmpty())
            return _url;
        current = Address{_key.text(), _kind == AddressKind::FolderAndName ? nameField() : QString(), QUrl(), true};
    }
    // Built outside the lock; kept only if the item still has that path.
    QUrl built = plat::Path::toFileQUrl(current.pathKey());
    FieldLock lock(this);
    const bool samePath = _kind == AddressKind::FolderAndName ? !current.leaf.isNull() && nameField() == current.leaf
                                                              : _kind == AddressKind::Path && current.leaf.isNull();
    if (samePath && _url.isEmpty() && _key.text() == current.key && _key.text().isNull() == current.key.isNull())
        _url = built;
    return built;
}

plat::Error MivUrlFileData::remove() { return plat::Error(); }

quint64 MivUrlFileData::hash() const
{
    const Address current = address();
    // An item kept as its path is equal to another only through the path,
    // hashed by its parts (split at its last "/") however it is kept.
    if (current.fromPath) {
        QStringView folder;
        QStringView last;
        const bool split = current.pathParts(&folder, &last);
        return qHashMulti(0, split, folder, last);
    }
    return current.url.isEmpty() ? MivDefaultCopyFileData::hash() : qHash(current.url.toString(QUrl::FullyEncoded));
}

bool MivUrlFileData::isEqual(const MivFileData* other) const
{
    if (other == this)
        return true;
    const auto* urlItem = dynamic_cast<const MivUrlFileData*>(other);
    if (!urlItem)
        return false;
    const Address mine = address();
    const Address theirs = urlItem->address();
    // A path stands for exactly one URL text and the other way round, and
    // no URL kept as given spells one a path stands for.
    if (mine.fromPath || theirs.fromPath) {
        if (mine.fromPath != theirs.fromPath)
            return false;
        QStringView myFolder, myLast, theirFolder, theirLast;
        return mine.pathParts(&myFolder, &myLast) == theirs.pathParts(&theirFolder, &theirLast)
               && myFolder == theirFolder && myLast == theirLast;
    }
    return !mine.url.isEmpty() && !theirs.url.isEmpty()
           && mine.url.toString(QUrl::FullyEncoded) == theirs.url.toString(QUrl::FullyEncoded);
}

void MivUrlFileData::setFileURL(const QUrl& url)
{
    clearCache();
    assignAddress(url);
    updateName(nameOfPath(itemPath()));
    refresh();
}

void MivUrlFileData::resolvePathkey()
{
    const Address current = address();
    if (!current.fromPath)
        assignAddress(current.url);
}

void MivUrlFileData::updatePrintURL() {}

bool MivUrlFileData::exists() const { return MivDefaultCopyFileData::exists() && hasAddress(); }
bool MivUrlFileData::link() const { return _link.load(); }
void MivUrlFileData::setLink(bool link) { _link.store(link); }

void MivUrlFileData::setHiddenFlag(std::optional<bool> hidden) { cacheHiddenFlag(hidden); }

void MivUrlFileData::cacheHiddenFlag(std::optional<bool> hidden) const
{
    _hidden.store(hidden ? qint8(*hidden ? 1 : 0) : kHiddenUnknown);
}

bool MivUrlFileData::hidden() const
{
    // The calculation is overridable and may read the file system or take
    // this item's locks, so it runs with no lock held. Threads that ask
    // first at the same time may each calculate; they store the same answer.
    // (It is not const in its signature, so the call needs the cast; the
    // item itself is never const.)
    if (_hidden.load() == kHiddenUnknown)
        const_cast<MivUrlFileData*>(this)->calculateHiddenFlag();
    return _hidden.load() == 1;
}

void MivUrlFileData::setFolder(bool folder) { _folder.store(folder); }

bool MivUrlFileData::folder() const { return _folder.load(); }

QUrl MivUrlFileData::realURL() const
{
    if (linkPath().isEmpty())
        return fileURL();
    const QString target = realPath();
    struct stat info
    {};
    if (::stat(plat::Path::toNative(target).constData(), &info) == 0)
        return QUrl(plat::Path::toFileUrl(target), QUrl::StrictMode);
    return fileURL();
}

QString MivUrlFileData::sourcePath() const
{
    std::optional<Address> current;
    {
        FieldLock lock(this);
        if (_kind != AddressKind::Derived)
            current = keptAddress();
    }
    if (!current) {
        // A listing's refresh asks each child for its path (for its
        // extension): making the derived URL only to decode it again was
        // most of what that cost. Read as derivedURLIfStill reads the URL.
        if (QString path = derivedSourcePath(); !path.isNull() && derivesURL())
            return path;
        current = address();
    }
    return current->fromPath ? current->pathKey() : MivFileUtils::resolvePath(current->url);
}

bool MivUrlFileData::sourcePathEndsWithName() const
{
    // A kept URL need not end in the name (a folder's has its "/").
    return derivesURL() && derivedSourcePathEndsWithName();
}

QString MivUrlFileData::displayInfo() const
{
    const QString target = linkPath();
    return target.isEmpty() ? pathKey() : target;
}

QString MivUrlFileData::pathKey() const { return address().pathKey(); }

qint64 MivUrlFileData::doCalculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate)
{
    if (!isLocalFile())
        return MivDefaultCopyFileData::doCalculateSizeWithDelegate(delegate);
    QElapsedTimer timer;
    timer.start();
    quint64 allocated = 0;
    const quint64 total = MivItemHooks::fastFolderSizeAtURL(realURL(), delegate, &allocated);
    setPhysicalSize(static_cast<qint64>(allocated));
    MIV_LOG_DEBUG(QStringLiteral("[Benchmark] Calculation size of %1 took %2 s, size: %3")
                      .arg(pathKey(), QString::number(timer.elapsed() / 1000.0, 'f', 3), QString::number(total)));
    return static_cast<qint64>(total);
}

MivFileDataPtr MivUrlFileData::assignedParent() const { return parentProperty(); }

MivFileDataPtr MivUrlFileData::parent() const
{
    auto* self = const_cast<MivUrlFileData*>(this);
    const MivFileDataPtr stored = parentProperty();
    if (dynamic_cast<const MivNilFileData*>(stored.get()))
        return nullptr;
    // The URL of an item kept as its path is built only when a volume hook can use it.
    const QUrl url = hasAddress() && MivItemHooks::hasDriveVolumeDescription() ? fileURL() : QUrl();
    if (!url.isEmpty() && !MivItemHooks::driveVolumeDescription(url).isEmpty()) {
        const QUrl volumeURL = MivItemHooks::mountedShareBaseURL(*this).value_or(url);
        if (volumeURL.isLocalFile()) {
            // A local volume's root has no parent; the marker keeps it from
            // asking the volume list again.
            self->MivFileData::setParent(std::make_shared<MivNilFileData>());
            return nullptr;
        }
    }
    if (!stored && hasAddress() && itemPath() != QStringLiteral("/"))
        return self->resolveParent();
    return stored;
}

void MivUrlFileData::updateParentData(const MivFileDataPtr&) {}

MivFileDataPtr MivUrlFileData::resolveParent()
{
    const Address current = address();
    if (current.fromPath || current.url.isLocalFile()) {
        const QString path = current.fromPath ? current.pathKey() : MivFileUtils::resolvePath(current.url);
        const QString parentPath = plat::PathString::deletingLastPathComponent(path);
        if (parentPath.isEmpty())
            return nullptr;
        return resolveParentForURL(QUrl(plat::Path::toFileUrl(parentPath), QUrl::StrictMode));
    }
    const QUrl url = current.url;
    if (url.isEmpty())
        return nullptr;
    const QString path = UrlParameters::pathByReplacingPercentEscapes(url);
    QString parentPath = plat::PathString::deletingLastPathComponent(path);
    if (parentPath.isEmpty() || parentPath == plat::PathString::strippingTrailingSlashes(path))
        return nullptr;
    if (!parentPath.endsWith(QLatin1Char('/')))
        parentPath += QLatin1Char('/');
    const int port = url.port();
    const QUrl parentURL = UrlParameters::URLWithScheme(
        url.scheme(), url.userName(QUrl::FullyDecoded), UrlParameters::passwordByReplacingPercentEscapes(url),
        url.host(QUrl::FullyDecoded), port > 0 ? static_cast<quint16>(port) : 0, parentPath,
        UrlParameters::queryByReplacingPercentEscapes(url));
    return resolveParentForURL(parentURL);
}

MivFileDataPtr MivUrlFileData::resolveParentForURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid() || url == fileURL())
        return nullptr;
    // Local parents come from the local item cache, unrefreshed.
    const MivFileDataPtr made = MivItemHooks::makeInstanceForURL(url, !url.isLocalFile());
    if (!made)
        return nullptr;
    updateParentData(made);
    MivFileData::setParent(made);
    return made;
}

void MivUrlFileData::refresh()
{
    if (hasAddress())
        MivDefaultCopyFileData::refresh();
}

bool MivUrlFileData::renameAllowed() const { return true; }

bool MivUrlFileData::rename(const QString&, const QString&, bool, plat::Error*) { return false; }

QString MivUrlFileData::name() const
{
    // Named when its address is set; a name cleared since is derived again.
    QString own = MivDefaultCopyFileData::name();
    if (own.isNull()) {
        const QString path = itemPath();
        if (!path.isNull())
            own = plat::PathString::lastPathComponent(path);
    }
    return own;
}

bool MivUrlFileData::checkNameBeforeRename(const QString& newName) const
{
    return newName != plat::PathString::lastPathComponent(subpathForPath(QStringLiteral("")));
}

bool MivUrlFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    const QString oldSubpath = subpathForPath(QStringLiteral(""));
    const auto urlParent = std::dynamic_pointer_cast<MivUrlFileData>(realParent());
    if (!urlParent)
        return false;
    return rename(oldSubpath, urlParent->subpathForPath(newName), withRefresh, error);
}

MivFileDataPtr MivUrlFileData::realParent() const
{
    MivFileDataPtr folder = parent();
    if (!folder)
        return nullptr;
    const MivFileDataPtr self = const_cast<MivUrlFileData*>(this)->selfPtr();
    if (const std::optional<MivFileDataPtr> origin = MivItemHooks::realParentForData(folder, self)) {
        folder = *origin;
        if (!folder)
            return nullptr;
    }
    if (auto* root = dynamic_cast<IMivRootFile*>(folder.get()))
        return root->rootFile();
    return folder;
}

// Resource values are read from the file system on each request, so there
// is no cache to drop here.
void MivUrlFileData::clearCache() { MivDefaultCopyFileData::clearCache(); }

QVariant MivUrlFileData::WSSResourceValueForKey(const QString& key, const QUrl& url) const
{
    if (!url.isLocalFile())
        return QVariant();
    const QString path = MivFileUtils::resolvePath(url);
    if (key == QLatin1String("IsHiddenKey"))
        return plat::PathString::lastPathComponent(path).startsWith(QLatin1Char('.'));
    if (key == QLatin1String("IsDirectoryKey")) {
        struct stat info
        {};
        if (::stat(plat::Path::toNative(path).constData(), &info) != 0) {
            MIV_LOG_INFO(QStringLiteral("ERROR RESOURCE VALUE: %1, URL: %2")
                             .arg(plat::errnoText(errno), url.toString(QUrl::FullyEncoded)));
            return QVariant();
        }
        return S_ISDIR(info.st_mode);
    }
    return QVariant();
}

void MivUrlFileData::calculateHiddenFlag()
{
    const Address current = address();
    // A local item's resource value is its name's: read it without a URL.
    if (current.fromPath) {
        cacheHiddenFlag(plat::PathString::lastPathComponent(current.pathKey()).startsWith(QLatin1Char('.')));
        return;
    }
    if (current.url.isEmpty())
        return;
    const QVariant value = WSSResourceValueForKey(QStringLiteral("IsHiddenKey"), current.url);
    if (value.isValid())
        cacheHiddenFlag(value.toBool());
}

QString MivUrlFileData::description() const
{
    const Address current = address();
    // Log lines describe many items: an item kept as its path gets no URL for it.
    QString text;
    if (current.fromPath)
        text = plat::Path::toFileUrl(current.pathKey());
    else if (current.url.isEmpty() || current.url.isLocalFile())
        text = current.url.toString(QUrl::FullyEncoded);
    else
        text = UrlParameters::URLByDeletingPassword(current.url).toString(QUrl::FullyEncoded);
    return QStringLiteral("[UFD:%1] %2").arg(hash()).arg(text);
}

QString MivUrlFileData::subpathForPath(const QString& path) const
{
    return UrlParameters::subpathForURL(fileURL(), path);
}

QString MivUrlFileData::subpathForPath(const QString& path, const QString& base) const
{
    return UrlParameters::subpathForPath(path, base);
}

QUrl MivUrlFileData::suburlForPath(const QString& path) const { return UrlParameters::suburlForURL(fileURL(), path); }

QUrl MivUrlFileData::suburlForPath(const QString& path, const QString& base) const
{
    return UrlParameters::suburlForURL(fileURL(), path, base);
}

QList<QUrl> MivUrlFileData::listURLElements(bool hidden, bool incFiles, plat::Error* errorRes)
{
    MivListFilesParams params(std::nullopt, hidden);
    params.setIncludeFiles(incFiles);
    params.setOnlyURLs(true);
    QList<MivFileDataPtr> array;
    listElementsToArray(array, params, MivFileCallback(), errorRes);
    QList<QUrl> urls;
    urls.reserve(array.size());
    for (const MivFileDataPtr& child : array) {
        if (const auto* urlChild = dynamic_cast<const IMivUrlFile*>(child.get()))
            urls.append(urlChild->fileURL());
    }
    return urls;
}
