#pragma once

#include "FileData/IMivLinkSupport.h"
#include "FileData/IMivVolumeInfo.h"
#include "FileData/IMivVolumeProvider.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "platform/Error.h"
#include "platform/RecursiveMutex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>

// A file or folder on an SFTP server, addressed by an "ssh" URL. A root
// folder and every item below it share one MivSshConnection; a copy
// operation may bring one of its own in its context ("connection").
//
// Connecting waits for the network, so activate, doOpen and exists run on
// workers only, never on the GUI thread.
class MivSshFileData : public MivRemoteFileData,
                       public virtual IMivLinkSupport,
                       public virtual IMivVolumeInfo,
                       public virtual IMivVolumeProvider
{
public:
    // The connect step's time-out, and the one an item has until its
    // descriptor gives another.
    static constexpr qint64 kConnectTimeout = 10;
    // The longest an existence check waits for the server.
    static constexpr qint64 kExistenceCheckTimeout = 10;

    explicit MivSshFileData(const QUrl& url);
    ~MivSshFileData() override;

    static QString remoteType();

    // --- Capabilities ---
    bool writable() const override;
    bool canSetModDate() const override;
    bool canSetPermissions() const override;
    bool shouldRename() const override;
    bool renameOverwriteEnabled() const override;
    bool isPasswordRequired() const override;
    bool copyAllowed() const override;

    // --- Connection ---
    // An owner gets the item a new connection of its own.
    bool openRootForOwner(const MivFileDataPtr& owner) override;
    MivSshConnectionPtr con() const;
    void setConnection(const MivSshConnectionPtr& connection);
    // The parent takes this item's descriptor and connection.
    void updateParentData(const MivFileDataPtr& parent) override;
    bool checkSameConnectionAs(const MivRemoteFileData& other) const override;
    // "timeout" (seconds, a number or a numeric text) and "keys_path".
    void setDescriptor(const MivConnectionDescriptorPtr& descriptor) override;
    // 0 connected, 1 credentials needed (interactive, password refused or
    // expired), 2 failed: with an error, or without one when the user
    // abandoned the host-key question.
    int connect(bool interactive, plat::Error* error) override;
    // Sets the connection up (or finds it up) with the URL, the key path and
    // that time-out, then gives it the item's own time-out. A password the
    // log-in used moves from the connection into the item's URL.
    bool reconnect(const MivSshConnectionPtr& connection, qint64 timeout, plat::Error* error);
    bool reconnectWithTimeout(qint64 timeout, plat::Error* error);
    // Without an out-parameter an error is presented.
    bool reconnectWithError(plat::Error* error);
    bool reconnect();
    bool active() const override;
    bool activate() override;
    bool doOpen() override;
    // Asks the server (with at most kExistenceCheckTimeout seconds).
    bool exists() const override;
    bool checkExistsForConnection(const MivSshConnectionPtr& connection) const;
    bool checkExistWithContext(const MivCopyContextPtr& context) override;
    // Closes the connection unless a copy blocks it; the last unblock then
    // closes it. Called on the GUI thread, the close happens on a worker.
    void close() override;
    void setBlocked(bool blocked) override;
    // Ends the connection an operation made for itself.
    void closeContext(const MivCopyContextPtr& context) override;

    // The server path the item stands for: the exact bytes of its URL's
    // path, "/" for none.
    QByteArray serverPath() const;

    // The connection a copy context carries ("connection"), if any.
    static MivSshConnectionPtr contextConnection(const MivCopyContextPtr& context);

    // --- Listing and item information (MivSshFileData_Listing.cpp) ---

    // What a listing does with a name the server gave: "." and ".." and
    // names beginning with "._" are skipped; a name that is not exactly one
    // component (see RemoteNames) is refused and logged.
    enum class ListedName { Kept, Skipped, Refused };
    static ListedName classifyListedName(QByteArrayView name);

    // The children, read under the connection's lock. A folder that cannot
    // be opened or read to its end (a name longer than the name buffer
    // included) fails with the server's error, never lists as a shorter
    // folder. Without an out-parameter the error is shown.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    // A child item, a child URL item (URL mode) or null for one entry.
    MivFileDataPtr processListEntry(const QByteArray& name, const LIBSSH2_SFTP_ATTRIBUTES& attrs,
                                    const MivListFilesParams& params);
    // A child for the server's bytes of its name, sharing this item's
    // connection and descriptor; with a record it is mapped from it, without
    // one it reads its own from the server.
    MivFileDataPtr createChildForName(const QByteArray& name, const LIBSSH2_SFTP_ATTRIBUTES* attrs);
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    // The child's URL: the name escaped byte for byte onto this item's path.
    QUrl childURL(const QByteArray& name) const;
    QByteArray childServerPath(const QByteArray& name) const;
    void refreshWithParent(const MivFileDataPtr& parent, const MivSshConnectionPtr& connection,
                           const LIBSSH2_SFTP_ATTRIBUTES* attrs);
    // With no record the own record is read from the server, on workers
    // only and only while connected; a failed read leaves the fields.
    void refreshWithAttrs(const LIBSSH2_SFTP_ATTRIBUTES* attrs);
    void refresh() override;
    // Kind, size, dates, owner, group and mode from the record of the path
    // itself; for a link, folder flag and size from its target's.
    void resolveParamsFromAttrs(const LIBSSH2_SFTP_ATTRIBUTES& attrs, const QByteArray& path);
    // Hidden by name: a leading ".".
    void calculateHiddenFlag() override;

    // --- File commands (MivSshFileData_Commands.cpp) ---

    using MivDefaultCopyFileData::copyAttributes;
    using MivDefaultCopyFileData::makeFolderWithName;
    using MivUrlFileData::rename;

    // Writes the permission bits (the file-type bits of the server's record
    // kept) and the dates given; false with the server's refusal.
    bool updateAttributes(const std::optional<qint64>& permissions, const QDateTime& modDate,
                          const QDateTime& accessDate, const MivCopyContextPtr& context, plat::Error* error);
    bool copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                        plat::Error* error) override;
    bool applyModDate(const QDateTime& date, plat::Error* error) override;
    bool updatePosix(const std::optional<qint64>& posix, const QString& userID, const QString& groupID,
                     plat::Error* error) override;
    // The server never replaces an existing name. With refresh the item
    // takes the new URL and name.
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;
    // A folder's children first (hidden ones too); a link is removed as a
    // link, never entered. The first error ends it and is answered.
    plat::Error remove() override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    // An item for the link's target: its own text, a relative one taken
    // from the link's folder.
    MivFileDataPtr resolveLink() override;
    // Read from the server (a worker's call).
    QString linkText() override;
    MivFileDataPtr createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                              const MivFileDataPtr& destinationData, const MivCopyContextPtr& context,
                                              plat::Error* error) override;
    // The link's own text, or the canonical path; null on failure.
    QByteArray resolveSymlinkPath(const QByteArray& path);
    QByteArray resolveRealPath(const QByteArray& path);

    // --- Transfers (MivSshFileData_Transfers.cpp) ---
    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;

    // --- Volume ---
    // The item itself, its sizes read from the server first. On the GUI
    // thread the sizes known so far are answered and new ones are read on a
    // worker, for the next time the panel asks.
    std::shared_ptr<IMivVolumeInfo> resolveVolumeInfo() override;
    void refreshVolumesInfo();
    qint64 fileSystemSize() const override;
    qint64 fileSystemFreeSize() const override;
    qint64 fileSystemAvailableSize() const override;
    void setFileSystemSize(std::optional<quint64> bytes);
    void setFileSystemFreeSize(std::optional<quint64> bytes);
    void setFileSystemAvailableSize(std::optional<quint64> bytes);

    qint64 timeoutValue() const;
    void setTimeoutValue(qint64 seconds);
    QString keysPath() const;
    void setKeysPath(const QString& keysPath);

