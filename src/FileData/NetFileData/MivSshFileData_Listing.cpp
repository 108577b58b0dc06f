#include "FileData/NetFileData/MivSshFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivMimeTypeTable.h"
#include "FileData/NetFileData/RemoteNames.h"
#include "FileData/NetFileData/SftpRecords.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"

#include <QHash>
#include <QMimeDatabase>
#include <QTimeZone>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <vector>

namespace {

constexpr quint32 kFileTypeMask = LIBSSH2_SFTP_S_IFMT;

// The comment of a MIME type, looked up once per type for every item.
QString mimeComment(const QString& typeName)
{
    struct Known
    {
        plat::Mutex mutex;
        QHash<QString, QString> comments MIV_GUARDED_BY(mutex);
    };
    static plat::NoDestructor<Known> known;
    {
        plat::MutexLock lock(known->mutex);
        if (const auto found = known->comments.constFind(typeName); found != known->comments.cend())
            return *found;
    }
    static const plat::NoDestructor<QMimeDatabase> database;
    const QString comment = database->mimeTypeForName(typeName).comment();
    plat::MutexLock lock(known->mutex);
    return *known->comments.insert(typeName, comment);
}

// The MIME type of the record's own file type: a regular file's from its
// name, as local files are typed; anything else the server does not name as
// file, folder or character device is of unknown type.
QString mimeTypeFor(quint32 mode, const QString& name)
{
    switch (mode & kFileTypeMask) {
    case LIBSSH2_SFTP_S_IFCHR:
        return QStringLiteral("inode/chardevice");
    case LIBSSH2_SFTP_S_IFDIR:
        return QStringLiteral("inode/directory");
    case LIBSSH2_SFTP_S_IFREG: {
        const QString byName = MivMimeTypeTable::sharedInstance().mimeTypeNameForFileName(name);
        if (!byName.isEmpty())
            return byName;
        break;
    }
    default:
        break;
    }
    return QStringLiteral("application/octet-stream");
}

// An entry as read, before its item is made.
struct ListedEntry
{
    QByteArray name;
    LIBSSH2_SFTP_ATTRIBUTES attrs;
};

// The record of a link: its item asks the server about the target.
bool isLinkRecord(const LIBSSH2_SFTP_ATTRIBUTES& attrs)
{
    return (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && (attrs.permissions & kFileTypeMask) == LIBSSH2_SFTP_S_IFLNK;
}

QDateTime dateOfSeconds(const std::optional<qint64>& seconds)
{
    return seconds ? QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc()) : QDateTime();
}

} // namespace

MivSshFileData::ListedName MivSshFileData::classifyListedName(QByteArrayView name)
{
    if (name == "." || name == ".." || name.startsWith("._"))
        return ListedName::Skipped;
    return RemoteNames::isSafeName(name) ? ListedName::Kept : ListedName::Refused;
}

bool MivSshFileData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                         const MivFileCallback& callback, plat::Error* errorRes)
{
    return listChildren(array, params, callback, false, errorRes);
}

