/*
 * Makes items from URLs, path texts and service records, copies them, and finds the roots above
 * them. Texts are sorted into fixed names, local paths, keys a plug-in claims and, last, network
 * places; URLs go to the local maker, to a plug-in or to the scheme table. The order matters,
 * because the first route that accepts a key decides the answer, even when that answer is null.
 * The copying and root functions build on these makers and on one upward walk over the parents.
 * Other layers reach part of this through the callbacks that registerHooks installs.
 */
#include "FileData/MivFileDataManager.h"

#include "FileData/IMivCloneable.h"
#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/IMivRootFile.h"
#include "FileData/Local/MivFolderSizeCalculator.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/Local/MivSearchResultData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivAfpFileData.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/NetFileData/MivFtpsFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/MivSmbFileData.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/MivWebDAVFileData.h"
#include "FileData/NetFileData/MivWebDAVSFileData.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "FileData/keyring/Keyring.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace {

QString text(const char* literal) { return QString::fromLatin1(literal); }

// The plug-ins of the settings that turn keys into items, in their order.
QList<std::shared_ptr<IMivFileHandlingPlugin>> fileHandlingPlugins()
{
    QList<std::shared_ptr<IMivFileHandlingPlugin>> result;
    // The provider is held weakly by the registry and may be gone; there are then no plug-ins and
    // keys take the built-in routes. The list is built anew on each call, so a change in the
    // settings shows at the next lookup.
    const auto provider = MivFileDataHelpers::fileDataPropertiesProvider();
    if (!provider)
        return result;
    for (const auto& plugin : provider->plugins()) {
        if (auto handling = std::dynamic_pointer_cast<IMivFileHandlingPlugin>(plugin))
            result.append(std::move(handling));
    }
    return result;
}

// The first plug-in that claims the key answers for it, nil included (its
// error is not passed on); nullopt when none claims it.
std::optional<MivFileDataPtr> pluginInstanceForKey(const QList<std::shared_ptr<IMivFileHandlingPlugin>>& plugins,
                                                   const QString& key)
{
    for (const auto& plugin : plugins) {
        if (!plugin->checkInstanceForPath(key))
            continue;
        plat::Error ignored;
        // The inner pointer may be null and still counts as an answer. Callers must test the
        // optional and not the item, or a key that a plug-in claimed and refused would fall
        // through to the built-in makers.
        return plugin->instanceForKey(key, &ignored);
    }
    return std::nullopt;
}

std::optional<MivFileDataPtr> pluginInstanceForKey(const QString& key)
{
    return pluginInstanceForKey(fileHandlingPlugins(), key);
}

// A network place for the connection a URL names, from the service record
// of the URL (none for a URL with a NUL or line end inside).
MivFileDataPtr networkPlaceForURL(const QUrl& url, bool)
{
    // A file URL that names no local path ("file:relative") is no server either.
    if (url.scheme() == QLatin1String("file"))
        return nullptr;
    const MivServiceDataPtr record = MivServiceData::serviceDataForURL(url, QStringLiteral(""));
    return record ? record->createNetworkFileData() : nullptr;
}

// Walks up the parent chain from the item (included) and answers the first
// item the stop test accepts, else the topmost one. An item that is its own
// parent, or any other loop in the chain, ends the walk.
template <class Stop>
MivFileDataPtr walkUp(const MivFileDataPtr& item, Stop stop)
{
    // Remembers the items passed. If A's parent is B and B's parent is A, a walk from A marks A,
    // moves to B, finds A already seen and answers B. A null start skips the loop and answers
    // null.
    std::unordered_set<const MivFileData*> seen;
    MivFileDataPtr current = item;
    while (current) {
        if (stop(current))
            return current;
        seen.insert(current.get());
        MivFileDataPtr parent = current->parent();
        if (!parent || seen.count(parent.get()))
            return current;
        current = std::move(parent);
    }
    return current;
}

using RemoteMaker = MivFileDataPtr (*)(const QUrl& url, bool withRefresh);

