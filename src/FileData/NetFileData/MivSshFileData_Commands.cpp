/*
 * Carries out the commands that change items on the SFTP server: mode and dates, renaming,
 * removal, new folders, files and links, and the following of links. A command first obtains its
 * connection from commandConnection, which connects if need be, and then works on server paths
 * held as raw bytes. A name from the caller must pass RemoteNames::isSafeName before it is joined
 * to a path. New entries come back as items from createChildForName, which share this item's
 * connection and read their own record. Commands that change attributes refresh the item
 * afterwards, so its fields follow the server rather than the request.
 */
#include "FileData/NetFileData/MivSshFileData.h"

#include "FileData/IMivRemovable.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/RemoteNames.h"
#include "FileData/NetFileData/SftpRecords.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>

#include <libssh2.h>
#include <libssh2_sftp.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSshFileData", text); }

// Only the read, write and execute bits can be changed; higher bits, such as set-user-ID and the
// file type, stay as the server reports them.
constexpr unsigned long kPermissionBits = 0777;

// The folder part of a server path, without a trailing "/" ("" for the
// root's entries).
QByteArray folderOf(QByteArray path)
{
    // The size test stops at a lone "/", so the root is never chopped to nothing.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    // An entry of the root gives "" and not "/", because callers append '/' and a name: "/a" must
    // lead to "/b", not "//b". "/srv/data/" gives "/srv".
    return slash <= 0 ? QByteArray() : path.left(slash);
}

// "." and ".." taken out of an absolute path by its text alone, as the
// server reads a link's text against the link's folder.
QByteArray normalisedPath(const QByteArray& path)
{
    QList<QByteArray> kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // A ".." above the root is dropped: "/a/../../b/./c" becomes "/b/c".
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return '/' + kept.join('/');
}

// The URL of another entry of the same folder.
QUrl siblingURL(QUrl url, const QByteArray& name)
{
    // The path is handled in its escaped form, so bytes that are not UTF-8 are not lost by
    // decoding. The new name is escaped to match, and TolerantMode takes those escapes as they
    // are; the default mode would escape the "%" again.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    url.setPath(path + QString::fromLatin1(name.toPercentEncoding()), QUrl::TolerantMode);
    return url;
}

plat::Error invalidNameError(const QString& name)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -200, tr("The name \"%1\" cannot be used on the server.").arg(name));
}

} // namespace

MivSshConnectionPtr MivSshFileData::commandConnection(const MivCopyContextPtr& context, plat::Error* error)
{
    if (const MivSshConnectionPtr connection = contextConnection(context))
        return connection;
    // A local error is passed so that reconnectWithError answers the failure instead of presenting
    // it, even when the caller gave no out-parameter.
    plat::Error failure;
    if (!reconnectWithError(&failure)) {
        // Connecting can fail without an error when the user abandons the host-key question. One
        // is made here because remove() returns the error alone, and a null one would read as
        // success.
        if (failure.isNull())
            failure = MivErrorPresenter::makeFileOperationErrorWithCode(-300, tr("Not connected to SFTP server"));
        plat::Error::assign(error, failure);
        return nullptr;
    }
    return con();
}

// --- Attributes ---

bool MivSshFileData::updateAttributes(const std::optional<qint64>& permissions, const QDateTime& modDate,
                                      const QDateTime& accessDate, const MivCopyContextPtr& context,
                                      plat::Error* error)
{
    const MivSshConnectionPtr connection = commandConnection(context, error);
    if (!connection)
        return false;
    const QByteArray path = serverPath();
    LIBSSH2_SFTP_ATTRIBUTES current{};
    const int read = connection->attributesForPath(path, &current);
    if (read != 0)
        return connection->processResultCode(read, "libssh2_sftp_lstat", error);
    // Only what changes goes back: a size sent back would cut a file that
    // grew meanwhile, and an owner sent back is refused to anyone but root.
    LIBSSH2_SFTP_ATTRIBUTES changed{};
    if (permissions) {
        changed.flags |= LIBSSH2_SFTP_ATTR_PERMISSIONS;
        // With a server mode of 0104755 and a request of 0644, 0104000 is kept and 0644 added,
        // which sends 0104644.
        changed.permissions = (current.permissions & ~kPermissionBits) | (quint64(*permissions) & kPermissionBits);
    }
    // One flag covers both times, so a date that was not given must be filled in or it would be
    // overwritten. It comes from the server's record; an access time the server did not report
    // takes the new modification time.
    if (modDate.isValid() || accessDate.isValid()) {
        const bool hadTimes = current.flags & LIBSSH2_SFTP_ATTR_ACMODTIME;
        changed.flags |= LIBSSH2_SFTP_ATTR_ACMODTIME;
        changed.mtime = modDate.isValid() ? modDate.toSecsSinceEpoch() : (hadTimes ? current.mtime : 0);
        changed.atime = accessDate.isValid() ? accessDate.toSecsSinceEpoch()
                                             : (hadTimes ? current.atime : changed.mtime);
    }
    if (changed.flags == 0)
        return true;
    return connection->processResultCode(connection->setAttributesForPath(path, &changed), "libssh2_sftp_setstat",
                                         error);
}

