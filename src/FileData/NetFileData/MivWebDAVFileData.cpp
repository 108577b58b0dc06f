/*
 * Turns file operations on a WebDAV item into requests on a shared connection and turns the
 * answers back into item state. Methods that talk to the server call checkConnected() first, then
 * hand a request maker to performOperationForRequest(), which builds the operation, runs it and
 * waits for it. What the server tells about an item arrives as a DavResponseItem and enters
 * through refreshWithItem(), which also settles whether the item is a file or a folder. That kind
 * decides the trailing slash of later request paths, so it is set before a new child is asked
 * about.
 */
#include "FileData/NetFileData/MivWebDAVFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivServerCalls.h"
#include "FileData/NetFileData/MivWebDAVDownloader.h"
#include "FileData/NetFileData/MivWebDAVUploader.h"
#include "FileData/NetFileData/WebDAV/DavDeleteRequest.h"
#include "FileData/NetFileData/WebDAV/DavListingRequest.h"
#include "FileData/NetFileData/WebDAV/DavMakeCollectionRequest.h"
#include "FileData/NetFileData/WebDAV/DavMoveRequest.h"
#include "FileData/NetFileData/WebDAV/DavMultistatus.h"
#include "FileData/NetFileData/WebDAV/DavPutRequest.h"
#include "FileData/NetFileData/WebDAV/DavSession.h"
#include "platform/BlockingAllowed.h"
#include "platform/HttpErrors.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivWebDAVFileData", text); }

// Errors made through here all carry code -100, so only the message tells them apart.
plat::Error remoteError(const QString& message)
{
    return plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), -100, message);
}

} // namespace

MivWebDAVFileData::MivWebDAVFileData(const QUrl& url)
    : MivRemoteFileData(url)
{
}

MivWebDAVFileData::~MivWebDAVFileData() = default;

QString MivWebDAVFileData::remoteType() { return QString::fromLatin1(ksHttpRemoteType); }
QString MivWebDAVFileData::itemRemoteType() const { return remoteType(); }

void MivWebDAVFileData::didCreateWithURL(bool withRefresh) { MivRemoteFileData::didCreateWithURL(withRefresh); }

// --- Capabilities ---

bool MivWebDAVFileData::makeFolderAllowed() const { return true; }
bool MivWebDAVFileData::copyAllowed() const { return true; }
// Renaming is a MOVE that never replaces: an edited file is written back
// under a temporary name and renamed, which needs it.
bool MivWebDAVFileData::renameAllowed() const { return true; }
// Goes with rename(), which reports an existing target as an error instead of replacing it.
bool MivWebDAVFileData::renameOverwriteEnabled() const { return false; }
bool MivWebDAVFileData::shouldRename() const { return true; }
bool MivWebDAVFileData::canSetModDate() const { return false; }
bool MivWebDAVFileData::canSetPermissions() const { return false; }
bool MivWebDAVFileData::canSetUserAndGroup() const { return false; }
bool MivWebDAVFileData::deletable() const { return true; }
bool MivWebDAVFileData::executable() const { return false; }
bool MivWebDAVFileData::readable() const { return !folder(); }
bool MivWebDAVFileData::writable() const { return !folder(); }
// True even when the session is closed; checkConnected() is the test to use before a request.
bool MivWebDAVFileData::active() const { return con() != nullptr; }

bool MivWebDAVFileData::checkSameConnectionAs(const MivRemoteFileData& other) const
{
    const auto* dav = dynamic_cast<const MivWebDAVFileData*>(&other);
    const MivWebDAVConnectionPtr mine = con();
    // Only the very same connection object counts as a match. Two items that both have none do not
    // match, since mine must be non-null.
    return dav && mine && mine == dav->con();
}

bool MivWebDAVFileData::isKindOfClassOf(const MivRemoteFileData& item) const
{
    // Items of both kinds on one connection take over each other's password.
    return dynamic_cast<const MivWebDAVFileData*>(&item) != nullptr;
}

// --- Connecting ---

