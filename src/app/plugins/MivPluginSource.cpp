/*
 * Assembles the plug-in list from two version-control switches plus a fixed set of archive and
 * cloud entries, and picks the archive plug-ins out of such a list. The password delegate sits in
 * one process-wide slot behind a mutex. makePlugins reads that slot once per call, so a delegate
 * set later reaches only the lists made afterwards.
 */
#include "app/plugins/MivPluginSource.h"

#include "FileData/MivFileData.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/archives/MivArchivePlugin.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/archives/MivZipArchivePlugin.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "app/plugins/MivGitPlugin.h"
#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/MivSvnPlugin.h"
#include "app/settings/MivContext.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

namespace {

struct PasswordHook
{
    plat::Mutex lock;
    std::shared_ptr<IMivArchivePasswordDelegate> delegate MIV_GUARDED_BY(lock);
};

// Never destroyed: workers may still make plug-ins while the process exits.
PasswordHook& passwordHook()
{
    static plat::NoDestructor<PasswordHook> hook;
    return *hook.get();
}

} // namespace

void MivPluginSource::setArchivePasswordDelegate(const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
{
    PasswordHook& hook = passwordHook();
    plat::MutexLock lock(hook.lock);
    hook.delegate = delegate;
}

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
    // The delegate is copied out under the lock and handed on after its release, so the plug-ins'
    // setters never run with the mutex held. It stays null when none was installed, and the
    // archive plug-ins are then given null.
    std::shared_ptr<IMivArchivePasswordDelegate> delegate;
    {
        PasswordHook& hook = passwordHook();
        plat::MutexLock lock(hook.lock);
        delegate = hook.delegate;
    }
    for (const auto& plugin : list) {
        if (auto archive = std::dynamic_pointer_cast<MivArchivePlugin>(plugin))
            archive->setPasswordDelegate(delegate);
    }
    return list;
}

QList<IMivPluginSource::Archive> MivPluginSource::archivePlugins(
    const QList<std::shared_ptr<IMivPlugin>>& plugins) const
{
    QList<Archive> archives;
    for (const auto& plugin : plugins) {
        // The cast asks for the interface, whereas makePlugins asks for the class
        // MivArchivePlugin. Entries that fail it are left out and the rest keep their order.
        if (auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin))
            archives.append(Archive{archive, archive->extensions()});
    }
    return archives;
}

QStringList MivPluginSource::svnClients() const { return MivSvnDataManager::availablePlugins(); }

void MivPluginSource::registerWithSettings()
{
    // Never destroyed: workers may still ask the settings while the process exits.
    static plat::NoDestructor<MivPluginSource> source;
    MivContext::setPluginSource(source.get());
}
