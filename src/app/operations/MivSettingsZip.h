#pragma once

#include "app/settings/IMivSettingsZip.h"

// The settings export's zip, packed and unpacked by MivFileManager.
class MivSettingsZip : public IMivSettingsZip
{
public:
    bool pack(const QList<Source>& sources, const QString& zipPath, plat::Error* error) const override;
    std::optional<QStringList> unpack(const QString& zipPath, const QString& folder, plat::Error* error) const override;

    // Registers the one instance with the settings; called at start.
    static void registerWithSettings();
};
