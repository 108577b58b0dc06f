#pragma once

#include <QList>
#include <QStringList>

#include <memory>

class IMivArchivePlugin;
class IMivPlugin;

// What the settings need from the plug-ins (src/app/plugins/), which sit
// above them: the plug-ins that MivContext::plugins() hands out and the
// Subversion clients that give svnVersion its default. The application
// registers one at start (MivContext::setPluginSource); until then there are no plug-ins and
// no clients.
class IMivPluginSource
{
public:
    // One archive plug-in of a list and the extensions it opens, as written,
    // in its own order.
    struct Archive
    {
        std::shared_ptr<IMivArchivePlugin> plugin;
        QStringList extensions;
    };

    virtual ~IMivPluginSource() = default;

    // New plug-ins in the order the settings hand them out: Git and
    // Subversion when switched on, zip, the archive-library formats, the
    // cloud root and a cloud item.
    virtual QList<std::shared_ptr<IMivPlugin>> makePlugins(bool withGit, bool withSvn) const = 0;
    // The archive plug-ins among the list, in its order.
    virtual QList<Archive> archivePlugins(const QList<std::shared_ptr<IMivPlugin>>& plugins) const = 0;
    // The descriptions of the Subversion client plug-ins that are loaded, in
    // load order.
    virtual QStringList svnClients() const = 0;
};