bool MivSshFileData::listChildren(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                  const MivFileCallback& callback, bool keepAppleDouble, plat::Error* errorRes)
{
    if (!reconnectWithError(errorRes))
        return false;
    const MivSshConnectionPtr connection = con();
    if (!connection)
        return false;
    const QByteArray path = serverPath();
    plat::Error failure;
    // Entries wait here to become items while libssh2 awaits the server's
    // next batch, so making them overlaps the round trip. A link's item
    // asks the server about its target, so it and the entries after it wait
    // for a moment no request is out.
    std::vector<ListedEntry> pending;
    size_t made = 0;
    const auto makeItems = [&](bool requestOut) {
        for (; made < pending.size(); ++made) {
            const ListedEntry& entry = pending[made];
            if (requestOut && isLinkRecord(entry.attrs))
                return;
            const MivFileDataPtr child = processListEntry(entry.name, entry.attrs, params);
            if (!child)
                continue;
            array.append(child);
            if (callback && !params.onlyURLs())
                callback(child);
        }
        pending.clear();
        made = 0;
    };
    {
        // No other command or transfer open of the session runs in between.
        plat::RecursiveMutexLock hold(connection->lock());
        const MivSshConnection::Handle handle = connection->openPath(path);
        if (!handle) {
            if (!connection->makeSshError(&failure))
                connection->processResultCode(LIBSSH2_ERROR_SOCKET_DISCONNECT, "libssh2_sftp_opendir", &failure);
        }
        for (bool reading = bool(handle); reading;) {
            QByteArray name;
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            const int rc = connection->readDirectory(handle, &name, &attrs, [&] { makeItems(true); });
            // The end, or an empty name (libssh2 answers 0 for both; only
            // an entry comes with a record).
            if (rc == 0 && attrs.flags == 0)
                break;
            if (rc < 0) {
                // A folder read to its end answers 0 (the end-of-file
                // status is not an error); anything else leaves entries
                // unread.
                connection->processResultCode(rc, "libssh2_sftp_readdir_ex", &failure);
                reading = false;
                continue;
            }
            switch (classifyListedName(name)) {
            case ListedName::Refused:
                MIV_LOG_WARN(QStringLiteral("SFTP listing of %1: dropped the name \"%2\"")
                                 .arg(description(), RemoteNames::printable(name)));
                continue;
            case ListedName::Skipped:
                if (!(keepAppleDouble && name.startsWith("._")))
                    continue;
                break;
            case ListedName::Kept:
                break;
            }
            pending.push_back({std::move(name), attrs});
        }
        connection->closeHandle(handle);
        makeItems(false);
    }
    if (failure.isNull())
        return true;
    MIV_LOG_ERROR(QStringLiteral("SFTP listing of %1 failed: %2").arg(description(), failure.description()));
    if (errorRes)
        *errorRes = failure;
    else
        MivErrorPresenter::presentError(failure);
    return false;
}

MivFileDataPtr MivSshFileData::processListEntry(const QByteArray& name, const LIBSSH2_SFTP_ATTRIBUTES& attrs,
                                                const MivListFilesParams& params)
{
    if (params.onlyURLs()) {
        if (!params.hidden() && name.startsWith('.'))
            return nullptr;
        if (!params.includeFiles()) {
            // A link counts as the folder it points to, as in item mode.
            const quint32 type = (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) ? attrs.permissions & kFileTypeMask : 0;
            LIBSSH2_SFTP_ATTRIBUTES pointed{};
            const MivSshConnectionPtr connection = con();
            const bool isFolder = type == LIBSSH2_SFTP_S_IFDIR
                                  || (type == LIBSSH2_SFTP_S_IFLNK && connection
                                      && connection->attributesOperForPath(childServerPath(name), &pointed,
                                                                           LIBSSH2_SFTP_STAT)
                                             == 0
                                      && SftpRecords::fromAttributes(pointed).kind == SftpRecords::Kind::Folder);
            if (!isFolder)
                return nullptr;
        }
        return MivUrlFileData::createWithURL<MivUrlFileData>(childURL(name), false);
    }
    const MivFileDataPtr child = createChildForName(name, &attrs);
    if (!child || (!params.includeFiles() && !child->isFolder()))
        return nullptr;
    if (const auto urlChild = std::dynamic_pointer_cast<MivUrlFileData>(child))
        urlChild->setHiddenFlag(std::nullopt);
    if (!params.hidden() && child->hidden())
        return nullptr;
    return child;
}

QUrl MivSshFileData::childURL(const QByteArray& name) const
{
    // A name in UTF-8 is joined as other sub-URLs are, so the same child
    // made from its name compares equal; other bytes are escaped as they are.
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8() == name)
        return suburlForPath(text);
    QUrl url = suburlForPath(QStringLiteral("/"));
    url.setPath(url.path(QUrl::FullyEncoded) + QString::fromLatin1(name.toPercentEncoding()), QUrl::TolerantMode);
    return url;
}

