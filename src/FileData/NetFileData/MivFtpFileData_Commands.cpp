/*
 * Changes items on an FTP server: it deletes, renames, creates folders and empty files, and sets
 * permissions and modification dates. Apart from file creation, which is an upload, a change is
 * prepared as raw FTP commands in a curl_slist, which quote then runs in the folder that the
 * commands' names are relative to. Those names come from the item's URL, not from its displayed
 * name. Preparation can fail before anything is changed on the server, so its error is checked
 * before quote is called. Once the server has been asked, the methods bring the local item objects
 * up to date or build new ones.
 */
#include "FileData/NetFileData/MivFtpFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/DateFormat.h"
#include "platform/Log.h"
#include "platform/PathString.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <utility>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFtpFileData", text); }

// Code of a command asked of an item whose connection is closed.
constexpr qint64 kFtpConnectionClosed = -300;

plat::Error connectionClosedError()
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(kFtpConnectionClosed, tr("FTP Connection closed"));
}

// A line break would end an FTP command early and let the rest of the name be read as another
// command; a NUL would cut the text short where it is passed on as a C string.
bool holdsLineBreakOrNul(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// The connection a command of a copy uses: the operation's own when its
// context holds one, else the item's.
MivFtpConnectionPtr connectionFor(const MivCopyContextPtr& context, const MivFtpConnectionPtr& own)
{
    if (context) {
        const QVariant handle = context->value(QStringLiteral("handle"));
        if (handle.canConvert<MivFtpConnectionPtr>()) {
            // A handle that converts but holds a null pointer counts as no handle, so the command
            // falls back to the item's own connection.
            if (MivFtpConnectionPtr connection = handle.value<MivFtpConnectionPtr>())
                return connection;
        }
    }
    return own;
}

// The folder that holds the URL's item, in folder form, with the URL's
// escapes kept as they are (they may be the server's own bytes).
QUrl parentFolderURL(const QUrl& url)
{
    // The item may be in file or folder form: "/a/b%20c" and "/a/b%20c/" both give "/a/". The root
    // "/" is chopped to nothing, no slash is found, and the result is "/" again.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QUrl parent = url;
    // The path is still escaped here. TolerantMode reads "%20" as an escape, while the default
    // DecodedMode would take its "%" literally and turn it into "%2520".
    parent.setPath(slash < 0 ? QStringLiteral("/") : path.left(slash + 1), QUrl::TolerantMode);
    return parent;
}

// A command list under construction: freed unless it was handed on.
struct SlistOwner
{
    curl_slist* list = nullptr;
    // Freeing a null list does nothing, so an owner that never got a list or has released it needs
    // no check.
    ~SlistOwner() { curl_slist_free_all(list); }
    curl_slist* release() { return std::exchange(list, nullptr); }
};

// The item's name as the server knows it: the last component of its URL's
// path (the bytes a listing gave, read in the item's encoding where they
// are no UTF-8). The displayed name of a root is its place's name, which is
// no entry of the server. Null when the bytes are no text in either.
QString serverName(const QUrl& url, quint64 encoding)
{
    // Going through the fully encoded path gives back the exact bytes: "/pub/caf%E9" ends in the
    // single byte E9, which is no valid UTF-8 and is therefore read in the item's encoding below.
    const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QString path = plat::TextEncoding::decode(raw, plat::TextEncoding::kUTF8);
    if (path.isNull())
        path = plat::TextEncoding::decode(raw, encoding);
    if (path.isNull())
        return path;
    // A folder's URL ends in "/", which would otherwise make its last component empty:
    // "/pub/docs/" has to give "docs".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Null is kept for bytes that could not be decoded. The root has an empty name that is not
    // null, and remove() tells the two cases apart.
    return name.isNull() ? QString(QLatin1String("")) : name;
}

} // namespace

// Returning 0 tells libcurl that the upload's data has ended, so makeFileWithName stores a file of
// zero length.
size_t EmptyReadCallback(char*, size_t, size_t, void*) { return 0; }

// --- Delete ---

