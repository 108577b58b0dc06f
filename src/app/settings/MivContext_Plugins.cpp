#include "app/settings/MivContext.h"

#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/IMivIconPlugin.h"
#include "FileData/MivFileData.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/settings/IMivPluginSource.h"
#include "app/settings/MivPluginsGeneration.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

namespace {

// Not owned: the plug-ins' code registers an object that lives as long as
// the process.
std::atomic<const IMivPluginSource*> g_pluginSource{nullptr};

std::atomic<quint64> g_pluginsGeneration{0};

} // namespace

quint64 MivPluginsGeneration::current() { return g_pluginsGeneration.load(); }

void MivPluginsGeneration::advance() { g_pluginsGeneration.fetch_add(1); }

void MivContext::setPluginSource(const IMivPluginSource* source)
{
    g_pluginSource.store(source);
}

const IMivPluginSource* MivContext::pluginSource()
{
    return g_pluginSource.load();
}

QList<std::shared_ptr<IMivPlugin>> MivContext::plugins() const
{
    for (;;) {
        {
            plat::MutexLock lock(m_pluginsLock);
            if (m_plugins)
                return *m_plugins;
        }
        const IMivPluginSource* source = pluginSource();
        if (!source)
            return {};
        // Read before the switches: a switch from here on shows in the count.
        const quint64 generation = MivPluginsGeneration::current();
        bool withGit = false;
        bool withSvn = false;
        {
            plat::MutexLock lock(m_fieldsLock);
            withGit = m_fields.enableGIT;
            withSvn = m_fields.enableSVN;
        }
        // Made outside the lock: making the cloud root refreshes an item, which
        // may ask the settings again. Of two threads building at once, the
        // first to store wins and both answer its list.
        const QList<std::shared_ptr<IMivPlugin>> list = source->makePlugins(withGit, withSvn);

        QMap<QString, std::shared_ptr<IMivArchivePlugin>> extensionMap;
        for (const IMivPluginSource::Archive& archive : source->archivePlugins(list)) {
            for (const QString& extension : archive.extensions)
                extensionMap.insert(extension, archive.plugin);
        }
        QList<std::shared_ptr<IMivFileHandlingPlugin>> filePlugins;
        QList<std::shared_ptr<IMivIconPlugin>> imagePlugins;
        for (const auto& plugin : list) {
            if (auto handling = std::dynamic_pointer_cast<IMivFileHandlingPlugin>(plugin))
                filePlugins.append(handling);
            if (auto icon = std::dynamic_pointer_cast<IMivIconPlugin>(plugin))
                imagePlugins.append(icon);
        }

        plat::MutexLock lock(m_pluginsLock);
        if (m_plugins)
            return *m_plugins;
        // A list made across a switch may hold the plug-in it let go, or
        // lack the one it brought; stored after the switch dropped the
        // list, it would stay until the next switch. It is made again.
        if (MivPluginsGeneration::current() != generation)
            continue;
        m_plugins = list;
        m_extensionMap = extensionMap;
        m_filePlugins = filePlugins;
        m_imagePlugins = imagePlugins;
        return list;
    }
}

QList<std::shared_ptr<IMivIconPlugin>> MivContext::imagePlugins() const
{
    {
        plat::MutexLock lock(m_pluginsLock);
        if (m_plugins)
            return m_imagePlugins.value_or(QList<std::shared_ptr<IMivIconPlugin>>());
    }
    // After a switch the badges come from the plug-ins it names now: the
    // ones it let go would keep badging a panel refreshed for their removal.
    plugins();
    plat::MutexLock lock(m_pluginsLock);
    return m_imagePlugins.value_or(QList<std::shared_ptr<IMivIconPlugin>>());
}

std::optional<QList<std::shared_ptr<IMivFileHandlingPlugin>>> MivContext::filePlugins() const
{
    plat::MutexLock lock(m_pluginsLock);
    return m_filePlugins;
}

std::shared_ptr<IMivArchivePlugin> MivContext::resolveArchivePluginByExt(const QString& path) const
{
    const QString extension = plat::PathString::pathExtension(path);
    if (extension.isEmpty())
        return nullptr;
    plat::MutexLock lock(m_pluginsLock);
    return m_extensionMap.value(extension);
}

std::shared_ptr<IMivArchivePlugin> MivContext::resolveArchivePlugin(const MivFileDataPtr& item,
                                                                    ArchiveRecognition how) const
{
    if (!item)
        return nullptr;
    if (const QString extension = item->extension(); !extension.isEmpty()) {
        plat::MutexLock lock(m_pluginsLock);
        if (auto plugin = m_extensionMap.value(extension))
            return plugin;
    }
    return how == ArchiveRecognition::ByNameOrContent ? resolveArchivePluginByContent(item) : nullptr;
}

std::shared_ptr<IMivArchivePlugin> MivContext::resolveArchivePluginByContent(const MivFileDataPtr& item) const
{
    // A remote file would have to be fetched to be read: only local files,
    // and only regular ones (opening a named pipe waits for a writer).
    if (!item || item->isUpFolderData() || !item->isLocalFile() || item->folder())
        return nullptr;
    struct stat status {};
    if (::stat(plat::Path::toNative(item->realPath()).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    QList<std::shared_ptr<IMivArchivePlugin>> archives;
    {
        plat::MutexLock lock(m_pluginsLock);
        for (const auto& plugin : std::as_const(m_extensionMap)) {
            if (plugin && !archives.contains(plugin))
                archives.append(plugin);
        }
    }
    for (const auto& plugin : std::as_const(archives)) {
        if (plugin->decompressAllowed() && plugin->realCheck(item))
            return plugin;
    }
    return nullptr;
}

bool MivContext::holdsArchiveByContent(const QList<MivFileDataPtr>& items) const
{
    int read = 0;
    for (const MivFileDataPtr& item : items) {
        if (!item || item->isUpFolderData() || !item->isLocalFile() || item->folder())
            continue;
        if (read++ == kArchiveContentChecks)
            return false;
        if (resolveArchivePluginByContent(item))
            return true;
    }
    return false;
}

bool MivContext::holdsArchive(const QList<MivFileDataPtr>& items) const
{
    const bool named = std::any_of(items.cbegin(), items.cend(), [this](const MivFileDataPtr& item) {
        return resolveArchivePlugin(item, ArchiveRecognition::ByName) != nullptr;
    });
    return named || holdsArchiveByContent(items);
}
