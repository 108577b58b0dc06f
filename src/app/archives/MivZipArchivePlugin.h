#pragma once

#include "app/archives/IMivDecompressPlugin.h"
#include "app/archives/MivArchivePlugin.h"

// The zip archive plug-in, over libzip: zip archives are entered, listed,
// changed and packed as folders. A whole zip unpacks into a local folder in
// one pass (MivZipExtractor), as a copy of its entries would.
class MivZipArchivePlugin : public MivArchivePlugin, public IMivDecompressPlugin
{
public:
    QStringList extensions() const override
    {
        return {QStringLiteral("zip"), QStringLiteral("war"), QStringLiteral("ear"), QStringLiteral("jar")};
    }
    QString defaultExtension() const override { return QStringLiteral("zip"); }
    QString rootPrefix() const override { return QStringLiteral("zip"); }
    QString archiveName() const override;
    bool compressAllowed() const override { return true; }
    bool decompressAllowed() const override { return true; }
    // The local file header's signature "PK\3\4" begins the file.
    bool realCheck(const MivFileDataPtr& item) override;
    // The archive opens as a zip (an empty one, or one behind a stub, too).
    bool contentAgrees(const MivFileDataPtr& local) override;
    MivFileDataPtr createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate) override;
    // The archive is written when the first entries are committed. params
    // may give the compression "level" (0 stores).
    MivFileDataPtr createNewRootForPath(const QString& path, const MivFileDataPtr& remote,
                                        const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                        const QVariantMap& params) override;

    bool decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                            const std::shared_ptr<IDecompressHandler>& handler) override;
    // Into a local folder only; a root that is no zip's is read afresh.
    Unpacked unpackOpenArchive(const MivFileDataPtr& archive, const MivFileDataPtr& root, const MivFileDataPtr& toDest,
                               const std::shared_ptr<IDecompressHandler>& handler) override;
};