plat::Error MivFtpFileData::remove()
{
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected()) {
        // Answering success here would tell the user a file is gone that
        // is still on the server.
        MIV_LOG_ERROR(QStringLiteral("FTP Error REMOVE: %1 (connection closed)").arg(description()));
        return connectionClosedError();
    }
    const QString name = serverName(fileURL(), encoding());
    if (name.isNull())
        return textCannotBeEncodedError();
    // The root of the server has no name to delete. The message shows the displayed name, since
    // the server name is empty.
    if (name.isEmpty()) {
        return MivErrorPresenter::makeFileOperationErrorWithCode(
            -33, tr("File %1 cannot be removed").arg(MivRemoteFileData::name()));
    }
    plat::Error error;
    // The whole list is built before any of it is run, so a folder that cannot be listed or a name
    // that cannot be encoded stops the removal while everything is still on the server.
    curl_slist* commands = removePath(name, nullptr, &error);
    if (!commands) {
        MIV_LOG_ERROR(QStringLiteral("FTP Error REMOVE: %1").arg(error.description()));
        return error;
    }
    if (!quote(commands, connection, parentFolderURL(fileURL()), &error)) {
        MIV_LOG_ERROR(QStringLiteral("FTP Error REMOVE: %1").arg(error.description()));
        return error;
    }
    return plat::Error();
}

// Appends to header the commands that delete this item, with path relative to the folder quote
// runs in. The list is built depth first, because RMD is refused for a folder that still has
// entries: for "a" holding file "x" and folder "b" with file "y", it can be DELE a/x, DELE a/b/y,
// RMD a/b, RMD a. The method takes over header: on success it is part of the returned list, on
// failure it is freed, null is returned and error is set.
curl_slist* MivFtpFileData::removePath(const QString& path, curl_slist* header, plat::Error* error)
{
    SlistOwner list{header};
    // A link is removed as the link; entering a link to a folder would
    // delete the contents of a folder that lives elsewhere.
    if (!folder() || link()) {
        plat::Error failure;
        curl_slist* extended = prepareCommand(QStringLiteral("DELE"), path, list.list, &failure);
        // Failure is read from the error, not from the returned pointer. On this path list still
        // holds the commands collected so far and frees them on return.
        if (!failure.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command DELE: %1").arg(failure.description()));
            plat::Error::assign(error, failure);
            return nullptr;
        }
        list.list = extended;
        return list.release();
    }
    MivListFilesParams params(std::nullopt, true);
    // Without this the listing leaves out the files, and the RMD of this folder would then fail on
    // the ones left in it.
    params.setIncludeFiles(true);
    QList<MivFileDataPtr> children;
    plat::Error failure;
    // This asks the server for a listing at each level of the tree, so building the commands
    // already needs a working connection. With a closed connection the listing returns false
    // without filling failure, which is why a null failure is reported below as a closed
    // connection.
    if (!listElementsToArray(children, params, MivFileCallback(), &failure)) {
        // Without the listing the folder cannot be emptied: nothing of it is
        // sent, rather than the files of a half-known tree.
        plat::Error::assign(error, failure.isNull() ? connectionClosedError() : failure);
        return nullptr;
    }
    for (const MivFileDataPtr& child : children) {
        const auto ftpChild = std::dynamic_pointer_cast<MivFtpFileData>(child);
        if (!ftpChild)
            continue;
        // The child's name is read in the child's own encoding, and a name that cannot be read
        // gives up the whole removal: skipping it would leave its folder not empty.
        const QString childName = serverName(ftpChild->fileURL(), ftpChild->encoding());
        if (childName.isNull()) {
            plat::Error::assign(error, ftpChild->textCannotBeEncodedError());
            return nullptr;
        }
        const QString childPath = path + QLatin1Char('/') + childName;
        // release() hands the list to the child's call, which frees it if it fails. Keeping the
        // pointer here as well would free the same list twice.
        curl_slist* extended = ftpChild->removePath(childPath, list.release(), error);
        if (!extended)
            return nullptr;
        list.list = extended;
    }
    // Comes after the loop so that the folder is empty by the time the server reaches this
    // command.
    curl_slist* extended = prepareCommand(QStringLiteral("RMD"), path, list.list, &failure);
    if (!failure.isNull()) {
        MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command RMD: %1").arg(failure.description()));
        plat::Error::assign(error, failure);
        return nullptr;
    }
    list.list = extended;
    return list.release();
}

