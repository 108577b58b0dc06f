/*
 * Turns a share's URL into a folder mounted by the system and answers file operations through the
 * local item of that folder. The constructor splits the URL path into share name and sub path;
 * connect then looks for a network volume left from an earlier connection, mounts the share if
 * there is none, builds the local item and hands both to attach. From then on the forwarding
 * methods fetch base and pass the call on to it. close gives up volume and base again, which takes
 * the item back to the unconnected state.
 */
#include "FileData/NetFileData/MivMountDataFile.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>

namespace {

// One replaceable mount function for the whole process, with the mutex that guards it. An empty
// function stands for the real system mount.
struct MounterSlot
{
    plat::Mutex mutex;
    MivMountDataFile::Mounter mounter MIV_GUARDED_BY(mutex);
};

MounterSlot& mounterSlot()
{
    static plat::NoDestructor<MounterSlot> slot;
    return *slot;
}

QString mount(const QUrl& url, const plat::ShareMounter::Credentials& credentials, plat::Error* error)
{
    MivMountDataFile::Mounter mounter;
    {
        // The function is copied under the lock and called after it. A mount can block for long,
        // and holding the mutex meanwhile would stall other mounts and setMounterForTesting.
        MounterSlot& slot = mounterSlot();
        plat::MutexLock lock(slot.mutex);
        mounter = slot.mounter;
    }
    return mounter ? mounter(url, credentials, error) : plat::ShareMounter::mount(url, credentials, error);
}

quint16 portOf(const QUrl& url)
{
    const int port = url.port();
    // QUrl::port() gives -1 for a URL without a port. That becomes 0, which the callers hand to
    // URLWithScheme as "no port"; 8445 stays 8445.
    return port > 0 && port <= 0xffff ? quint16(port) : 0;
}

// The item's local path, for items of the local file system.
QString localPathOf(const MivFileData& item)
{
    // An item without the URL interface ends up with an empty URL, which is not a local file, so
    // the answer is a null string.
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(&item);
    const QUrl url = urlItem ? urlItem->fileURL() : QUrl();
    return url.isLocalFile() ? plat::Path::fromFileUrl(url) : QString();
}

} // namespace

MivMountDataFile::MivMountDataFile(const QUrl& url)
    : MivRemoteFileData(url)
{
    processRootPath(UrlParameters::pathByReplacingPercentEscapes(url));
}

QUrl MivMountDataFile::normalisedURL(const QUrl& url, int defaultPort)
{
    // The path as the system's URL class reports it: decoded, without a
    // trailing "/" unless it is the root, which then is dropped.
    QString path = UrlParameters::pathByReplacingPercentEscapes(url);
    // The size test keeps a lone "/" intact for the root test that follows.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const bool shortened = path == QLatin1String("/");
    if (shortened)
        path.clear();
    const bool defaultPortGiven = url.port() == defaultPort;
    // A URL with nothing to leave out goes back whole, with any query or fragment; the rebuild
    // below carries only scheme, user, password, host, port and path.
    if (!defaultPortGiven && !shortened)
        return url;
    // A port other than the default stays: without it the share would be
    // looked for on another server.
    return UrlParameters::URLWithScheme(url.scheme(), url.userName(QUrl::FullyDecoded),
                                        UrlParameters::passwordByReplacingPercentEscapes(url),
                                        url.host(QUrl::FullyDecoded), defaultPortGiven ? 0 : portOf(url), path);
}

// --- The share ---

MivVolumePtr MivMountDataFile::volume() const { return readField(&MivMountDataFile::_volume); }
MivFileDataPtr MivMountDataFile::base() const { return readField(&MivMountDataFile::_base); }
QString MivMountDataFile::sharePoint() const { return readField(&MivMountDataFile::_sharePoint); }
void MivMountDataFile::setSharePoint(const QString& sharePoint)
{
    writeField(&MivMountDataFile::_sharePoint, sharePoint);
}
QString MivMountDataFile::subPath() const { return readField(&MivMountDataFile::_subPath); }
void MivMountDataFile::setSubPath(const QString& subPath) { writeField(&MivMountDataFile::_subPath, subPath); }

