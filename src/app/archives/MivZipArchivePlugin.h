#pragma once

#include "app/archives/MivArchivePlugin.h"

// The zip archive plug-in. Its roots come with the zip back-end; until then
// it names its extensions and key prefix and opens nothing.
class MivZipArchivePlugin : public MivArchivePlugin
{
public:
    QStringList extensions() const override
    {
        return {QStringLiteral("zip"), QStringLiteral("war"), QStringLiteral("ear"), QStringLiteral("jar")};
    }
    QString defaultExtension() const override { return QStringLiteral("zip"); }
    QString rootPrefix() const override { return QStringLiteral("zip"); }
    // Its back-end is not built yet.
    bool formatAvailable() const override { return false; }
};