QByteArray MivSshFileData::childServerPath(const QByteArray& name) const
{
    QByteArray path = serverPath();
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

MivFileDataPtr MivSshFileData::createChildForName(const QByteArray& name, const LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    const MivFileDataPtr item = MivFileDataManager::makeInstanceForURL(childURL(name), false);
    const auto child = std::dynamic_pointer_cast<MivSshFileData>(item);
    if (!child)
        return item;
    child->updateName(plat::Path::fromNative(name));
    if (const MivConnectionDescriptorPtr own = descriptor())
        child->setDescriptor(std::make_shared<MivConnectionDescriptor>(own->toMap()));
    child->refreshWithParent(parentForListedEntries(), con(), attrs);
    return child;
}

MivFileDataPtr MivSshFileData::createChild(const QString& name, bool)
{
    return createChildForName(plat::Path::toNative(name), nullptr);
}

void MivSshFileData::refreshWithParent(const MivFileDataPtr& parent, const MivSshConnectionPtr& connection,
                                       const LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    setParent(parent);
    setConnection(connection);
    refreshWithAttrs(attrs);
}

void MivSshFileData::refreshWithAttrs(const LIBSSH2_SFTP_ATTRIBUTES* attrs)
{
    const QByteArray path = serverPath();
    if (attrs) {
        resolveParamsFromAttrs(*attrs, path);
    } else if (const MivSshConnectionPtr connection = con();
               connection && connection->connected() && !MivExec::isMainThread()) {
        // The GUI thread never waits for the server: it keeps what is known.
        LIBSSH2_SFTP_ATTRIBUTES own{};
        if (connection->attributesForPath(path, &own) == 0)
            resolveParamsFromAttrs(own, path);
    }
    initializeDataIcon();
    MivRemoteFileData::refresh();
}

void MivSshFileData::refresh() { refreshWithAttrs(nullptr); }

void MivSshFileData::resolveParamsFromAttrs(const LIBSSH2_SFTP_ATTRIBUTES& attrs, const QByteArray& path)
{
    const SftpRecords::Attributes own = SftpRecords::fromAttributes(attrs);
    SftpRecords::Attributes effective = own;
    const bool isLink = own.mode && (*own.mode & kFileTypeMask) == LIBSSH2_SFTP_S_IFLNK;
    QString target;
    if (isLink) {
        // The target's record says whether the link stands for a folder; a
        // link whose target cannot be read (dangling, a loop) stands for
        // nothing and keeps its own text as its target.
        effective = {};
        const QByteArray canonical = resolveRealPath(path);
        LIBSSH2_SFTP_ATTRIBUTES pointed{};
        const MivSshConnectionPtr connection = con();
        if (!canonical.isNull()) {
            target = plat::Path::fromNative(canonical);
            if (connection && connection->attributesForPath(canonical, &pointed) == 0)
                effective = SftpRecords::fromAttributes(pointed);
        } else {
            target = plat::Path::fromNative(resolveSymlinkPath(path));
        }
    }
    const bool isFolder = effective.kind == SftpRecords::Kind::Folder;
    setLink(isLink);
    setLinkPath(isLink ? target : QString());
    setFolder(isFolder);
    if (isFolder) {
        updateFolderSizeState();
    } else if (effective.size) {
        setSize(*effective.size);
        setPhysicalSize(*effective.size);
    }
    if (own.modificationTime)
        setModificationDate(dateOfSeconds(own.modificationTime));
    if (own.accessTime)
        setLastAccessDate(dateOfSeconds(own.accessTime));
    if (own.mode)
        MivFileData::setPosix(qint64(*own.mode));
    const QString typeName = mimeTypeFor(own.mode.value_or(0), name());
    setUtiType(typeName);
    setType(mimeComment(typeName));
    if (own.uid)
        setOwner(QStringLiteral("(%1)").arg(*own.uid));
    if (own.gid)
        setGroup(QStringLiteral("(%1)").arg(*own.gid));
    permsUpdated();
    initIcon();
}

void MivSshFileData::calculateHiddenFlag()
{
    const QString own = name();
    cacheHiddenFlag(own.startsWith(QLatin1Char('.')));
}

QByteArray MivSshFileData::resolveSymlinkPath(const QByteArray& path)
{
    const MivSshConnectionPtr connection = con();
    QByteArray target;
    return connection && connection->symlinkPath(path, &target) >= 0 ? target : QByteArray();
}

QByteArray MivSshFileData::resolveRealPath(const QByteArray& path)
{
    const MivSshConnectionPtr connection = con();
    QByteArray target;
    return connection && connection->realPath(path, &target) >= 0 ? target : QByteArray();
}