void MivMountDataFile::processRootPath(const QString& path)
{
    // Empty parts are skipped, so "/docs//2024/a/" gives the share "docs" and the sub path
    // "2024/a".
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // takeFirst needs a list with something in it; a path that names no share leaves the share
    // name empty.
    const QString share = components.isEmpty() ? QString(QLatin1String("")) : components.takeFirst();
    setSharePoint(share);
    setSubPath(components.join(QLatin1Char('/')));
}

// --- Connecting ---

int MivMountDataFile::connect(bool, plat::Error* error)
{
    // A volume that is still mounted is used as it is, so a reconnect asks for no new mount and no
    // password.
    MivVolumePtr mounted = mountedVolume();
    if (!mounted) {
        // Passing an error object keeps mountVolumeWithError from presenting the failure itself.
        plat::Error mountError;
        mounted = mountVolumeWithError(&mountError);
        if (!mountError.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("Error while mounting volume: %1").arg(mountError.description()));
            // The caller presents it: a share that cannot be mounted says why.
            plat::Error::assign(error, mountError);
        }
    }
    // mountVolumeWithError accepts whatever volume is listed at the folder, so the type is tested
    // here. The host URL must be valid because it becomes the item's URL and the base of the path
    // keys.
    if (!mounted || !mounted->hostURL().isValid() || mounted->type() != MivVolume::Network)
        return 2;
    const QString sub = subPath();
    // The local item opens at the sub path, not at the share's top: a share mounted at /mnt/docs
    // with the sub path "2024/a" gives /mnt/docs/2024/a.
    const QString folder =
        sub.isEmpty() ? mounted->path() : plat::PathString::appendingPathComponent(mounted->path(), sub);
    // Share name and sub path have their own fields and are not derived again from the new URL.
    setFileURL(mounted->hostURL());
    if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(fileOwner())) {
        if (const MivServiceDataPtr record = place->serviceData()) {
            // The saved place follows the share the system really mounted.
            const QString hostPath = UrlParameters::pathByReplacingPercentEscapes(mounted->hostURL());
            record->setPath(sub.isEmpty() ? hostPath : UrlParameters::subpathForPath(sub, hostPath));
        }
    }
    const MivFileDataPtr local = MivFileDataManager::makeFreshInstanceForString(folder, true);
    // Casting a null pointer gives null, so the test for a missing item can come after this.
    if (auto* localItem = dynamic_cast<MivLocalFileData*>(local.get()))
        localItem->setRemote(true);
    if (!local)
        return 2;
    // Attached last: the returns above leave volume and base as they were, and active() does not
    // turn true before everything is ready.
    attach(mounted, local);
    return 0;
}

MivVolumePtr MivMountDataFile::mountedVolume() const
{
    // Before the first connect and after close there is no base, hence no URL and a null answer,
    // and connect goes on to mount the share.
    const MivFileDataPtr local = base();
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(local.get());
    const QUrl baseURL = urlItem ? urlItem->fileURL() : QUrl();
    MIV_LOG_INFO(QStringLiteral("Mount URL: %1").arg(baseURL.toString()));
    if (!baseURL.isValid() || baseURL.isEmpty())
        return nullptr;
    // A share folder that came after the volume list was made is found in
    // the list made anew.
    if (MivVolumePtr known = MivFileUtils::volumeForURL(baseURL); known && known->type() == MivVolume::Network)
        return known;
    MivFileUtils::driveVolumes(true);
    MivVolumePtr found = MivFileUtils::volumeForURL(baseURL);
    // The type is tested again after the new listing: a volume that is not a network one does not
    // count as the share.
    return found && found->type() == MivVolume::Network ? found : nullptr;
}

