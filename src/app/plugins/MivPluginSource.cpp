#include "app/plugins/MivPluginSource.h"

#include "FileData/MivFileData.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/plugins/MivGitPlugin.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/MivSvnPlugin.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/settings/MivContext.h"
#include "platform/NoDestructor.h"

QList<std::shared_ptr<IMivPlugin>> MivPluginSource::makePlugins(bool withGit, bool withSvn) const
{
    QList<std::shared_ptr<IMivPlugin>> list;
    if (withGit)
        list.append(std::make_shared<MivGitPlugin>());
    if (withSvn)
        list.append(std::make_shared<MivSvnPlugin>());
    list.append(std::make_shared<MivZipArchivePlugin>());
    for (const auto& plugin : MivLibArchivePlugin::allSupported())
        list.append(plugin);
    list.append(MivDropboxRoot::sharedInstance());
    list.append(MivFileData::makeItem<MivDropboxFileData>());
    return list;
}

QList<IMivPluginSource::Archive> MivPluginSource::archivePlugins(const QList<std::shared_ptr<IMivPlugin>>& plugins) const
{
    QList<Archive> archives;
    for (const auto& plugin : plugins) {
        if (auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin))
            archives.append(Archive{archive, archive->extensions()});
    }
    return archives;
}

QStringList MivPluginSource::svnClients() const
{
    return MivSvnDataManager::availablePlugins();
}

void MivPluginSource::registerWithSettings()
{
    // Never destroyed: workers may still ask the settings while the process exits.
    static plat::NoDestructor<MivPluginSource> source;
    MivContext::setPluginSource(source.get());
}