int MivWebDAVFileData::connect(bool interactive, plat::Error* error)
{
    // Returns 0 when the server answered for the item, 1 when the call is interactive and the
    // failure asks for credentials, and 2 otherwise. With 1 the error is neither handed out nor
    // presented.
    MIV_LOG_INFO(QStringLiteral("Connect WEB-DAV interactive: %1").arg(int(interactive)));
    const MivWebDAVConnectionPtr connection = con();
    if (!connection)
        return 2;
    connection->reconnectForUrl(fileURL(), kConnectTimeout, error);
    if (!connection->connected())
        return 2;
    // An open session does not yet show that the server accepts the URL, so a real request
    // follows; a missing folder shows up only here.
    const plat::Error failure = check();
    if (failure.isNull()) {
        pushReconnectNotification();
        return 0;
    }
    MIV_LOG_ERROR(QStringLiteral("Connect WEB-DAV error: %1").arg(failure.description()));
    // A call that is not interactive treats an authentication failure like the others: it goes to
    // error or to the presenter, and the result is 2.
    if (interactive && checkAuthError(failure))
        return 1;
    if (error)
        *error = failure;
    else
        MivErrorPresenter::presentError(failure);
    return 2;
}

bool MivWebDAVFileData::isLocationError(const plat::Error& error) const
{
    return error.is(plat::kHttpErrorDomain, 404);
}

bool MivWebDAVFileData::checkAuthError(const plat::Error& error) const
{
    MIV_LOG_ERROR(QStringLiteral("Error domain: %1, code: %2").arg(error.domain()).arg(error.code()));
    if (error.is(plat::kUrlErrorDomain, plat::UrlErrorCode::kUserCancelledAuthentication))
        return true;
    // A 501 for a URL without a user name thus counts as missing credentials, while the same 501
    // with a user in the URL is an ordinary failure.
    return error.is(plat::kHttpErrorDomain, 501) && fileURL().userName().isEmpty();
}

bool MivWebDAVFileData::openRootForOwner(const MivFileDataPtr& owner)
{
    // An item that already shares a connection keeps it. A new one is set before the base call, so
    // con() is not null while the root opens.
    if (!con())
        setCon(MivWebDAVConnection::create());
    return MivRemoteFileData::openRootForOwner(owner);
}

bool MivWebDAVFileData::checkConnected()
{
    const MivWebDAVConnectionPtr connection = con();
    if (connection && connection->connected())
        return true;
    // A failed reconnect is presented right here, so callers such as reload() simply return.
    // Without a connection object the error stays empty and nothing is shown.
    plat::Error error;
    const bool connected = reconnectWithError(&error);
    if (!connected && !error.isNull())
        MivErrorPresenter::presentError(error);
    return connected;
}

bool MivWebDAVFileData::reconnectWithError(plat::Error* error)
{
    const MivWebDAVConnectionPtr connection = con();
    if (!connection)
        return false;
    return connection->reconnectForUrl(fileURL(), kConnectTimeout, error);
}

plat::Error MivWebDAVFileData::check()
{
    const MivWebDAVConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return remoteError(tr("WebDAV host is not connected"));
    plat::Error error;
    const DavOperationBasePtr operation = performOperationForRequest(listingRequest(0), &error);
    if (operation && operation->succeeded())
        return plat::Error();
    if (!error.isNull())
        return error;
    // Reached when the request failed without an error, for example because the session was closed
    // after the test above: no operation can then be prepared and error stays empty.
    return remoteError(tr("Checking WebDAV connection failed"));
}

bool MivWebDAVFileData::exists() const
{
    // The answer comes from the server.
    auto* self = const_cast<MivWebDAVFileData*>(this);
    // False also stands for a server that could not be reached, so it does not prove that the item
    // is absent.
    if (!self->checkConnected())
        return false;
    std::optional<DavResponseItem> entry;
    plat::Error error;
    if (!self->fetchOwnEntry(&entry, &error)) {
        MIV_LOG_DEBUG(QStringLiteral("Check exist error: %1").arg(error.description()));
        return false;
    }
    // The answer describes the item: an item made by its name learns here
    // whether it is a file, and how large and how old, as its callers read
    // next (the overwrite question, the size check after an upload).
    if (entry)
        self->refreshWithItem(&*entry);
    // A successful reply that does not describe this item still counts as existing, because the
    // server accepted the request for its path.
    return true;
}

// --- Attributes ---