// --- Rename ---

bool MivFtpFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    const MivFtpConnectionPtr connection = con();
    if (!connection)
        return false;
    bool result = false;
    {
        // One user of the shared connection at a time, from the reopening
        // to the close that puts it back as it was.
        plat::RecursiveMutexLock guard(connection->lock());
        // Remembered so that a connection opened just for this rename is closed again, while one
        // already in use stays open.
        const bool wasOpen = connection->connected();
        if (!wasOpen)
            connection->reconnect();
        // Declared after the lock guard and so destroyed before it: the connection is closed while
        // the lock is still held, on the early returns too.
        const auto closeAgain = qScopeGuard([&] {
            if (!wasOpen)
                connection->close();
        });
        if (!connection->connected()) {
            plat::Error::assign(error, connectionClosedError());
            return false;
        }
        plat::Error failure;
        const QString name = serverName(fileURL(), encoding());
        curl_slist* commands =
            name.isNull() ? nullptr : prepareCommand(QStringLiteral("RNFR"), name, nullptr, &failure);
        if (name.isNull())
            failure = textCannotBeEncodedError();
        if (!failure.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command RNFR: %1").arg(failure.description()));
            plat::Error::assign(error, failure);
            curl_slist_free_all(commands);
            return false;
        }
        // RNTO is appended to the list that holds RNFR, because FTP requires it to follow
        // directly. Sent as two separate requests, another command could come between them.
        commands = prepareCommand(QStringLiteral("RNTO"), newName, commands, &failure);
        if (!failure.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command RNTO: %1").arg(failure.description()));
            plat::Error::assign(error, failure);
            curl_slist_free_all(commands);
            return false;
        }
        // Both names are looked up in the parent folder, so the command list runs there and not in
        // the item itself, even when the item is a folder.
        result = quote(commands, connection, parentFolderURL(fileURL()), &failure);
        if (!result) {
            MIV_LOG_ERROR(QStringLiteral("Rename Error: %1").arg(failure.description()));
            plat::Error::assign(error, failure);
        }
    }
    if (result && withRefresh) {
        // Read before refreshWithParent, which sets the folder flag anew from whether the name
        // ends in "/" and so loses it for a renamed folder.
        const bool wasFolder = folder();
        const QString last = plat::PathString::lastPathComponent(newName);
        QUrl renamed;
        // The parent object is asked for the URL first. If it is no URL item or gives an empty
        // URL, the new URL is built from the old one, so this has to happen before setFileURL
        // replaces it.
        if (const auto urlParent = std::dynamic_pointer_cast<MivUrlFileData>(realParent()))
            renamed = urlParent->suburlForPath(last);
        if (renamed.isEmpty())
            renamed = UrlParameters::suburlForURL(parentFolderURL(fileURL()), last);
        // Folder URLs carry a trailing "/", by which later requests address the folder itself and
        // not an entry of that name.
        if (wasFolder)
            renamed = UrlParameters::suburlForURL(renamed, QStringLiteral("/"));
        setFileURL(renamed);
        // refreshWithParent takes the name from the URL only while the name is null, so the old
        // name is cleared after the new URL is set and before the refresh.
        updateName(QString());
        refreshWithParent(parent(), connection, nullptr);
        // The kind of an entry does not change with its name.
        if (wasFolder) {
            setFolder(true);
            updateFolderSizeState();
        }
    }
    return result;
}

// --- New folder and new file ---

MivFileDataPtr MivFtpFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    // An empty context makes connectionFor choose the item's own connection.
    return makeFolderWithName(name, MivCopyContextPtr(), error);
}