MivVolumePtr MivMountDataFile::mountVolumeWithError(plat::Error* error)
{
    const QUrl url = fileURL();
    const QString user = url.userName(QUrl::FullyDecoded);
    const QUrl lookup = UrlParameters::URLWithScheme(url.scheme(), user, QString(), url.host(QUrl::FullyDecoded),
                                                     portOf(url), QString());
    QString password = UrlParameters::passwordByReplacingPercentEscapes(url);
    // A password in the URL goes before a stored one, which is looked up only when the URL has
    // none.
    if (password.isEmpty())
        password = MivServiceData::passwordForURL(lookup);
    // GVfs finds a mount again by the user it was made for, so the user stays
    // in the mount URL; the password travels only through GVfs's request.
    QUrl mountURL = UrlParameters::URLWithScheme(url.scheme(), user, QString(), url.host(QUrl::FullyDecoded),
                                                 portOf(url), QLatin1Char('/') + sharePoint());
    if (!mountURL.isValid() || mountURL.isEmpty())
        mountURL = UrlParameters::URLByDeletingPassword(url);
    plat::ShareMounter::Credentials credentials;
    credentials.user = user;
    // When no password is found, the field keeps its initial state instead of being set to an
    // empty one.
    if (!password.isEmpty())
        credentials.password = password;
    plat::Error mountError;
    const QString folder = mount(mountURL, credentials, &mountError);
    MivVolumePtr mounted;
    if (!folder.isEmpty()) {
        // The list from before the mount cannot show the new volume, so it is made anew before the
        // search.
        MivFileUtils::driveVolumes(true);
        mounted = MivFileUtils::volumeForURL(plat::Path::toFileQUrl(folder));
        if (!mounted)
            mountError =
                plat::Error(QLatin1String(plat::kShareMountErrorDomain), plat::ShareMounter::NoLocalFolder,
                            QCoreApplication::translate("MivMountDataFile", "No volume is listed at %1.").arg(folder));
    } else if (mountError.isNull()) {
        // A mounter may return no folder and give no reason. connect takes a null error for
        // "nothing to report", so one is made here.
        mountError = plat::Error(QLatin1String(plat::kShareMountErrorDomain), plat::ShareMounter::Failed, QString());
    }
    if (mounted)
        return mounted;
    MIV_LOG_ERROR(QStringLiteral("mountVolumeWithError: mounting %1 failed: %2")
                      .arg(mountURL.toString(QUrl::RemovePassword), mountError.description()));
    // Domain and code stay those of the cause, so a caller can still tell the kinds of failure
    // apart; only the text gets a headline.
    const plat::Error failure(mountError.domain(), mountError.code(),
                              QCoreApplication::translate("MivMountDataFile", "Error mounting volume")
                                  + QLatin1Char('\n') + mountError.localizedDescription());
    if (error)
        *error = failure;
    else
        MivErrorPresenter::presentError(failure);
    return nullptr;
}

bool MivMountDataFile::active() const
{
    // One lock for both fields, matching close, which empties both under one lock: a half-closed
    // item is not seen here.
    FieldLock lock(this);
    return _volume && _base;
}

void MivMountDataFile::close()
{
    MivRemoteFileData::close();
    // These outlive the lock below. If they hold the last references, the volume and the local
    // item are destroyed after the lock is released, so their destructors cannot run into it.
    MivVolumePtr volume;
    MivFileDataPtr local;
    {
        FieldLock lock(this);
        volume.swap(_volume);
        local.swap(_base);
    }
}

void MivMountDataFile::attach(const MivVolumePtr& mounted, const MivFileDataPtr& local)
{
    // Two separate writes: on a first connect, a reader in between sees the volume but no base,
    // and active() still says false.
    writeField(&MivMountDataFile::_volume, mounted);
    writeField(&MivMountDataFile::_base, local);
}

// --- Keys ---

