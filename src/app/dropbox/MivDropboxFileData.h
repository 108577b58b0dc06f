#pragma once

#include "FileData/IMivContextMenuProvider.h"
#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/IMivRemoteFile.h"
#include "FileData/IMivRemovable.h"
#include "FileData/MivDefaultCopyFileData.h"
#include "app/dropbox/MivDropboxMetadata.h"
#include "platform/Mutex.h"

#include <QList>
#include <QString>

#include <optional>

class MivDropboxV2Operation;

// One file or folder of the linked cloud account, addressed by its path in
// the account ("/" for the top folder). Every call that asks the service
// runs one request operation and waits for it, so it belongs on a worker:
// on the GUI thread listing, exists and refresh answer from what the item
// already knows and send nothing. Without a linked account requests finish
// with no answer and no error.
class MivDropboxFileData : public MivDefaultCopyFileData,
                           public IMivRemoteFile,
                           public IMivRemovable,
                           public IMivFileHandlingPlugin,
                           public IMivContextMenuProvider
{
public:
    // Keys of the items: this prefix and the item's path.
    static constexpr const char* kKeyPrefix = "dropbox:/";
    // A folder whose listing failed after its first page (in the Dropbox
    // error domain).
    static constexpr qint64 kIncompleteListingCode = -2016;

    // The plug-in object: no path.
    MivDropboxFileData() = default;
    // An item known by its path only; nothing is asked.
    explicit MivDropboxFileData(const QString& dbpath);
    // An item from the service's answer; described at once.
    explicit MivDropboxFileData(const MivDropboxMetadata& metadata);

    static std::shared_ptr<MivDropboxFileData> withPath(const QString& dbpath);
    static std::shared_ptr<MivDropboxFileData> withMetadata(const MivDropboxMetadata& metadata);

    // --- Plug-in (answered by the root) ---
    bool checkInstanceForPath(const QString& key) override;
    bool mayClaimKeysStartingWith(const QString& start) override;
    MivFileDataPtr instanceForKey(const QString& key, plat::Error* error) override;
    MivFileDataPtr openFileData(const MivFileDataPtr& data) override;
    MivFileDataPtr closeFileData(const MivFileDataPtr& data, const MivFileDataPtr& withNewContextData) override;

    // --- Fields ---
    QString dbpath() const;
    void setDbpath(const QString& dbpath);
    QString displayPath() const;
    std::optional<MivDropboxMetadata> metadata() const;
    // The last successful listing's entries; nullopt when none succeeded.
    std::optional<QList<MivDropboxMetadata>> entries() const;
    // The revisions once loaded (one request per item, never dropped).
    std::optional<QList<MivDropboxMetadata>> revisions() const;
    bool isTopFolder() const { return dbpath() == QLatin1String("/"); }

    // --- Description ---
    void refresh() override;
    bool loadMetadata();
    // Every page of the folder's entries, kept as its listing on success.
    // A listing that fails after its first page gives kIncompleteListingCode
    // in *error (a failed first request gives nothing there: see
    // listElementsToArray).
    bool listFolderData(plat::Error* error = nullptr);
    void close() override;
    bool folder() const override;
    bool exists() const override;
    QString pathKey() const override;
    QString sourcePath() const override;
    QString displayInfo() const override;
    QString contextPath() override;
    QString description() const override;
    MivFileDataPtr parent() const override;

    // --- Capabilities ---
    bool canSetUserAndGroup() const override { return false; }
    bool canSetPermissions() const override { return false; }
    bool canSetModDate() const override { return false; }
    bool executable() const override { return false; }
    bool readable() const override { return !folder(); }
    bool writable() const override { return !folder(); }
    bool deletable() const override { return true; }
    bool shouldRename() const override { return true; }
    bool renameAllowed() const override { return true; }
    bool makeFolderAllowed() const override { return true; }
    bool makeFileAllowed() const override { return true; }
    bool copyAllowed() const override { return true; }
    bool renameOverwriteEnabled() const override { return false; }

    // --- Children and changes ---
    // The listing's parameters are not consulted; a failed request keeps
    // the entries of the last successful one (an empty folder when none
    // did) and reports no error.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    using MivDefaultCopyFileData::makeFolderWithName;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    // An empty file; never replaces one that is there.
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    using MivFileData::rename;
    bool rename(const QString& newName, bool withRefresh, plat::Error* error) override;
    plat::Error remove() override;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;

    // --- Revisions ---
    // A "REVISIONS" submenu whose entries come when the list arrived; the
    // list loads once per item on a worker. Nothing for folders.
    void contextMenu(MivMenuEntries& menu) override;
    // Restores the file to a revision on a worker; on success the item
    // takes the answer and its views are told. A failure changes nothing.
    void updateToRev(const QString& revision);
    // The same, on the calling worker; answers whether it succeeded.
    bool restoreRevision(const QString& revision);

    // Whether an entry of a listing of the folder folderPath may be shown:
    // one name that matches the last component of its path, below that
    // folder. Anything else is dropped by the listing, with a log line.
    static bool entryBelongsTo(const MivDropboxMetadata& entry, const QString& folderPath);

protected:
    void didCreate() override;

private:
    using EntriesDelivery = std::function<void(std::optional<QList<MivDropboxMetadata>>)>;

    // Runs the operation on the calling thread with an error of its own
    // (dropped) or the caller's.
    bool run(const std::shared_ptr<MivDropboxV2Operation>& operation, plat::Error* error);
    // The path of a child of this folder with the name.
    QString childPath(const QString& name) const;
    void takeMetadata(const MivDropboxMetadata& metadata);
    void requestRevisions(EntriesDelivery deliver);
    void loadRevisionsNow();
    MivMenuEntries revisionEntries(const QList<MivDropboxMetadata>& revisions);

    QString m_dbpath MIV_GUARDED_BY(fieldLock());
    QString m_displayPath MIV_GUARDED_BY(fieldLock());
    std::optional<MivDropboxMetadata> m_metadata MIV_GUARDED_BY(fieldLock());
    std::optional<QList<MivDropboxMetadata>> m_entries MIV_GUARDED_BY(fieldLock());
    bool m_folder MIV_GUARDED_BY(fieldLock()) = false;

    mutable plat::Mutex m_revisionsMutex;
    std::optional<QList<MivDropboxMetadata>> m_revisions MIV_GUARDED_BY(m_revisionsMutex);
    bool m_revisionsLoading MIV_GUARDED_BY(m_revisionsMutex) = false;
    QList<EntriesDelivery> m_revisionWaiters MIV_GUARDED_BY(m_revisionsMutex);
};
