#pragma once

#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/DavOperationBase.h"
#include "FileData/NetFileData/MivWebDAVConnection.h"
#include "FileData/NetFileData/WebDAV/DavResponseItem.h"

#include <atomic>
#include <functional>
#include <optional>

class DavRequest;
class DavSession;
class IDavRequestDelegate;

// A file or folder on a WebDAV server, addressed by an "http" URL that
// carries user and password. The items of one server share one
// MivWebDAVConnection; every operation is one request of the WebDAV client
// that the item waits for, so each call blocks its caller: a worker, never
// the GUI thread.
class MivWebDAVFileData : public MivRemoteFileData
{
public:
    // Makes a request of one kind for a path on the session's server.
    using RequestMaker =
        std::function<std::shared_ptr<DavRequest>(const QString& path, const std::shared_ptr<DavSession>& session,
                                                  const std::weak_ptr<IDavRequestDelegate>& delegate)>;

    // Seconds a connect waits for the server.
    static constexpr double kConnectTimeout = 20;

    explicit MivWebDAVFileData(const QUrl& url);
    ~MivWebDAVFileData() override;

    static QString remoteType();
    virtual QString itemRemoteType() const;

    // --- Capabilities ---
    bool makeFolderAllowed() const override;
    bool copyAllowed() const override;
    bool renameAllowed() const override;
    bool renameOverwriteEnabled() const override;
    bool shouldRename() const override;
    bool canSetModDate() const override;
    bool canSetPermissions() const override;
    bool canSetUserAndGroup() const override;
    bool deletable() const override;
    bool executable() const override;
    bool readable() const override;
    bool writable() const override;
    // The item holds a connection object.
    bool active() const override;
    bool checkSameConnectionAs(const MivRemoteFileData& other) const override;
    bool isKindOfClassOf(const MivRemoteFileData& item) const override;

    // --- Connecting ---
    int connect(bool interactive, plat::Error* error) override;
    // The server has no such folder: connecting asks for the item's own
    // entry.
    bool isLocationError(const plat::Error& error) const override;
    // Credentials are wanted: a cancelled challenge (MivUrlErrorDomain
    // -1012), or "org.w3.http" 501 when the URL names no user.
    bool checkAuthError(const plat::Error& error) const;
    bool openRootForOwner(const MivFileDataPtr& owner) override;
    // A session exists, or one was made now.
    bool checkConnected();
    bool reconnectWithError(plat::Error* error);
    // Null when the server answers for the item; else the error.
    plat::Error check();
    // Asks the server; the item takes what it answered, as reload() does.
    bool exists() const override;

    // --- Attributes ---
    // One request to the server; the item takes what it answered.
    void reload();
    // No request: the item keeps what it knows.
    void refresh() override;
    void refreshWithItem(const DavResponseItem* entry);
    void refreshWithParent(const MivFileDataPtr& parent, const MivWebDAVConnectionPtr& connection,
                           const DavResponseItem* entry);
    std::optional<DavResponseItem> item() const;

    // --- Children ---
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    MivFileDataPtr createChild(const QString& name, const DavResponseItem* entry);
    MivFileDataPtr createChildForURL(const QUrl& url, const DavResponseItem* entry);
    // The URL of a member named by the server's bytes.
    QUrl childURL(const QByteArray& nameBytes) const;

    // --- Changes ---
    using MivRemoteFileData::makeFolderWithName;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    plat::Error remove() override;
    using MivUrlFileData::rename;
    // A MOVE within the folder that never replaces an existing item.
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;
    void close() override;
    void setBlocked(bool blocked) override;
    void updateParentData(const MivFileDataPtr& parent) override;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;
    // Before a transfer's request: a connection closed since (the copy's
    // items outlive a closed panel) gets its session back.
    void connectForTransfer();

    // --- Requests ---
    DavOperationBasePtr createOperation();
    std::shared_ptr<DavRequest> createRequestWithClass(const RequestMaker& maker, const DavOperationBasePtr& operation,
                                                       const QString& path);
    // Null without a connection or without a session.
    DavOperationBasePtr prepareOperationForRequest(const RequestMaker& maker, const QString& path);
    // The operation when its request succeeded; else null, with the error
    // handed out or presented.
    DavOperationBasePtr executeOperation(const DavOperationBasePtr& operation, plat::Error* errorRes);
    DavOperationBasePtr performOperationForRequest(const RequestMaker& maker, const QString& path,
                                                   plat::Error* errorRes);
    DavOperationBasePtr performOperationForRequest(const RequestMaker& maker, plat::Error* errorRes);
    // The item's path as a request names it: escaped as in its URL, with a
    // "/" after a folder (servers redirect or refuse a folder without it).
    // Until the server told the item's kind, the URL's path as it is.
    QString requestPath() const;
    // The item's kind came from the server or from the request that made it.
    bool kindKnown() const { return _kindKnown.load(); }

    MivWebDAVConnectionPtr con() const;
    void setCon(const MivWebDAVConnectionPtr& connection);
    void setConnection(const MivWebDAVConnectionPtr& connection);

    // Request makers of the kinds the items use.
    static RequestMaker listingRequest(int depth);
    static RequestMaker makeCollectionRequest();
    static RequestMaker deleteRequest();
    static RequestMaker emptyFileRequest();
    static RequestMaker moveRequest(const QString& destinationPath);

protected:
    void didCreateWithURL(bool withRefresh) override;

private:
    // A request on the item's own path at depth 0; the entry that stands for
    // the item, when the request succeeded.
    bool fetchOwnEntry(std::optional<DavResponseItem>* entry, plat::Error* error);
    // The encoded path of a URL, with "/" added for a folder.
    static QString requestPathOf(const QUrl& url, bool folder);
    void setKnownKind(bool folder);

    std::optional<DavResponseItem> _item MIV_GUARDED_BY(fieldLock());
    MivWebDAVConnectionPtr _con MIV_GUARDED_BY(fieldLock());
    std::atomic<bool> _kindKnown{false};
};
