/*
 * Connects the text manifest to the program's archive handling: a check of a file's leading bytes,
 * one way to open a root for an archive that exists and one to start an empty one. It also swaps
 * the settings' plug-in source for one that lists this format ahead of the program's plug-ins and
 * leaves every other question to the program's source. Registering and restoring both reset
 * MivContext.
 */
#include "support/archives/ManifestArchivePlugin.h"

#include "support/archives/ManifestArchiveRoot.h"
#include "support/archives/ManifestFile.h"

#include "FileData/MivFileData.h"
#include "app/plugins/MivPluginSource.h"
#include "app/settings/MivContext.h"

#include <QFile>

namespace mivtest {

namespace {

// The program's plug-ins with the manifest format in front.
class ManifestPluginSource : public IMivPluginSource
{
public:
    QList<std::shared_ptr<IMivPlugin>> makePlugins(bool withGit, bool withSvn) const override
    {
        QList<std::shared_ptr<IMivPlugin>> list{std::make_shared<ManifestArchivePlugin>()};
        list.append(m_program.makePlugins(withGit, withSvn));
        return list;
    }
    QList<Archive> archivePlugins(const QList<std::shared_ptr<IMivPlugin>>& plugins) const override
    {
        return m_program.archivePlugins(plugins);
    }
    QStringList svnClients() const override { return m_program.svnClients(); }

private:
    MivPluginSource m_program;
};

} // namespace

bool ManifestArchivePlugin::realCheck(const MivFileDataPtr& item)
{
    if (!item || !item->isLocalFile())
        return false;
    // The 15-byte header fits within 32 bytes, so a long manifest is not read whole; a shorter
    // file yields fewer bytes and fails the prefix test.
    QFile file(item->realPath());
    return file.open(QIODevice::ReadOnly) && ManifestFile::isManifest(file.read(32));
}

MivFileDataPtr ManifestArchivePlugin::createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                                        const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
{
    if (!local)
        return nullptr;
    return MivFileData::makeItem<ManifestArchiveRoot>(local->realPath(), local, remote, delegate);
}

MivFileDataPtr ManifestArchivePlugin::createNewRootForPath(const QString& path, const MivFileDataPtr& remote,
                                                           const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                                           const QVariantMap&)
{
    // The header must be on disk before the root is used, because appending adds no header and
    // reading rejects a file without one. A file already at the path is replaced.
    if (!ManifestFile::write(path, {}, nullptr))
        return nullptr;
    // The remote target is the plug-in base's to carry the archive to.
    return MivFileData::makeItem<ManifestArchiveRoot>(path, nullptr, nullptr, delegate);
}

void ManifestArchivePlugin::registerWithSettings()
{
    // Static, because the settings receive its address and use it after this call returns.
    static ManifestPluginSource source;
    MivContext::resetForTesting();
    MivContext::setPluginSource(&source);
    MivContext::context()->plugins();
}

void ManifestArchivePlugin::restore()
{
    MivPluginSource::registerWithSettings();
    MivContext::resetForTesting();
}

} // namespace mivtest