bool MivWebDAVFileData::fetchOwnEntry(std::optional<DavResponseItem>* entry, plat::Error* error)
{
    const DavOperationBasePtr operation = performOperationForRequest(listingRequest(0), error);
    if (!operation || !operation->succeeded())
        return false;
    *entry = DavMultistatus::selfEntry(fileURL(), operation->result());
    // True only says that the request succeeded. The entry can still be empty when the reply has
    // none for this URL, so callers test both.
    return true;
}

// A failed request is only logged and the old attributes stay, so makeFolderWithName() still
// returns its child when this follow-up request fails.
void MivWebDAVFileData::reload()
{
    if (!checkConnected())
        return;
    std::optional<DavResponseItem> entry;
    plat::Error error;
    if (!fetchOwnEntry(&entry, &error)) {
        MIV_LOG_ERROR(QStringLiteral("Reload error: %1").arg(error.description()));
        return;
    }
    if (entry)
        refreshWithItem(&*entry);
    else
        MIV_LOG_WARN(QStringLiteral("Reload: the server did not describe %1").arg(description()));
}

void MivWebDAVFileData::refresh() { refreshWithItem(nullptr); }

// A null entry leaves kind, size and dates alone and renews just the icon data and the base state;
// that is how refresh() works without a request.
void MivWebDAVFileData::refreshWithItem(const DavResponseItem* entry)
{
    if (entry) {
        writeField(&MivWebDAVFileData::_item, std::optional<DavResponseItem>(*entry));
        if (entry->fileAttributes().value(QString::fromLatin1(kDavFileTypeKey)).toString()
            == QLatin1String(kDavFileTypeDirectory)) {
            // From here on requestPath() ends in a slash for this item.
            setKnownKind(true);
            updateFolderSizeState();
        } else {
            // Only a file takes its size from the entry, and the one content length serves as both
            // logical and physical size.
            setSize(entry->contentLength);
            setPhysicalSize(entry->contentLength);
            setKnownKind(false);
        }
        setModificationDate(entry->modificationDate);
        setCreationDate(entry->creationDate);
        initIcon();
    }
    initializeDataIcon();
    MivRemoteFileData::refresh();
}

// Places a new child in the tree. Parent, name and connection are set before refreshWithItem(), so
// the base refresh already finds them in place.
void MivWebDAVFileData::refreshWithParent(const MivFileDataPtr& parent, const MivWebDAVConnectionPtr& connection,
                                          const DavResponseItem* entry)
{
    setParent(parent);
    const QList<QByteArray> segments = DavMultistatus::pathSegments(fileURL());
    // A URL without path segments, such as that of the server's root, leaves the name unchanged.
    if (!segments.isEmpty())
        updateName(plat::Path::fromNative(segments.last()));
    setCon(connection);
    refreshWithItem(entry);
}

std::optional<DavResponseItem> MivWebDAVFileData::item() const { return readField(&MivWebDAVFileData::_item); }

// --- Changes ---

MivFileDataPtr MivWebDAVFileData::makeFolderWithName(const QString& name, plat::Error* error)
{
    if (!checkConnected())
        return nullptr;
    const QUrl url = suburlForPath(name);
    // The new folder has no item yet whose kind could add the slash, so it is asked for here:
    // /docs/new is sent as /docs/new/.
    if (!performOperationForRequest(makeCollectionRequest(), requestPathOf(url, true), error))
        return nullptr;
    const MivFileDataPtr child = createChild(name, static_cast<const DavResponseItem*>(nullptr));
    if (const auto dav = std::dynamic_pointer_cast<MivWebDAVFileData>(child)) {
        // The kind must be known before reload(), so that its request already uses the path with
        // the slash and needs no redirect.
        dav->setKnownKind(true);
        dav->reload();
    }
    return child;
}

MivFileDataPtr MivWebDAVFileData::makeFileWithName(const QString& name, plat::Error* error)
{
    if (!checkConnected())
        return nullptr;
    const QUrl url = suburlForPath(name);
    // The path is passed explicitly because the request aims at the new child; the shorter
    // overload would send it to this folder.
    const DavOperationBasePtr operation =
        performOperationForRequest(emptyFileRequest(), requestPathOf(url, false), error);
    MIV_LOG_DEBUG(QStringLiteral("create WEBDAV file result: %1")
                      .arg(operation ? QStringLiteral("done") : QStringLiteral("failed")));
    if (!operation)
        return nullptr;
    const MivFileDataPtr child = createChild(name, static_cast<const DavResponseItem*>(nullptr));
    if (const auto dav = std::dynamic_pointer_cast<MivWebDAVFileData>(child)) {
        // Known as a file, the child is asked for without an added slash, and the redirect retry
        // for items of unknown kind does not apply.
        dav->setKnownKind(false);
        dav->reload();
    }
    return child;
}