// Lets two schemes share one item class: the table names each WebDAV class twice, once under its
// HTTP scheme and once under its service type.
template <class T>
MivFileDataPtr makeWebDAVItem(const QUrl& url, bool withRefresh)
{
    return MivUrlFileData::createWithURL<T>(url, withRefresh);
}

// The scheme table of remote items, compared exactly and in order. A row may
// leave its maker out: its scheme then answers null rather than a plain
// remote item that would pretend to be that server.
struct SchemeRow
{
    const char* scheme;
    RemoteMaker make;
    // For a kind whose listed children derive their URLs.
    MivFileDataManager::ListedChildMaker makeListed = nullptr;
};

// Takes a name alone, with no URL, because the child derives its URL. Only the FTP and FTPS rows
// offer this maker.
template <class T>
MivFileDataPtr makeListedChild(const QString& name)
{
    return MivUrlFileData::createDerived<T>(name);
}

const SchemeRow kSchemeTable[] = {
    {ksSmbRemoteType,
     [](const QUrl& url, bool withRefresh) -> MivFileDataPtr {
         return MivUrlFileData::createWithURL<MivSmbFileData>(url, withRefresh);
     }},
    {ksAfpRemoteType,
     [](const QUrl& url, bool withRefresh) -> MivFileDataPtr {
         return MivUrlFileData::createWithURL<MivAfpFileData>(url, withRefresh);
     }},
    {ksFtpsRemoteType,
     [](const QUrl& url, bool withRefresh) -> MivFileDataPtr {
         return MivUrlFileData::createWithURL<MivFtpsFileData>(url, withRefresh);
     },
     &makeListedChild<MivFtpsFileData>},
    {ksFtpRemoteType,
     [](const QUrl& url, bool withRefresh) -> MivFileDataPtr {
         return MivUrlFileData::createWithURL<MivFtpFileData>(url, withRefresh);
     },
     &makeListedChild<MivFtpFileData>},
    {ksSshRemoteType,
     [](const QUrl& url, bool withRefresh) -> MivFileDataPtr {
         return MivUrlFileData::createWithURL<MivSshFileData>(url, withRefresh);
     }},
    {ksHttpRemoteType, &makeWebDAVItem<MivWebDAVFileData>},
    {ksWDavServiceType, &makeWebDAVItem<MivWebDAVFileData>},
    {ksHttpsRemoteType, &makeWebDAVItem<MivWebDAVSFileData>},
    {ksWDavsServiceType, &makeWebDAVItem<MivWebDAVSFileData>},
};

// The scheme's row, compared exactly; null for a scheme outside the table.
const SchemeRow* schemeRow(const QString& scheme)
{
    // The first match wins, so a scheme entered twice would use its earlier row.
    const auto row = std::find_if(std::begin(kSchemeTable), std::end(kSchemeTable),
                                  [&scheme](const SchemeRow& each) { return scheme == QLatin1String(each.scheme); });
    return row == std::end(kSchemeTable) ? nullptr : row;
}

} // namespace

// Installs the callbacks through which items reach this class, the folder size calculator and the
// keyring.
void MivFileDataManager::registerHooks()
{
    MivItemHooks::setMakeInstanceForURL([](const QUrl& url, bool withRefresh) { return makeInstanceForURL(url, withRefresh); });
    MivItemHooks::setRootData([](const MivFileDataPtr& item) { return rootData(item); });
    MivItemHooks::setFastFolderSizeAtURL(&MivFolderSizeCalculator::fastFolderSizeAtURL);
    // Passwords the user asks to remember go to the keyring.
    Keyring::registerHooks();
    // A result shown in a search-result folder has no real parent there.
    MivItemHooks::setRealParentForData(
        [](const MivFileDataPtr& folder, const MivFileDataPtr&) -> std::optional<MivFileDataPtr> {
            // An optional holding a null item is a definite answer, no real parent; nullopt below
            // means that this hook has no answer for the folder.
            if (dynamic_cast<const MivSearchResultData*>(folder.get()))
                return MivFileDataPtr();
            return std::nullopt;
        });
}

