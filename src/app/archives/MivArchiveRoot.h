#pragma once

#include "FileData/IMivPluginFileData.h"
#include "FileData/MivDefaultCopyFileData.h"
#include "app/archives/IMivArchiveRoot.h"
#include "platform/Error.h"
#include "platform/RecursiveMutex.h"

#include <functional>
#include <memory>

class IMivArchivePasswordDelegate;

// The folder item of an open archive: what a panel shows when the user
// enters an archive, the top of its path keys, and the owner of what
// belongs to one open archive: the local file it is read from (the archive
// itself, or a temporary copy of a remote one), the remote item, the
// password hook and the deferred close. The tree-backed root and the
// format roots derive from it.
//
// Closing: close() closes now when no operation blocks the root, else when
// the last one unblocks it, once. Closing a root of a remote archive
// removes its temporary copy; a local archive is never removed. A root made
// for a new archive in a folder that is not local is written in a local
// temporary folder; closing it copies the archive into that folder and then
// removes the temporary one.
//
// Threads: panels, operation workers and the search use a root at once.
// The root's object lock (recursive: a close may run inside an unblock) is
// taken before the item's blocked counter and guards the close state; the
// format roots guard their tree and open files with it too.
class MivArchiveRoot : public MivDefaultCopyFileData, public virtual IMivArchiveRoot, public virtual IMivPluginFileData
{
public:
    // remote is kept only when it is not local itself. The delegate is not
    // owned.
    MivArchiveRoot(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                   const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);
    ~MivArchiveRoot() override;

    // --- IMivArchiveRoot ---
    QString prefix() const override;
    MivFileDataPtr entryForPath(const QString& path) override;
    void processPassword(const QString& password) override;
    MivFileDataPtr operData() const override;

    // Reads the archive; nothing here.
    virtual void reload();
    // Applies a password from the delegate: true once processPassword took
    // one. A refused password is asked for again, at most kPasswordAttempts
    // times in all, and not again when the delegate repeats it.
    bool updatePassword() { return applyPassword() == PasswordOutcome::Taken; }
    // The same, telling how it ended.
    enum class PasswordOutcome { Taken, NoDelegate, NotGiven, Refused };
    PasswordOutcome applyPassword();
    static constexpr int kPasswordAttempts = 3;

    // --- Item answers ---
    bool folder() const override { return true; }
    bool writable() const override { return false; }
    bool shouldRename() const override { return false; }
    QString sourcePath() const override { return QStringLiteral(""); }
    QDateTime modificationDate() const override;
    bool hidden() const override;
    bool exists() const override;
    MivFileDataPtr parent() const override;
    QString displayInfo() const override;
    void refresh() override;
    QString pathKey() const override;
    bool isEqual(const MivFileData* other) const override;
    quint64 hash() const override;
    QString description() const override;

    // --- Closing ---
    void setBlocked(bool blocked) override;
    void close() override;
    bool shouldClose() const;
    // How many times the root actually closed.
    int closeCount() const;

    MivFileDataPtr local() const { return m_local; }
    MivFileDataPtr remote() const { return m_remote; }
    QString password() const;

    // Packing for a folder that is not local: the archive at archivePath
    // (inside tempFolder) goes to folder as name when the root closes; then
    // the temporary folder goes. whenDelivered hears the copy's outcome on
    // the GUI thread (a null error on success); without one, a failure is
    // shown.
    using DeliveryCallback = std::function<void(const plat::Error&)>;
    void setPackTarget(const MivFileDataPtr& folder, const QString& name, const QString& archivePath,
                       const QString& tempFolder);
    void setWhenDelivered(DeliveryCallback whenDelivered);
    bool hasPackTarget() const;

protected:
    // Answers whether the close may run now; records it for later when an
    // operation blocks the root.
    virtual bool doClose() MIV_REQUIRES(m_objectLock);
    // The close's own steps; subclasses add theirs and call this.
    virtual void onClose() MIV_REQUIRES(m_objectLock);

    mutable plat::RecursiveMutex m_objectLock;

private:
    struct PackTarget
    {
        MivFileDataPtr folder;
        QString name;
        QString archivePath;
        QString tempFolder;
    };

    void closeLocked() MIV_REQUIRES(m_objectLock);
    // Starts the copy of a packed archive to its folder; its completion
    // reports and removes the temporary folder.
    static void deliver(const PackTarget& target, DeliveryCallback whenDelivered);
    void removeTemporaryCopy() const;

    const MivFileDataPtr m_local;
    const MivFileDataPtr m_remote;
    std::weak_ptr<IMivArchivePasswordDelegate> m_delegate MIV_GUARDED_BY(m_objectLock);
    QString m_password MIV_GUARDED_BY(m_objectLock);
    bool m_shouldClose MIV_GUARDED_BY(m_objectLock) = false;
    int m_closeCount MIV_GUARDED_BY(m_objectLock) = 0;
    std::unique_ptr<PackTarget> m_packTarget MIV_GUARDED_BY(m_objectLock);
    DeliveryCallback m_whenDelivered MIV_GUARDED_BY(m_objectLock);
};