plat::Error MivWebDAVFileData::remove()
{
    if (!checkConnected())
        return plat::Error();
    plat::Error error;
    performOperationForRequest(deleteRequest(), &error);
    MIV_LOG_DEBUG(QStringLiteral("Path deleted: %1 - result: %2")
                      .arg(requestPath(), error.isNull() ? QStringLiteral("OK") : error.description()));
    return error;
}

bool MivWebDAVFileData::rename(const QString& newName, bool withRefresh, plat::Error* error)
{
    if (!checkConnected()) {
        plat::Error::assign(error, remoteError(tr("WebDAV host is not connected")));
        return false;
    }
    // The new name goes beside the old one: the URL's folder, escaped as it
    // is, and the name.
    QUrl folderURL = fileURL();
    QString encoded = folderURL.path(QUrl::FullyEncoded);
    // Trailing slashes must go first: /a/b/ cut after its last slash would give itself as the
    // parent. Trimmed to /a/b it gives /a/, to which the new name is added.
    while (encoded.endsWith(QLatin1Char('/')))
        encoded.chop(1);
    // The text is already encoded. TolerantMode keeps an escape such as %20, where DecodedMode
    // would turn its percent sign into %25.
    folderURL.setPath(encoded.left(encoded.lastIndexOf(QLatin1Char('/')) + 1), QUrl::TolerantMode);
    const QUrl destination = UrlParameters::suburlForURL(folderURL, newName);
    // Kind and known flag are read before the change, to shape the destination path and to be set
    // again under the new URL.
    const bool isFolder = folder();
    const bool known = kindKnown();
    plat::Error failure;
    // An unknown kind adds no slash to the destination, just as requestPath() adds none to the
    // source. This overload does not retry after a redirect; a retry would add a slash to the
    // source while the destination stayed as captured.
    const DavOperationBasePtr operation =
        performOperationForRequest(moveRequest(requestPathOf(destination, known && isFolder)), requestPath(), &failure);
    if (!operation) {
        // 412 (Precondition Failed) is the server's answer when the MOVE may not replace an
        // existing item; it becomes a file error that names the item.
        if (failure.is(plat::kHttpErrorDomain, 412))
            failure = plat::Error(QString::fromLatin1(plat::kFileErrorDomain), 516,
                                  tr("An item named \"%1\" already exists in this location.").arg(newName));
        if (error)
            *error = failure;
        else
            MivErrorPresenter::presentError(failure);
        return false;
    }
    // URL and name change only after the server has moved the item, so a failed rename leaves both
    // as they were. They must also change before reload(), which would otherwise ask for the old
    // path.
    setFileURL(destination);
    updateName(newName);
    if (known)
        setKnownKind(isFolder);
    if (withRefresh)
        reload();
    return true;
}

void MivWebDAVFileData::close()
{
    writeField(&MivWebDAVFileData::_item, std::optional<DavResponseItem>());
    // The local pointer keeps the connection alive through this block, even after setCon(nullptr)
    // has dropped the item's own reference.
    if (const MivWebDAVConnectionPtr connection = con()) {
        MIV_LOG_INFO(QStringLiteral("Disconnecting WebDAV connection: %1 for data: %2")
                         .arg(QStringLiteral("0x%1").arg(quintptr(connection.get()), 0, 16), description()));
        // When disconnect() returns false the item keeps its connection.
        if (connection->disconnect())
            setCon(nullptr);
    }
    MivRemoteFileData::close();
}

