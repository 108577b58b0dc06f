#pragma once

#include "app/archives/MivArchivePlugin.h"
#include "app/settings/IMivPluginSource.h"

namespace mivtest {

// The manifest format as an archive plug-in: extension "mtest", key prefix
// "mtest", recognised by content too. Tests and the probe register it; the
// program never does.
class ManifestArchivePlugin : public MivArchivePlugin
{
public:
    QStringList extensions() const override { return {QStringLiteral("mtest")}; }
    QString defaultExtension() const override { return QStringLiteral("mtest"); }
    QString rootPrefix() const override { return QStringLiteral("mtest"); }
    QString archiveName() const override { return QStringLiteral("Manifest"); }
    bool compressAllowed() const override { return true; }
    bool decompressAllowed() const override { return true; }
    bool realCheck(const MivFileDataPtr& item) override;
    MivFileDataPtr createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate) override;
    MivFileDataPtr createNewRootForPath(const QString& path, const MivFileDataPtr& remote,
                                        const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                        const QVariantMap& params) override;

    // Puts the format first in the settings' plug-in list, before the
    // program's own; restore() gives the program's list back.
    static void registerWithSettings();
    static void restore();
};

} // namespace mivtest
