#pragma once

#include "app/settings/IMivPluginSource.h"

// The program's plug-ins as the settings hand them out: Git, Subversion,
// zip, the archive-library formats and the cloud placeholders.
class MivPluginSource : public IMivPluginSource
{
public:
    QList<std::shared_ptr<IMivPlugin>> makePlugins(bool withGit, bool withSvn) const override;
    QList<Archive> archivePlugins(const QList<std::shared_ptr<IMivPlugin>>& plugins) const override;
    QStringList svnClients() const override;

    // Registers the one instance with the settings; called at start.
    static void registerWithSettings();
};