bool MivSshFileData::copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                                    plat::Error* error)
{
    if (!source)
        return true;
    // Without perms the mode is left out of the request. The dates are passed on either way, and
    // updateAttributes ignores an invalid one.
    const std::optional<qint64> permissions = perms ? source->posix() : std::nullopt;
    plat::Error failure;
    const bool done =
        updateAttributes(permissions, source->modificationDate(), source->lastAccessDate(), context, &failure);
    if (!done && error)
        *error = failure;
    else
        refresh();
    return done;
}

bool MivSshFileData::applyModDate(const QDateTime& date, plat::Error* error)
{
    if (date.isNull())
        return true;
    plat::Error failure;
    const bool done = updateAttributes(std::nullopt, date, QDateTime(), nullptr, &failure);
    if (!done) {
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
    }
    // Done after a refusal too, so the item shows the date the server really has. On the GUI
    // thread nothing is read and the known fields stay.
    refresh();
    return done;
}

bool MivSshFileData::updatePosix(const std::optional<qint64>& posix, const QString&, const QString&,
                                 plat::Error* error)
{
    if (!posix)
        return true;
    plat::Error failure;
    const bool done = updateAttributes(posix, QDateTime(), QDateTime(), nullptr, &failure);
    if (!done) {
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
    }
    refresh();
    return done;
}

// --- Rename, remove, make ---

bool MivSshFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    // The name must be a single component: a "/" in it would turn the rename into a move to
    // another folder.
    const QByteArray name = plat::Path::toNative(newName);
    if (!RemoteNames::isSafeName(name)) {
        plat::Error::assign(error, invalidNameError(newName));
        return false;
    }
    plat::Error failure;
    const MivSshConnectionPtr connection = commandConnection(nullptr, &failure);
    const QByteArray from = serverPath();
    QByteArray to = folderOf(from) + '/' + name;
    // Without a connection, failure is already set by commandConnection, so both kinds of failure
    // share the report below.
    if (connection && connection->rename(from, to, &failure)) {
        if (withRefresh) {
            const MivFileDataPtr parent = realParent();
            const auto folder = std::dynamic_pointer_cast<MivSshFileData>(parent);
            // The folder's childURL builds the same URL a later listing would, so the renamed item
            // and the listed one compare equal. Without an SSH parent the URL is derived from the
            // item's own.
            setFileURL(folder ? folder->childURL(name) : siblingURL(fileURL(), name));
            if (parent)
                setParent(parent);
            updateName(newName);
        }
        return true;
    }
    MIV_LOG_ERROR(QStringLiteral("Rename SSH File Error: %1").arg(failure.description()));
    if (error)
        *error = failure;
    else
        MivErrorPresenter::presentError(failure);
    return false;
}

