#pragma once

#include "FileData/MivPlugin.h"
#include "app/archives/IMivArchivePlugin.h"
#include "platform/Mutex.h"

// The base of the archive plug-ins: what is the same for every format.
// Choosing by extension, reaching a local copy of an archive, the archive
// path keys, new archives and closing roots live here; a format answers the
// format's own questions (extensions, prefix, roots, content check). One
// plug-in serves every archive of its format and keeps no state about any
// of them.
class MivArchivePlugin : public MivPlugin, public virtual IMivArchivePlugin
{
public:
    QString defaultExtension() const override { return QStringLiteral(""); }
    bool compressAllowed() const override { return false; }
    bool decompressAllowed() const override { return false; }
    QString archiveName() const override { return QStringLiteral("Unknown"); }
    QStringList extensions() const override { return {}; }
    QString rootPrefix() const override { return QStringLiteral(""); }
    MivFileDataPtr createRootForData(const MivFileDataPtr&, const MivFileDataPtr&,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>&) override
    {
        return nullptr;
    }
    MivFileDataPtr createNewRootForPath(const QString&, const MivFileDataPtr&,
                                        const std::shared_ptr<IMivArchivePasswordDelegate>&,
                                        const QVariantMap&) override
    {
        return nullptr;
    }
    bool realCheck(const MivFileDataPtr&) override { return false; }
    // Whether a key of this plug-in may open the local archive: its content
    // must be of the format, so a key never shows a file of another format
    // as an empty folder. By default the rule of goInside (the name or the
    // content).
    virtual bool contentAgrees(const MivFileDataPtr& local);
    // Whether this build reads the format. A plug-in whose back-end is not
    // built answers false: it then claims no key and opens nothing, so a
    // remote archive is never fetched for nothing.
    virtual bool formatAvailable() const { return true; }

    bool checkExt(const QString& name) const override;
    MivFileDataPtr goInside(const MivFileDataPtr& item) override;
    // As goInside, by extension only; a remote archive over the size
    // question's limit that the user declines to fetch throws
    // MivRemoteFileTooLargeException.
    MivFileDataPtr openFileData(const MivFileDataPtr& item) override;
    // Keys of local archives of this prefix.
    bool checkInstanceForPath(const QString& key) override;
    bool mayClaimKeysStartingWith(const QString& start) override;
    // The root, or the entry the key names (a placeholder when the archive
    // holds none); null when the archive does not exist, cannot be had
    // locally or is not of the key's format. The error is never written.
    MivFileDataPtr instanceForKey(const QString& key, plat::Error* error) override;
    MivFileDataPtr makeInstanceForParent(const MivFileDataPtr& parent, const QString& withName) override;
    // Leaving a root for anything outside the archive closes it and answers
    // the archive's own item; anything else answers null.
    MivFileDataPtr closeFileData(const MivFileDataPtr& data, const MivFileDataPtr& withNewContextData) override;

    static MivFileDataPtr localFileData(const MivFileDataPtr& item);
    static MivFileDataPtr safeLocalFileData(const MivFileDataPtr& item);

    std::shared_ptr<IMivArchivePasswordDelegate> passwordDelegate() const;
    void setPasswordDelegate(const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);

private:
    mutable plat::Mutex m_lock;
    std::shared_ptr<IMivArchivePasswordDelegate> m_passwordDelegate MIV_GUARDED_BY(m_lock);
};
