#include "app/plugins/svn/MivSvnClientRegistry.h"

#include "app/plugins/svn/ISvnClientFactory.h"
#include "app/plugins/svn/MivSvnClientHost.h"
#include "app/settings/MivSettingsLocations.h"
#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/TrustedPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

QStringList dataDirs()
{
    QStringList result;
    const QString configured = qEnvironmentVariable("XDG_DATA_DIRS");
    for (const QString& folder : configured.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (folder.startsWith(QLatin1Char('/')))
            result.append(folder);
    }
    if (result.isEmpty())
        result = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return result;
}

// The build tree the executable was built in: the folder at or up to two
// above the executable's that holds CMake's cache.
QString buildTree(const QString& executableFolder)
{
    QString folder = executableFolder;
    for (int level = 0; level < 3 && !folder.isEmpty(); ++level) {
        if (QFileInfo(folder + QStringLiteral("/CMakeCache.txt")).isFile())
            return folder;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return QString();
}

} // namespace

const MivSvnClientRegistry& MivSvnClientRegistry::shared()
{
    static const plat::NoDestructor<MivSvnClientRegistry> registry(
        loadAllBundles(allBundles(pluginFolders()), MivSvnClientHost::shared()));
    return *registry;
}

QStringList MivSvnClientRegistry::pluginFolders()
{
    // The user's own, in the program's data folder.
    QStringList folders{MivSettingsLocations::dataFolderInUse() + QStringLiteral("/PlugIns")};
    for (const QString& folder : dataDirs())
        folders.append(folder + QStringLiteral("/MIVO/PlugIns"));
    const QString executableFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!executableFolder.isEmpty()) {
        folders.append(QDir::cleanPath(executableFolder + QStringLiteral("/../lib/mivo/plugins")));
        const QString tree = buildTree(executableFolder);
        if (!tree.isEmpty()) {
            const QString built = QDir::cleanPath(tree + QStringLiteral("/lib/mivo/plugins"));
            if (!folders.contains(built))
                folders.append(built);
        }
    }
    return folders;
}

QStringList MivSvnClientRegistry::allBundles(const QStringList& folders)
{
    QStringList result;
    for (const QString& folder : folders) {
        // A folder another user may change is not walked at all: what it
        // holds could be anyone's.
        const plat::TrustedPlace::Walk way = plat::TrustedPlace::walk(folder);
        if (way.isTrusted() && !way.exists)
            continue;
        if (!way.isTrusted()) {
            MIV_LOG_WARN(QStringLiteral("Plug-ins in %1 are not loaded: %2")
                             .arg(folder, way.tooManyLinks() ? QStringLiteral("too many links") : way.whyNot));
            continue;
        }
        QStringList found;
        QDirIterator it(folder, {QStringLiteral("*.so")}, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        found.sort();
        result.append(found);
    }
    return result;
}

MivSvnClientRegistry MivSvnClientRegistry::loadAllBundles(const QStringList& paths, IMivSvnClientHost* host)
{
    QList<Entry> entries;
    for (const QString& path : paths) {
        // Code runs as whoever starts the program: only what no one else
        // may have put there or changed since. Opened where the walk led,
        // so no link is followed that the walk did not take.
        const plat::TrustedPlace::Walk walk = plat::TrustedPlace::walk(path);
        if (!walk.isTrusted()) {
            MIV_LOG_WARN(QStringLiteral("Subversion client plug-in %1 is not loaded: %2")
                             .arg(path, walk.tooManyLinks() ? QStringLiteral("too many links") : walk.whyNot));
            continue;
        }
        // Never closed: a factory and its clients live as long as the process.
        void* library = ::dlopen(plat::Path::toNative(walk.place).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            MIV_LOG_DEBUG(QStringLiteral("Subversion client plug-in %1 does not load: %2")
                              .arg(path, QString::fromLocal8Bit(::dlerror())));
            continue;
        }
        const auto make = reinterpret_cast<MivSvnClientFactoryFunction>(::dlsym(library, kMivSvnClientFactorySymbol));
        if (!make) {
            ::dlclose(library);
            continue;
        }
        ISvnClientFactory* factory = make(host);
        if (!factory || !factory->isArm64Supported())
            continue;
        entries.append(Entry{path, factory});
    }
    return MivSvnClientRegistry(std::move(entries));
}

QStringList MivSvnClientRegistry::availablePlugins() const
{
    QStringList result;
    for (const Entry& entry : m_entries)
        result.append(entry.factory->clientDescription());
    return result;
}
