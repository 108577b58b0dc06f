#pragma once

#include "FileData/IMivContextMenuProvider.h"
#include "FileData/IMivRemovable.h"
#include "FileData/IMivRootFile.h"
#include "FileData/IMivVolumeProvider.h"
#include "FileData/MivSimpleFileData.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "platform/ArchivedObject.h"

#include <QUrl>

#include <atomic>
#include <mutex>

class IMivFileWatcherContextDelegate;
class MivAuthDataObject;
class MivRemoteFileData;

namespace plat {
class DispatchQueue;
class ObjectArchiveWriter;
class ObjectArchiveReader;
} // namespace plat

// The key of a network place's archived form: its service record.
inline constexpr const char* kMivNetFileDataKey = "net_file_data";
// Prefix of the settings entries that remember the last user name per
// server ("NET-" and the server's URL without user and password).
inline constexpr const char* kMivNetUserKeyPrefix = "NET-";

// A network place: the folder-like item that stands for one server, saved in
// the Network root, found by DNS-SD or typed as a URL. It holds the service
// record and, built from it through the item factory, the remote root item of
// the record's back-end; it connects that root when opened (a kept password
// first, then the user's credentials), shows the root's listing as its own
// and hands everything a panel asks of a folder to the root.
//
// States: closed (no root), built (root made, not connected), open.
// Building happens on the caller's thread (a listing); connecting and closing
// run on the place's own serial queue, so a close asked during a connect
// runs after it, and a reader sees the old root or the new one, never half
// of one.
//
// Threads: doOpen and listing wait for the server and for the user, so they
// run on a worker (a panel's loading queue), never on the GUI thread and
// never on the place's own queue; asked there, they refuse and log it. The
// context-menu entries run on the GUI thread and move their waiting onto
// workers.
class MivNetworkFileData : public MivSimpleFileData,
                           public IMivVolumeProvider,
                           public IMivRemovable,
                           public IMivRootFile,
                           public IMivContextMenuProvider
{
public:
    static constexpr const char* kArchiveClassName = "MivNetworkFileData";
    static constexpr const char* kQueueLabel = "com.quorvex.mivo.network-data";
    // A saved place whose display name is longer than this came from
    // elsewhere: it is refused when read.
    static constexpr qsizetype kDisplayNameLimit = 1024;

    // Made through makeItem: the second phase builds the root from the
    // record and refreshes the place (updateServiceData).
    explicit MivNetworkFileData(MivServiceDataPtr serviceData = nullptr);
    ~MivNetworkFileData() override;

    // --- Record, root and identity ---

    MivServiceDataPtr serviceData() const;
    // Stores the record, builds the root from it and refreshes the place.
    void updateServiceData(const MivServiceDataPtr& serviceData);
    // Null until built and after closing.
    std::shared_ptr<MivRemoteFileData> root() const;
    // Places are the same when their records are (the URL without password).
    bool isEqual(const MivFileData* other) const override;
    quint64 hash() const override;
    QString description() const override;
    // The record's URL without the password; null without a URL. The
    // Network root looks places up by it.
    QString pathKey() const override;

    // --- Archived form ---

    void encodeWithCoder(plat::ObjectArchiveWriter& coder) const;
    plat::ArchivedObject archived() const;
    // The place of an archive (its record, no root yet), or null with the
    // reason in whyNot: saved places may come from another program, so a
    // record without a usable server address, with a display name of the
    // wrong kind or beyond kDisplayNameLimit, or with options that are no
    // dictionary is refused.
    static std::shared_ptr<MivNetworkFileData> initWithCoder(const plat::ObjectArchiveReader& coder,
                                                             QString* whyNot = nullptr);

    // --- Opening and listing ---

    // Builds the root; true when one exists afterwards.
    bool initServiceData();
    // Builds the root from the record when there is none. Answers false when
    // no root could be made or the root cannot serve.
    bool initRoot();
    // Connects the place: false when it is open and may be listed, true when it
    // stays closed (an error is presented, or the user cancelled).
    bool doOpen() override;
    // 0 connected, 1 credentials needed, 2 failed. With first, a root that
    // takes no password before connecting gets the keyring's and one
    // more attempt.
    int connectRoot(bool interactive, plat::Error* error, bool first);
    // Puts the keyring's password into the record and the root's URL when
    // the record has none; true when it did.
    bool resolveServicePassword();
    // Asks for credentials starting from the root's user and password, then
    // opens; true when the place stays closed (cancelled included).
    bool authenticate();
    bool authenticateUser(const QString& user, const QString& password);
    bool opened() const { return _opened.load(); }

    // The root's children, each with this place as its parent, after
    // connecting; nothing when the place cannot be opened.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    bool doListElems(QList<MivFileDataPtr>& array, const MivListFilesParams& params, const MivFileCallback& callback,
                     plat::Error* errorRes);

    // Queues internalClose on the place's queue and returns.
    void close() override;
    // Closes and drops the root: the next open builds a new one.
    void internalClose();
    // The place's own serial queue, made on first use. Whatever runs on it
    // is known to run there, so an open asked from it is refused.
    std::shared_ptr<plat::DispatchQueue> dispatchQueue() const;

    // --- Flags ---

    // Whether connecting may answer that credentials are needed (and so ask
    // the user); a place that is not reports such failures as errors.
    bool interactive() const;
    void setInteractive(bool interactive);
    // Whether a password that connected goes to the keyring.
    bool rememberPassword() const;
    void setRememberPassword(bool rememberPassword);

    // --- Panels that show items below the place ---

    // Held weakly: a panel's watcher adapter, told when the place is removed.
    QList<std::weak_ptr<IMivFileWatcherContextDelegate>> delegates() const;
    void addDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<IMivFileWatcherContextDelegate>& delegate);

    // --- Context menu and editing ---

    // "Connect as ...", "Modify Connection ...", "Remove".
    void contextMenu(MivMenuEntries& menu) override;
    // Asks for credentials (filled with the current ones) on a worker and
    // reconnects with them; the views showing the place reload afterwards,
    // on the GUI thread.
    void connectAs();
    // The parent's connection editor (the Network root's), on the GUI thread.
    void modifyItem();
    // Takes the place out of its parent's list and closes it.
    void removeItem();
    plat::Error remove() override;
    // Only a saved place can be removed: one the local-network root lists stands
    // for a service found on the network, which Delete cannot take away.
    bool deletable() const override;
    QString originalNameForRename() const override;
    bool emptyFileNameAllowed() const override;
    bool shouldRename() const override;
    // The name becomes the display name ("" takes it away, bringing back the
    // composed label).
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;

    // --- Fixed answers ---

    // Name, tooltip, kind and icon from the record (the composed label:
    // "[SCHEME] host [user] (path)", or the display name with the label as
    // tooltip), the user last used for the server remembered in the settings.
    void refresh() override;
    // Only services the program can open are folders; the others are hidden.
    bool folder() const override;
    qint64 size() const override;
    bool hidden() const override;
    void resolveExtension() override;
    QString extension() const override;
    QString nameForContext() const override;
    MivFileDataPtr rootFile() override;

    // --- Forwarded to the root (neutral without one) ---

    bool executable() const override;
    bool readable() const override;
    bool writable() const override;
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    bool showContentAllowed() const override;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    bool blocked() const override;
    void setBlocked(bool blocked) override;
    QString displayInfo() const override;
    QString fullSavingKey() const override;
    QString savingKey() const override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    QUrl realURL() const;
    QString sourcePath() const override;
    QString realPath() const override;
    std::shared_ptr<IMivVolumeInfo> resolveVolumeInfo() override;

