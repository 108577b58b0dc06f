#pragma once

#include "app/settings/IMivPluginSource.h"

#include <memory>

class IMivArchivePasswordDelegate;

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
    // The password hook every archive plug-in made from now on gets: the
    // program installs its dialog at start; tools and tests may have none.
    static void setArchivePasswordDelegate(const std::shared_ptr<IMivArchivePasswordDelegate>& delegate);
};