QList<MivFileDataPtr> MivFileDataManager::makeInstancesForUrls(const QList<QUrl>& urls, bool withRefresh)
{
    QList<MivFileDataPtr> items;
    for (const QUrl& url : urls) {
        // URLs that give no item are left out, so the result can be shorter than the input and its
        // positions need not match.
        if (auto item = makeInstanceForURL(url, withRefresh))
            items.append(std::move(item));
    }
    return items;
}

QList<MivFileDataPtr> MivFileDataManager::makeInstancesForPaths(const QStringList& paths, bool withRefresh)
{
    QList<MivFileDataPtr> items;
    for (const QString& path : paths) {
        // The path is standardized before it is looked up, so the tests for fixed names and a
        // leading slash see the standardized text. As with URLs, failures are skipped.
        if (auto item = makeInstanceForString(plat::PathString::standardizingPath(path), withRefresh))
            items.append(std::move(item));
    }
    return items;
}

MivFileDataPtr MivFileDataManager::makeInstanceForURL(const QUrl& url, bool withRefresh)
{
    return makeInstanceForURL(url, withRefresh, true);
}

MivFileDataPtr MivFileDataManager::makeFreshInstanceForURL(const QUrl& url, bool withRefresh)
{
    return makeInstanceForURL(url, withRefresh, false);
}

// Common path of the cached and fresh variants. useCache reaches only the local maker; plug-ins
// and remote items are asked the same way whatever its value.
MivFileDataPtr MivFileDataManager::makeInstanceForURL(const QUrl& url, bool withRefresh, bool useCache)
{
    // A text that did not parse, or a relative reference, locates nothing.
    if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return nullptr;
    // Local files are settled before the plug-ins are consulted, so no plug-in is asked about a
    // file URL here.
    if (url.scheme() == QLatin1String("file"))
        return makeLocalInstanceForURL(url, withRefresh, useCache);
    // A listing makes its children here by the hundred thousand: the URL's
    // text is only made when a plug-in is there to be asked about it.
    if (const auto plugins = fileHandlingPlugins(); !plugins.isEmpty()) {
        if (const auto claimed = pluginInstanceForKey(plugins, url.toString(QUrl::FullyEncoded)))
            return *claimed;
    }
    return remoteFileDataForURL(url, withRefresh);
}

MivFileDataPtr MivFileDataManager::makeFreshInstanceForString(const QString& string, bool withRefresh)
{
    return makeInstanceForString(string, withRefresh, false);
}

MivFileDataPtr MivFileDataManager::makeInstanceForString(const QString& string, bool withRefresh)
{
    return makeInstanceForString(string, withRefresh, true);
}

MivFileDataPtr MivFileDataManager::makeInstanceForString(const QString& string, bool withRefresh, bool useCache)
{
    // The two fixed names stand for shared root items and are compared whole, ahead of anything
    // that would read them as a path or a URL. Neither withRefresh nor useCache affects them.
    if (string == text(ksMivNetworkDataName))
        return MivNetworkRootData::sharedInstance();
    if (string == text(ksMivDnsSdDataName))
        return MivDnsSdData::sharedInstance();
    if (string.startsWith(QLatin1Char('/')))
        return makeInstanceForURL(plat::Path::toFileQUrl(string), withRefresh, useCache);
    // Only the form with two slashes is taken as a local file. A text such as "file:relative"
    // passes on to the plug-ins and, if none claims it, ends as null in networkPlaceForURL.
    if (string.startsWith(QLatin1String("file://")))
        return makeInstanceForURL(QUrl(string, QUrl::StrictMode), withRefresh, useCache);
    // Plug-ins see the text exactly as given, before it is parsed, so they can claim keys that are
    // not valid URLs.
    if (const auto claimed = pluginInstanceForKey(string))
        return *claimed;
    // Strict parsing rejects a malformed text, where the tolerant mode would try to repair it.
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return nullptr;
    // A server text becomes a network place built from a service record, whereas
    // makeInstanceForURL gives a remote item from the scheme table for the same URL. Callers that
    // need the item of the remote file itself must pass a URL.
    const MivFileDataPtr place = networkPlaceForURL(url, withRefresh);
    if (!place)
        return nullptr;
    // A place that already has a parent keeps it; otherwise it is hung under the network root,
    // before any refresh, so a walk up from it has somewhere to go.
    if (!place->parent())
        place->setParent(MivNetworkRootData::sharedInstance());
    if (withRefresh)
        place->refresh();
    return place;
}