MivFileDataPtr MivFtpFileData::makeFolderWithName(const QString& name, const MivCopyContextPtr& context,
                                                  plat::Error* error)
{
    const MivFtpConnectionPtr connection = connectionFor(context, con());
    MIV_LOG_INFO(QStringLiteral("FTP MAKE FOLDER WITH NAME: %1").arg(name));
    if (!connection || !connection->handle()) {
        plat::Error::assign(error, connectionClosedError());
        return nullptr;
    }
    plat::Error failure;
    curl_slist* commands = prepareCommand(QStringLiteral("MKD"), name, nullptr, &failure);
    if (!failure.isNull()) {
        MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command MKD: %1").arg(failure.description()));
        plat::Error::assign(error, failure);
        curl_slist_free_all(commands);
        return nullptr;
    }
    // The folder form: a URL without its "/" names a file to libcurl, which
    // would then run MKD in the folder above this one.
    if (!quote(commands, connection, suburlForPath(QStringLiteral("/")), &failure)) {
        MIV_LOG_ERROR(QStringLiteral("FTP Error perform command MKD: %1").arg(failure.description()));
        plat::Error::assign(error, failure);
        return nullptr;
    }
    // The child is built from the name alone, without a new listing, and gets the folder form of
    // its URL and the folder flag.
    return createChild(name, true);
}

MivFileDataPtr MivFtpFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return nullptr;
    // The name goes into a URL here and not through prepareCommand, so it is checked before
    // anything is sent.
    if (holdsLineBreakOrNul(name)) {
        plat::Error::assign(error, lineBreakError());
        return nullptr;
    }
    CURLcode result = CURLE_OK;
    {
        // Held from setting the options to clearing the error buffer: the handle is shared, and
        // another request in between would change the options or write into this frame's buffer.
        plat::RecursiveMutexLock guard(connection->lock());
        CURL* handle = connection->handle();
        if (!handle)
            return nullptr;
        MIV_LOG_INFO(QStringLiteral("MAKE FILE WITH NAME '%1' on CONNECTION: %2")
                         .arg(name)
                         .arg(quintptr(connection.get()), 0, 16));
        const QByteArray prepared = prepareURL(suburlForPath(name));
        if (prepared.isNull()) {
            plat::Error::assign(error, textCannotBeEncodedError());
            return nullptr;
        }
        reset();
        char errorBuffer[CURL_ERROR_SIZE] = {};
        MivFtpCurlOptions& options = MivFtpCurlOptions::current();
        options.setPointer(handle, CURLOPT_ERRORBUFFER, errorBuffer);
        options.setString(handle, CURLOPT_URL, prepared.constData());
        // libcurl's default read function treats READDATA as a FILE pointer, which is null here,
        // so the callback has to be replaced for this upload.
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &EmptyReadCallback);
        options.setLong(handle, CURLOPT_UPLOAD, 1L);
        options.setPointer(handle, CURLOPT_READDATA, nullptr);
        result = operationPerform(errorBuffer, connection, error, 2);
        // The buffer lives on this stack frame only.
        options.setPointer(handle, CURLOPT_ERRORBUFFER, nullptr);
        MIV_LOG_INFO(QStringLiteral("Make file result: %1").arg(int(result)));
    }
    if (result != CURLE_OK)
        return nullptr;
    return createChild(name, false);
}

// --- Permissions and dates ---

bool MivFtpFileData::setPosix(const std::optional<qint64>& mode, const MivCopyContextPtr& context, plat::Error* error)
{
    const MivFtpConnectionPtr connection = connectionFor(context, con());
    // A caller that passes an error pointer gets the failure and decides what to show; without one
    // the user is told directly.
    const auto report = [error](const plat::Error& failure) {
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
    };
    bool result = false;
    if (!mode) {
        // Nothing to send.
    } else if (!connection || !connection->connected()) {
        report(connectionClosedError());
    } else {
        const QString name = serverName(fileURL(), encoding());
        // The mode is part of the command text, which leaves the item's name as the separate
        // argument that prepareCommand receives.
        const QString command = QStringLiteral("SITE CHMOD %1").arg(MivFileUtils::convertPosixToString(quint64(*mode)));
        plat::Error failure = name.isNull() ? textCannotBeEncodedError() : plat::Error();
        curl_slist* commands = name.isNull() ? nullptr : prepareCommand(command, name, nullptr, &failure);
        if (!failure.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command CHMOD: %1").arg(failure.description()));
            curl_slist_free_all(commands);
            report(failure);
        } else {
            const QUrl folderURL = parentFolderURL(fileURL());
            result = quote(commands, connection, folderURL, &failure);
            if (!result) {
                MIV_LOG_ERROR(QStringLiteral("FTP Error perform command CHMOD: %1").arg(failure.description()));
                report(failure);
            }
            MIV_LOG_INFO(QStringLiteral("Change permissions for item with name: '%1' in path: '%2' result: %3")
                             .arg(name, folderURL.path())
                             .arg(int(result)));
        }
    }
    // This is the overload with one argument, which stores the mode in the item's attributes and
    // sends nothing. A null mode is stored as kNoPosix.
    setPosix(mode);
    permsUpdated();
    refresh();
    return result;
}