protected:
    void didCreate() override;

private:
    void setServiceData(const MivServiceDataPtr& serviceData);
    // A record made from the root's URL, keeping the old one's net service,
    // options and display name; null when the root has no usable URL.
    MivServiceDataPtr prepareRootForServiceData(const MivServiceDataPtr& serviceData,
                                                const std::shared_ptr<MivRemoteFileData>& root) const;
    int connectRoot(const std::shared_ptr<MivRemoteFileData>& root, bool interactive, plat::Error* error, bool first);
    // Runs the task on the place's queue, on the calling thread, and waits.
    void runOnQueue(const std::function<void()>& task) const;
    bool onOwnQueue() const;
    // The credentials prompt for the user and password, with the line it
    // shows above them; null when cancelled.
    std::shared_ptr<MivAuthDataObject> askCredentials(const QString& user, const QString& password,
                                                      const QString& message = QString()) const;
    // The answer's credentials into the record and the root's URL.
    void takeCredentials(const MivAuthDataObject& answer);
    // Closes the root's connection (not the root) on the place's queue.
    void dropConnection();
    void finishOpen(const std::shared_ptr<MivRemoteFileData>& root);

    std::atomic<bool> _opened{false};
    mutable std::once_flag m_queueOnce;
    mutable std::shared_ptr<plat::DispatchQueue> _dispatchQueue;
    bool _rememberPassword MIV_GUARDED_BY(fieldLock()) = false;
    bool _interactive MIV_GUARDED_BY(fieldLock()) = true;
    QList<std::weak_ptr<IMivFileWatcherContextDelegate>> _delegates MIV_GUARDED_BY(fieldLock());
    MivServiceDataPtr _serviceData MIV_GUARDED_BY(fieldLock());
    std::shared_ptr<MivRemoteFileData> _root MIV_GUARDED_BY(fieldLock());
};

using MivNetworkFileDataPtr = std::shared_ptr<MivNetworkFileData>;