MivFileDataPtr MivFileDataManager::makeInstanceForServiceData(const MivServiceDataPtr& serviceData, bool withRefresh)
{
    if (!serviceData)
        return nullptr;
    // Must come before toURL so that the URL carries the path. The record passed in is itself
    // changed, which its other holders will see.
    if (serviceData->service().type == QLatin1String(ksSshServiceType) && serviceData->path().isEmpty())
        serviceData->setPath(QStringLiteral("/"));
    const QUrl url = serviceData->toURL();
    if (!url.isValid())
        return nullptr;
    MivFileDataPtr item = makeInstanceForURL(url, withRefresh);
    // The item may be null, or of another kind when a plug-in made it; the cast then gives null
    // and the item is returned without options.
    if (const auto remote = std::dynamic_pointer_cast<MivRemoteFileData>(item)) {
        // The item gets options of its own: a change made while connecting
        // must not reach the record the place keeps.
        const MivConnectionDescriptorPtr options = serviceData->descriptor();
        // Copied through a map into a new descriptor. A record without options sets a null one on
        // the item.
        remote->setDescriptor(options ? std::make_shared<MivConnectionDescriptor>(options->toMap()) : nullptr);
    }
    return item;
}

MivFileDataPtr MivFileDataManager::remoteFileDataForURL(const QUrl& url, bool withRefresh)
{
    if (url.isEmpty() || !url.isValid())
        return nullptr;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file"))
        return makeLocalInstanceForURL(url, withRefresh, true);
    // A scheme outside the table gets a plain remote item below. Plug-ins are not asked here; that
    // happens in makeInstanceForURL before this call.
    if (const SchemeRow* row = schemeRow(scheme))
        return row->make ? row->make(url, withRefresh) : nullptr;
    return MivUrlFileData::createWithURL<MivRemoteFileData>(url, withRefresh);
}

MivFileDataManager::ListedChildMaker MivFileDataManager::listedChildMaker(const QUrl& folderURL)
{
    if (folderURL.isEmpty() || !folderURL.isValid())
        return nullptr;
    const QString scheme = folderURL.scheme();
    const SchemeRow* row = schemeRow(scheme);
    // Null means that the children of this folder have no direct maker, either because the scheme
    // is unknown or because its row offers none.
    if (!row || !row->makeListed)
        return nullptr;
    // Every child's key is its URL's text, which starts with the scheme.
    const QString keysStart = scheme + QLatin1Char(':');
    // A child made directly never passes through makeInstanceForURL, so no plug-in would be asked
    // about it. One plug-in that may claim such keys therefore rules the direct maker out for the
    // whole folder. For a folder whose scheme is "ftp", the question put to each plug-in is about
    // "ftp:".
    for (const auto& plugin : fileHandlingPlugins()) {
        if (plugin->mayClaimKeysStartingWith(keysStart))
            return nullptr;
    }
    return row->makeListed;
}

MivFileDataPtr MivFileDataManager::cloneData(const MivFileDataPtr& item)
{
    if (!item)
        return nullptr;
    MivFileDataPtr result = duplicateRemote(item);
    // duplicateRemote hands an item back unchanged when it has no way to copy it, and null when
    // copying failed. In both cases a local file can still be made again from its path.
    if (!result || result == item) {
        const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get());
        const QUrl url = urlItem ? urlItem->fileURL() : QUrl();
        if (url.isLocalFile()) {
            const QString path = plat::Path::fromFileUrl(url);
            // The cache is passed over, since a cached answer could be the very item that is being
            // cloned.
            if (!path.isNull())
                result = makeInstanceForString(path, true, false);
        }
    }
    // The original is never passed off as its own clone; callers get null and must be ready for
    // it.
    return result == item ? nullptr : result;
}

