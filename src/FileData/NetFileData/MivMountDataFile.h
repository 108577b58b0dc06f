#pragma once

#include "FileData/IMivVolumeProvider.h"
#include "FileData/Local/MivVolume.h"
#include "FileData/MivRemoteFileData.h"
#include "platform/ShareMounter.h"

#include <functional>

// A network share that the system mounts (through GVfs) and the program then
// browses as an ordinary local folder, `base`. The item adds the mount, the
// mapping between the local folder and the server's address (for path keys,
// saved places and tabs) and the forwarding to `base`. Shares are never
// unmounted here: closing the item only forgets the volume.
//
// Threads: connect blocks its caller until GVfs answers (a place's queue or
// another worker, never the GUI thread). Fields are read and written under
// the item's stripe lock; nothing is called under it.
class MivMountDataFile : public MivRemoteFileData, public virtual IMivVolumeProvider
{
public:
    // The system's mount call; a seam for tests, which put a folder of their
    // own in the place of GVfs's.
    using Mounter =
        std::function<QString(const QUrl& url, const plat::ShareMounter::Credentials& credentials, plat::Error* error)>;

    // `url` is already normalised (the concrete kinds do it); the path splits
    // into the share's name and the path below it.
    explicit MivMountDataFile(const QUrl& url);

    // The URL with the default port left out, and a trailing "/" dropped
    // from a URL whose port goes or that names only the server.
    static QUrl normalisedURL(const QUrl& url, int defaultPort);

    // --- The share ---
    MivVolumePtr volume() const;
    // The local item of the share's folder; null until connected.
    MivFileDataPtr base() const;
    QString sharePoint() const;
    void setSharePoint(const QString& sharePoint);
    QString subPath() const;
    void setSubPath(const QString& subPath);
    // Splits a URL path into sharePoint and subPath.
    void processRootPath(const QString& path);

    // --- Connecting ---
    // 0 connected, 2 failed (with the reason in *error when the mount
    // failed); never 1: GVfs is answered from the URL, the place or the
    // keyring.
    int connect(bool interactive, plat::Error* error) override;
    // The volume of an earlier connection that is still mounted, or null.
    MivVolumePtr mountedVolume() const;
    // Mounts the share: its volume, or null with the reason in *error (or
    // presented, when there is no error to fill).
    MivVolumePtr mountVolumeWithError(plat::Error* error);
    bool active() const override;
    // Forgets base and volume; the share stays mounted.
    void close() override;
    // Takes a mounted volume and the local item of the share's folder.
    void attach(const MivVolumePtr& volume, const MivFileDataPtr& base);

    // --- Keys ---
    // The item's local path with the volume's folder replaced by the
    // volume's host URL; unchanged when no volume is known.
    QString pathKeyForData(const MivFileData& item) const;
    QString pathKey() const override;

    // --- Forwarded to base (nil or false without one) ---
    using MivRemoteFileData::makeFolderWithName;
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    QUrl realURL() const override;
    QString sourcePath() const override;
    QString realPath() const override;
    bool executable() const override;
    bool readable() const override;
    bool writable() const override;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    std::shared_ptr<IMivVolumeInfo> resolveVolumeInfo() override;

    // --- Constant answers ---
    bool isPasswordRequired() const override;
    bool passwordRememberingSupported() const override;
    bool createClientRequiredConnection() const override;

    // Test seam: answers the previous mounter; null restores GVfs.
    static Mounter setMounterForTesting(Mounter mounter);

private:
    MivVolumePtr _volume MIV_GUARDED_BY(fieldLock());
    MivFileDataPtr _base MIV_GUARDED_BY(fieldLock());
    QString _sharePoint MIV_GUARDED_BY(fieldLock());
    QString _subPath MIV_GUARDED_BY(fieldLock());
};