plat::Error MivSshFileData::remove()
{
    plat::Error failure;
    const MivSshConnectionPtr connection = commandConnection(nullptr, &failure);
    if (!connection)
        return failure;
    // A link to a folder also answers true to folder(), so link() must be tested; otherwise the
    // contents of the link's target would be removed.
    const bool isFolder = folder() && !link();
    if (isFolder) {
        QList<MivFileDataPtr> children;
        MivListFilesParams params(std::nullopt, true);
        // The true keeps "._" names, which a normal listing skips; left behind, they would keep
        // the folder from being empty. The listing has closed its handle and released the
        // connection's lock before the first child is removed.
        if (!listChildren(children, params, MivFileCallback(), true, &failure))
            return failure;
        for (const MivFileDataPtr& child : children) {
            auto* removable = dynamic_cast<IMivRemovable*>(child.get());
            if (!removable || !child->deletable())
                continue;
            // Subfolders recurse through this same method. Children already removed stay removed
            // when a later one is refused.
            const plat::Error refused = removable->remove();
            if (!refused.isNull())
                return refused;
        }
    }
    // The result is not needed: failure stays null on success, and that is what the caller tests.
    connection->removeForPath(serverPath(), isFolder, &failure);
    return failure;
}

MivFileDataPtr MivSshFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    const QByteArray bytes = plat::Path::toNative(name);
    if (!RemoteNames::isSafeName(bytes)) {
        plat::Error::assign(error, invalidNameError(name));
        return nullptr;
    }
    const MivSshConnectionPtr connection = commandConnection(nullptr, error);
    if (!connection || !connection->makeFolderForPath(childServerPath(bytes), error))
        return nullptr;
    // No record is at hand, so the item reads its own from the server, provided this runs on a
    // worker.
    return createChildForName(bytes, nullptr);
}

MivFileDataPtr MivSshFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    const QByteArray bytes = plat::Path::toNative(name);
    if (!RemoteNames::isSafeName(bytes)) {
        plat::Error::assign(error, invalidNameError(name));
        return nullptr;
    }
    const MivSshConnectionPtr connection = commandConnection(nullptr, error);
    if (!connection || !connection->makeFileForPath(childServerPath(bytes), error))
        return nullptr;
    return createChildForName(bytes, nullptr);
}

// --- Links ---

MivFileDataPtr MivSshFileData::resolveLink()
{
    // The link path is empty for anything that is not a link, so this also turns away ordinary
    // items.
    if (linkPath().isEmpty())
        return nullptr;
    const QByteArray own = serverPath();
    QByteArray target = resolveSymlinkPath(own);
    // When the text cannot be read, the path stored at the last refresh serves instead. Otherwise
    // a relative text is joined to the link's folder: "../rel/7" in "/srv/www/cur" gives
    // "/srv/www/../rel/7", then "/srv/rel/7".
    if (target.isEmpty())
        target = plat::Path::toNative(linkPath());
    // The server reads a relative text against the link's folder.
    else if (!target.startsWith('/'))
        target = normalisedPath(folderOf(own) + '/' + target);
    QUrl url = fileURL();
    // Slashes stay as separators while other special bytes, "?" and "#" among them, are escaped so
    // they remain part of the path.
    url.setPath(QString::fromLatin1(target.toPercentEncoding("/")), QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    const auto item = std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::makeInstanceForURL(url, true));
    if (!item)
        return nullptr;
    // The target gets a copy of the descriptor, so a later change to one item's options does not
    // reach the other.
    if (const MivConnectionDescriptorPtr options = descriptor())
        item->setDescriptor(std::make_shared<MivConnectionDescriptor>(options->toMap()));
    // No parent is given, since the target may lie in quite another folder; the connection is
    // shared.
    item->refreshWithParent(nullptr, con(), nullptr);
    return item;
}

QString MivSshFileData::linkText()
{
    if (!link())
        return QString();
    // linkPath() will not do here: for a link that resolves it holds the canonical target, not the
    // text written in the link.
    const QByteArray text = resolveSymlinkPath(serverPath());
    return text.isEmpty() ? QString() : plat::Path::fromNative(text);
}

MivFileDataPtr MivSshFileData::createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                                          const MivFileDataPtr&, const MivCopyContextPtr& context,
                                                          plat::Error* error)
{
    const QByteArray bytes = plat::Path::toNative(name);
    if (!RemoteNames::isSafeName(bytes)) {
        plat::Error::assign(error, invalidNameError(name));
        return nullptr;
    }
    // A copy's own connection is used when the context carries one. The item returned below still
    // gets this item's connection, and reads its record through that.
    const MivSshConnectionPtr connection = commandConnection(context, error);
    if (!connection
        || !connection->makeSymlinkForPath(plat::Path::toNative(withDestinationPath), childServerPath(bytes), error))
        return nullptr;
    return createChildForName(bytes, nullptr);
}