QString MivMountDataFile::pathKeyForData(const MivFileData& item) const
{
    const QString path = localPathOf(item);
    const MivVolumePtr mounted = volume();
    if (!mounted || mounted->path().isEmpty() || !mounted->hostURL().isValid())
        return path;
    const QString& folder = mounted->path();
    // The prefix must end at a path boundary: with the folder /mnt/docs, the path /mnt/docs2/a is
    // outside the share and is returned unchanged.
    if (!path.startsWith(folder) || (path.size() > folder.size() && path.at(folder.size()) != QLatin1Char('/')))
        return path;
    // The share's own folder is its host URL; below it, one "/" between.
    const QString host = mounted->hostURL().toString(QUrl::FullyEncoded);
    if (path.size() == folder.size())
        return host;
    return plat::PathString::strippingTrailingSlashes(host) + path.mid(folder.size());
}

QString MivMountDataFile::pathKey() const
{
    const MivFileDataPtr local = base();
    const QString key = local ? pathKeyForData(*local) : QString();
    // Without base, or when base has no local path, the remote item's own key is used.
    return key.isEmpty() ? MivRemoteFileData::pathKey() : key;
}

// --- Forwarded to base ---

bool MivMountDataFile::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                           const MivFileCallback& callback, plat::Error* errorRes)
{
    return listElementsOfAsOwn(base(), array, params, callback, errorRes);
}

MivFileDataPtr MivMountDataFile::createChild(const QString& name, bool folder)
{
    // The pointer held here keeps the local item alive through the call, even if another thread
    // closes this item meanwhile.
    const MivFileDataPtr local = base();
    const MivFileDataPtr child = local ? local->createChild(name, folder) : nullptr;
    if (child)
        child->setParent(fileOwner());
    return child;
}

QUrl MivMountDataFile::realURL() const
{
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(base().get());
    return urlItem ? urlItem->realURL() : QUrl();
}

QString MivMountDataFile::sourcePath() const
{
    const MivFileDataPtr local = base();
    return local ? local->sourcePath() : QString();
}

QString MivMountDataFile::realPath() const
{
    const MivFileDataPtr local = base();
    return local ? local->realPath() : QString();
}

bool MivMountDataFile::executable() const
{
    const MivFileDataPtr local = base();
    return local && local->executable();
}

bool MivMountDataFile::readable() const
{
    const MivFileDataPtr local = base();
    return local && local->readable();
}

bool MivMountDataFile::writable() const
{
    const MivFileDataPtr local = base();
    return local && local->writable();
}

MivFileDataPtr MivMountDataFile::makeFileWithName(const QString& name, plat::Error* error)
{
    // While unconnected, the answer is null and error is left untouched.
    const MivFileDataPtr local = base();
    return local ? local->makeFileWithName(name, error) : nullptr;
}

MivFileDataPtr MivMountDataFile::makeFolderWithName(const QString& name, plat::Error* error)
{
    const MivFileDataPtr local = base();
    return local ? local->makeFolderWithName(name, error) : nullptr;
}

std::shared_ptr<IMivVolumeInfo> MivMountDataFile::resolveVolumeInfo()
{
    // The local item need not know its volume; if it lacks the interface, the answer is null as it
    // is without base.
    const auto provider = std::dynamic_pointer_cast<IMivVolumeProvider>(base());
    return provider ? provider->resolveVolumeInfo() : nullptr;
}

// --- Constant answers ---

bool MivMountDataFile::isPasswordRequired() const { return true; }
bool MivMountDataFile::passwordRememberingSupported() const { return false; }
bool MivMountDataFile::createClientRequiredConnection() const { return true; }

MivMountDataFile::Mounter MivMountDataFile::setMounterForTesting(Mounter mounter)
{
    MounterSlot& slot = mounterSlot();
    plat::MutexLock lock(slot.mutex);
    // The swap leaves the previous function in the parameter, which is then returned so that a
    // test can put it back when done.
    std::swap(slot.mounter, mounter);
    return mounter;
}