MivFileDataPtr MivFileDataManager::duplicateRemote(const MivFileDataPtr& item)
{
    if (!item)
        return nullptr;
    MivFileDataPtr data = item;
    // A root item stands for the file behind it, so that file is duplicated and not the place. It
    // may have none, which ends in null.
    if (auto* root = dynamic_cast<IMivRootFile*>(data.get()))
        data = root->rootFile();
    if (!data)
        return nullptr;
    // An item that knows how to clone itself decides the outcome alone, null included, even if it
    // is also remote.
    if (auto* cloneable = dynamic_cast<IMivCloneable*>(data.get()))
        return cloneable->cloneData();
    const auto remote = std::dynamic_pointer_cast<MivRemoteFileData>(data);
    // Neither cloneable nor remote: the item comes back uncopied, and cloneData recognizes this by
    // comparing pointers.
    if (!remote)
        return data;
    // Made without a refresh, because the new item has no connection options yet. They are set
    // from the original next, and only then is the copy opened; one that does not open is dropped.
    const MivFileDataPtr made = makeInstanceForURL(remote->fileURL(), false);
    const auto copy = std::dynamic_pointer_cast<MivRemoteFileData>(made);
    if (copy)
        copy->setDescriptor(remote->descriptor());
    if (!copy || !copy->openRemoteFile(true))
        return nullptr;
    return copy;
}

MivFileDataPtr MivFileDataManager::createCopyOfRootFor(const MivFileDataPtr& item)
{
    const MivFileDataPtr root = rootData(item);
    MIV_LOG_DEBUG(QStringLiteral("Root for data %1: %2").arg(item ? item->description() : QStringLiteral("(null)"),
                                                             root ? root->description() : QStringLiteral("(null)")));
    // The walk may have ended at a topmost item that is no network place, for instance for a local
    // file; there is then no service record to build from. The new place comes from the root's
    // record, so nothing below the root is copied.
    const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(root);
    if (!place)
        return nullptr;
    const MivServiceDataPtr serviceData = place->serviceData();
    MIV_LOG_DEBUG(QStringLiteral("Service for data: %1").arg(serviceData ? serviceData->path() : QStringLiteral("(null)")));
    if (!serviceData)
        return nullptr;
    return serviceData->createNetworkFileData();
}

// Stops at the nearest root item and answers the file behind it, which may be null. Without one on
// the way up, the topmost item itself is the answer.
MivFileDataPtr MivFileDataManager::savingRootForData(const MivFileDataPtr& item)
{
    const MivFileDataPtr found = walkUp(item, [](const MivFileDataPtr& data) {
        return dynamic_cast<IMivRootFile*>(data.get()) != nullptr;
    });
    // Tested again because the walk also ends, without a match, at the topmost item.
    if (auto* root = dynamic_cast<IMivRootFile*>(found.get()))
        return root->rootFile();
    return found;
}

// Unlike savingRootForData, this stops at network places only and answers null, not the topmost
// item, when what it finds has no root file to give.
MivFileDataPtr MivFileDataManager::rootFileForNetworkData(const MivFileDataPtr& item)
{
    const MivFileDataPtr root = rootData(item);
    if (auto* rootFile = dynamic_cast<IMivRootFile*>(root.get()))
        return rootFile->rootFile();
    return nullptr;
}

// Answers the nearest network place, the item itself included, else the topmost item. The result
// need not be a network place, so callers cast it before using it as one.
MivFileDataPtr MivFileDataManager::rootData(const MivFileDataPtr& item)
{
    return walkUp(item, [](const MivFileDataPtr& data) { return dynamic_cast<MivNetworkFileData*>(data.get()) != nullptr; });
}

// The test accepts nothing, so the walk passes network places too and ends at the topmost item, or
// at the last one before a loop.
MivFileDataPtr MivFileDataManager::rootForData(const MivFileDataPtr& item)
{
    return walkUp(item, [](const MivFileDataPtr&) { return false; });
}