void MivWebDAVFileData::setBlocked(bool blocked)
{
    MivRemoteFileData::setBlocked(blocked);
    // Declared before the guard and therefore destroyed after it: close() below may drop the
    // item's reference, and the connection must outlive the guard on its lock.
    const MivWebDAVConnectionPtr connection = con();
    if (!connection)
        return;
    // Reading, changing and testing the count happen under one lock, so items of the same
    // connection that block and unblock at the same time cannot lose a step.
    plat::RecursiveMutexLock guard(connection->lock());
    const qint64 count = connection->blockCount();
    // Unblocking stops at zero: a count of 2 becomes 1, and a count of 0 stays 0 when there was no
    // matching block.
    connection->setBlockCount(blocked ? count + 1 : std::max<qint64>(0, count - 1));
    if (connection->shouldClose())
        close();
}

void MivWebDAVFileData::updateParentData(const MivFileDataPtr& parent)
{
    MivRemoteFileData::updateParentData(parent);
    // The connection travels from the child up to its parent, so both use the same session; a null
    // one is passed on too.
    if (const auto dav = std::dynamic_pointer_cast<MivWebDAVFileData>(parent))
        dav->setConnection(con());
}

std::shared_ptr<IMivStreamHandlerDelegate> MivWebDAVFileData::createDownloadDelegate()
{
    // The static cast holds because selfPtr() refers to this very object.
    return std::make_shared<MivWebDAVDownloader>(std::static_pointer_cast<MivWebDAVFileData>(selfPtr()));
}

std::shared_ptr<IMivStreamHandlerDelegate> MivWebDAVFileData::createUploadDelegate()
{
    return std::make_shared<MivWebDAVUploader>(std::static_pointer_cast<MivWebDAVFileData>(selfPtr()));
}

void MivWebDAVFileData::connectForTransfer()
{
    // The session's own reconnect: it never fails by itself, and a server
    // that is gone answers the transfer's request with its error.
    const MivWebDAVConnectionPtr connection = con();
    // An open session is left as it is, so transfers can share it.
    if (connection && !connection->connected())
        reconnectWithError(nullptr);
}

// --- Requests ---

DavOperationBasePtr MivWebDAVFileData::createOperation() { return std::make_shared<DavOperationBase>(con()); }

std::shared_ptr<DavRequest> MivWebDAVFileData::createRequestWithClass(const RequestMaker& maker,
                                                                      const DavOperationBasePtr& operation,
                                                                      const QString& path)
{
    // The session comes from the operation's connection and not from con(), so request and
    // operation stay on one connection even if the item's is replaced meanwhile.
    const auto connection = operation ? operation->connection() : nullptr;
    const auto session = connection ? connection->session() : nullptr;
    if (!session || !maker)
        return nullptr;
    // The request gets a weak pointer because the operation is given the request afterwards;
    // strong pointers both ways could keep the two alive for ever.
    return maker(path, session, std::weak_ptr<IDavRequestDelegate>(operation));
}

DavOperationBasePtr MivWebDAVFileData::prepareOperationForRequest(const RequestMaker& maker, const QString& path)
{
    const MivWebDAVConnectionPtr connection = con();
    if (!connection || !connection->session())
        return nullptr;
    // The operation has to exist first, as it is the delegate the request is made with;
    // setRequest() then joins the two.
    const DavOperationBasePtr operation = createOperation();
    const auto request = createRequestWithClass(maker, operation, path);
    if (!request)
        return nullptr;
    operation->setRequest(request);
    return operation;
}

DavOperationBasePtr MivWebDAVFileData::executeOperation(const DavOperationBasePtr& operation, plat::Error* errorRes)
{
    // Nothing could be prepared, so errorRes stays untouched and the caller sees only the null.
    if (!operation)
        return nullptr;
    // A request waits for the network: never on the GUI thread.
    MivServerCalls::noteRequest("WebDAV", "request");
    plat::assertBlockingAllowed();
    if (!performOperation(operation, errorRes))
        return nullptr;
    return operation;
}

DavOperationBasePtr MivWebDAVFileData::performOperationForRequest(const RequestMaker& maker, const QString& path,
                                                                  plat::Error* errorRes)
{
    return executeOperation(prepareOperationForRequest(maker, path), errorRes);
}

