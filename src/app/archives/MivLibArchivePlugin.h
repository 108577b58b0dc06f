#pragma once

#include "app/archives/IMivDecompressPlugin.h"
#include "app/archives/MivArchivePlugin.h"
#include "app/archives/MivLibArchiveFormat.h"

#include <QList>

#include <memory>

// The plug-in of one format read through the archive library (gzip, 7z,
// bzip2, ar, ISO 9660, RPM, RAR): its archives open as folders, their
// entries copy out, entries are added and removed (the formats written:
// all but RPM and RAR), new archives are packed, and it unpacks a whole
// archive into a local folder.
class MivLibArchivePlugin : public MivArchivePlugin, public IMivDecompressPlugin
{
public:
    explicit MivLibArchivePlugin(MivLibArchiveFormat format);

    // The format's number (MivLibArchiveFormat::Number).
    int format() const { return m_format.format; }
    const MivLibArchiveFormat& descriptor() const { return m_format; }

    QStringList extensions() const override { return m_format.extensions; }
    QString defaultExtension() const override { return m_format.defaultExtension; }
    QString rootPrefix() const override { return m_format.rootPrefix; }
    QString archiveName() const override { return m_format.archiveName(); }
    bool compressAllowed() const override { return m_format.compressAllowed; }
    bool decompressAllowed() const override { return m_format.decompressAllowed; }
    bool holdsFolders() const override { return m_format.format != MivLibArchiveFormat::kAr; }

    // Whether the item's content, by its first header, is of the format.
    bool realCheck(const MivFileDataPtr& item) override;
    // The content is of the format, or the library reads it and knows no
    // format of it while the name is the format's (tar in xz named .tgz).
    bool contentAgrees(const MivFileDataPtr& local) override;
    MivFileDataPtr createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate) override;
    // The root of a new archive of the format at the local path, written
    // as entries are added.
    MivFileDataPtr createNewRootForPath(const QString& path, const MivFileDataPtr& remote,
                                        const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                        const QVariantMap& params) override;
    bool decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                            const std::shared_ptr<IDecompressHandler>& handler) override;

    // gzip, 7z, bz2, ar, iso, rpm and rar, in this order; new objects each call.
    static QList<std::shared_ptr<MivLibArchivePlugin>> allSupported();

private:
    const MivLibArchiveFormat m_format;
};