bool MivFtpFileData::updatePosix(const std::optional<qint64>& posix, const QString&, const QString&, plat::Error* error)
{
    return setPosix(posix, MivCopyContextPtr(), error);
}

bool MivFtpFileData::copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                                    plat::Error* error)
{
    // Having nothing to copy counts as success. A source without a mode is caught below for the
    // same reason, since setPosix returns false when it is given none.
    if (!perms || !source)
        return true;
    const std::optional<qint64> mode = source->posix();
    if (!mode)
        return true;
    plat::Error failure;
    // Passing a local error keeps setPosix from showing a message itself; the failure goes to the
    // caller instead.
    const bool done = setPosix(mode, context, &failure);
    if (!done)
        plat::Error::assign(error, failure);
    return done;
}

void MivFtpFileData::updateModTime(const QDateTime& date, const MivCopyContextPtr& context)
{
    if (!date.isValid())
        return;
    const MivFtpConnectionPtr connection = connectionFor(context, con());
    if (connection && connection->connected()) {
        // The pattern pads each part with zeros and has no separators, so a time of 8:05:03 ends
        // the text with 080503.
        const plat::DateFormat format(QStringLiteral("yyyyMMddHHmmss"));
        const QString command = QStringLiteral("SRFT %1").arg(format.format(date));
        const QString name = serverName(fileURL(), encoding());
        plat::Error failure = name.isNull() ? textCannotBeEncodedError() : plat::Error();
        curl_slist* commands = name.isNull() ? nullptr : prepareCommand(command, name, nullptr, &failure);
        if (!failure.isNull()) {
            MIV_LOG_ERROR(QStringLiteral("FTP Error prepare command %1: %2").arg(command, failure.description()));
            curl_slist_free_all(commands);
            // The method returns nothing, so a failure can reach the user only from here.
            MivErrorPresenter::presentError(failure);
        } else {
            const QUrl folderURL = parentFolderURL(fileURL());
            const bool result = quote(commands, connection, folderURL, &failure);
            if (!result) {
                MIV_LOG_ERROR(QStringLiteral("FTP Error process command %1: %2").arg(command, failure.description()));
                MivErrorPresenter::presentError(failure);
            }
            MIV_LOG_INFO(QStringLiteral("Change mod date for item with name: '%1' in path: '%2' result: %3")
                             .arg(name, folderURL.path())
                             .arg(int(result)));
        }
    }
    setModificationDate(date);
    refresh();
}

// --- Going up ---

void MivFtpFileData::updateParentData(const MivFileDataPtr& parent)
{
    // The base class does its part for any kind of parent; the steps below need an FTP item and
    // are left out for others.
    MivRemoteFileData::updateParentData(parent);
    const auto ftpParent = std::dynamic_pointer_cast<MivFtpFileData>(parent);
    if (!ftpParent)
        return;
    // Named after its URL and marked as a folder, as a listed folder is.
    ftpParent->updateName(
        plat::PathString::lastPathComponent(UrlParameters::pathByReplacingPercentEscapes(ftpParent->fileURL())));
    ftpParent->setFolder(true);
    // The parent works over this item's connection, so going up does not need a second one.
    ftpParent->setConnection(con());
}

// --- Capabilities ---

bool MivFtpFileData::canSetPermissions() const { return true; }
bool MivFtpFileData::canSetModDate() const { return false; }
bool MivFtpFileData::shouldRename() const { return true; }
bool MivFtpFileData::renameOverwriteEnabled() const { return true; }
bool MivFtpFileData::writable() const { return true; }