private:
    // The children as listed; keepAppleDouble also keeps "._" names (a
    // removal must see every child).
    bool listChildren(QList<MivFileDataPtr>& array, const MivListFilesParams& params, const MivFileCallback& callback,
                      bool keepAppleDouble, plat::Error* errorRes);
    // The connection of a command: the context's, else the item's own,
    // set up first; null with *error set when it cannot be had.
    MivSshConnectionPtr commandConnection(const MivCopyContextPtr& context, plat::Error* error);

    MivSshConnectionPtr _con MIV_GUARDED_BY(fieldLock());
    std::optional<quint64> _fileSystemAvailableSize MIV_GUARDED_BY(fieldLock());
    std::optional<quint64> _fileSystemFreeSize MIV_GUARDED_BY(fieldLock());
    std::optional<quint64> _fileSystemSize MIV_GUARDED_BY(fieldLock());
    qint64 _timeoutValue MIV_GUARDED_BY(fieldLock()) = kConnectTimeout;
    QString _keysPath MIV_GUARDED_BY(fieldLock());
    // Serialises activation: two workers must not set the connection up at
    // once. Its own lock, never a stripe another item shares: connecting may
    // wait for the GUI thread (host-key and credential questions).
    plat::RecursiveMutex m_activateLock;
    std::atomic<bool> m_volumeRefreshQueued{false};
};

using MivSshFileDataPtr = std::shared_ptr<MivSshFileData>;