DavOperationBasePtr MivWebDAVFileData::performOperationForRequest(const RequestMaker& maker, plat::Error* errorRes)
{
    const QString path = requestPath();
    // Kept local so that a redirect answer is not reported when the second request succeeds.
    plat::Error error;
    DavOperationBasePtr operation = performOperationForRequest(maker, path, &error);
    // A folder named without its "/" (as a user types it): the server
    // points at the same path with one. Asked again on that path, never on
    // whatever a redirect names.
    if (!operation && !kindKnown() && !path.endsWith(QLatin1Char('/'))
        && (error.is(plat::kHttpErrorDomain, 301) || error.is(plat::kHttpErrorDomain, 308))) {
        // This changes what requestPath() returns: /docs answered with 301 is asked again as
        // /docs/. The kind stays set, so later requests start with the slash.
        setKnownKind(true);
        error = plat::Error();
        operation = performOperationForRequest(maker, requestPath(), &error);
    }
    // The result can be null without an error, for instance when there was no session; then
    // nothing is reported here.
    if (!operation && !error.isNull()) {
        if (errorRes)
            *errorRes = error;
        else
            MivErrorPresenter::presentError(error);
    }
    return operation;
}

QString MivWebDAVFileData::requestPathOf(const QUrl& url, bool folder)
{
    QString path = url.path(QUrl::FullyEncoded);
    // A URL that names only a host has an empty path, but an HTTP request needs at least "/".
    if (path.isEmpty())
        path = QStringLiteral("/");
    // With folder set, /a/b becomes /a/b/ and /a/b/ stays as it is. Without it, a slash already in
    // the URL is not removed.
    if (folder && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString MivWebDAVFileData::requestPath() const { return requestPathOf(fileURL(), kindKnown() && folder()); }

void MivWebDAVFileData::setKnownKind(bool folder)
{
    // The folder flag is written before the known flag, so a thread that sees kindKnown() as true
    // finds the matching folder() value.
    setFolder(folder);
    _kindKnown.store(true);
}

// Callers keep the returned pointer in a local and test that, because close() on another thread
// may clear the field between two calls.
MivWebDAVConnectionPtr MivWebDAVFileData::con() const { return readField(&MivWebDAVFileData::_con); }
void MivWebDAVFileData::setCon(const MivWebDAVConnectionPtr& connection)
{
    writeField(&MivWebDAVFileData::_con, connection);
}
void MivWebDAVFileData::setConnection(const MivWebDAVConnectionPtr& connection) { setCon(connection); }

MivWebDAVFileData::RequestMaker MivWebDAVFileData::listingRequest(int depth)
{
    // The depth travels in the closure, as a RequestMaker has no parameter for it. Depth 0 asks
    // about the item alone, depth 1 adds a folder's direct members.
    return [depth](const QString& path, const std::shared_ptr<DavSession>& session,
                   const std::weak_ptr<IDavRequestDelegate>& delegate) -> std::shared_ptr<DavRequest> {
        return std::make_shared<DavListingRequest>(path, session, delegate, depth);
    };
}

MivWebDAVFileData::RequestMaker MivWebDAVFileData::makeCollectionRequest()
{
    return [](const QString& path, const std::shared_ptr<DavSession>& session,
              const std::weak_ptr<IDavRequestDelegate>& delegate) -> std::shared_ptr<DavRequest> {
        return std::make_shared<DavMakeCollectionRequest>(path, session, delegate);
    };
}

MivWebDAVFileData::RequestMaker MivWebDAVFileData::deleteRequest()
{
    return [](const QString& path, const std::shared_ptr<DavSession>& session,
              const std::weak_ptr<IDavRequestDelegate>& delegate) -> std::shared_ptr<DavRequest> {
        return std::make_shared<DavDeleteRequest>(path, session, delegate);
    };
}

MivWebDAVFileData::RequestMaker MivWebDAVFileData::emptyFileRequest()
{
    return [](const QString& path, const std::shared_ptr<DavSession>& session,
              const std::weak_ptr<IDavRequestDelegate>& delegate) -> std::shared_ptr<DavRequest> {
        return std::make_shared<DavPutRequest>(path, session, delegate);
    };
}

MivWebDAVFileData::RequestMaker MivWebDAVFileData::moveRequest(const QString& destinationPath)
{
    // Captured by value, because the maker runs after this function has returned. The path
    // parameter is the source of the move.
    return [destinationPath](const QString& path, const std::shared_ptr<DavSession>& session,
                             const std::weak_ptr<IDavRequestDelegate>& delegate) -> std::shared_ptr<DavRequest> {
        return std::make_shared<DavMoveRequest>(path, destinationPath, session, delegate);
    };
}
