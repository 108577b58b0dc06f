#pragma once

#include "FileData/IMivVolumeInfo.h"
#include "FileData/IMivVolumeProvider.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "platform/Error.h"
#include "platform/RecursiveMutex.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

// A file or folder on an SFTP server, addressed by an "ssh" URL. A root
// folder and every item below it share one MivSshConnection; a copy
// operation may bring one of its own in its context ("connection").
//
// Connecting waits for the network, so activate, doOpen and exists run on
// workers only, never on the GUI thread.
class MivSshFileData : public MivRemoteFileData, public virtual IMivVolumeInfo, public virtual IMivVolumeProvider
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

    // Listing is not built yet: an error, never a folder that looks empty.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;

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
    // The connection the context carries, if any.
    static MivSshConnectionPtr contextConnection(const MivCopyContextPtr& context);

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
