#pragma once

#include "app/archives/MivArchivePlugin.h"

// The zip archive plug-in, over libzip: zip archives are entered and
// listed as folders and their entries copied out. Writing into them is not
// built, so it offers no packing.
class MivZipArchivePlugin : public MivArchivePlugin
{
public:
    QStringList extensions() const override
    {
        return {QStringLiteral("zip"), QStringLiteral("war"), QStringLiteral("ear"), QStringLiteral("jar")};
    }
    QString defaultExtension() const override { return QStringLiteral("zip"); }
    QString rootPrefix() const override { return QStringLiteral("zip"); }
    QString archiveName() const override;
    // The local file header's signature "PK\3\4" begins the file.
    bool realCheck(const MivFileDataPtr& item) override;
    MivFileDataPtr createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                     const std::shared_ptr<IMivArchivePasswordDelegate>& delegate) override;
};
