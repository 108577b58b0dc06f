#include "app/operations/MivFileManager.h"

#include "FileData/Local/MivSystemRoots.h"
#include "FileData/MivFileData.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Path.h"
#include "platform/RegularExpression.h"

#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

// What the front end answers about the system: the kind of a path's file
// system, the processes that use a path, a path among items. Scripts of
// the other platform have no meaning here and answer so.

namespace {

// The program's names of file-system kinds, by the kernel's type of a mount.
const QHash<QString, QString>& namesByFileSystem()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("cifs"), QStringLiteral("cifs")},        {QStringLiteral("smb3"), QStringLiteral("smbfs")},
        {QStringLiteral("smbfs"), QStringLiteral("smbfs")},      {QStringLiteral("nfs"), QStringLiteral("nfs")},
        {QStringLiteral("nfs4"), QStringLiteral("nfs")},         {QStringLiteral("vfat"), QStringLiteral("msdos")},
        {QStringLiteral("msdos"), QStringLiteral("msdos")},      {QStringLiteral("iso9660"), QStringLiteral("cd9660")},
        {QStringLiteral("udf"), QStringLiteral("udf")},          {QStringLiteral("hfs"), QStringLiteral("hfs")},
        {QStringLiteral("hfsplus"), QStringLiteral("hfs")},      {QStringLiteral("ufs"), QStringLiteral("ufs")},
        {QStringLiteral("davfs"), QStringLiteral("webdav")},     {QStringLiteral("ncpfs"), QStringLiteral("ncp")},
        {QStringLiteral("fuse.afpfs"), QStringLiteral("afpfs")},
    };
    return names;
}

// The same for the share folders of the GVfs mount, by their kind
// ("smb-share:server=…,share=…").
const QHash<QString, QString>& namesByGvfsKind()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("smb-share"), QStringLiteral("smbfs")},
        {QStringLiteral("afp-volume"), QStringLiteral("afpfs")},
        {QStringLiteral("dav"), QStringLiteral("webdav")},
        {QStringLiteral("cdda"), QStringLiteral("cddafs")},
    };
    return names;
}

// The path with its links resolved; the path itself when that fails.
QString resolvedPath(const QString& path)
{
    char buffer[PATH_MAX];
    if (::realpath(plat::Path::toNative(path).constData(), buffer))
        return plat::Path::fromNative(buffer);
    return path;
}

bool isProcessId(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the process (its /proc folder open as pidFd) has the file as its
// working folder or open on one of its descriptors. A process that ends
// meanwhile reads as not using it.
bool processUses(int pidFd, const struct stat& file)
{
    struct stat info {};
    if (::fstatat(pidFd, "cwd", &info, 0) == 0 && sameFile(info, file))
        return true;
    const int fdFolder = ::openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0)
        return false;
    DIR* descriptors = ::fdopendir(fdFolder);
    if (!descriptors) {
        ::close(fdFolder);
        return false;
    }
    bool uses = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        // Each entry is a link to what the descriptor holds; stat follows it.
        if (isProcessId(entry->d_name) && ::fstatat(fdFolder, entry->d_name, &info, 0) == 0 && sameFile(info, file)) {
            uses = true;
            break;
        }
    }
    ::closedir(descriptors);
    return uses;
}

} // namespace

QString MivFileManager::volumeType(const QString& path)
{
    if (path.isEmpty())
        return QString(QLatin1String(""));
    const std::optional<QList<plat::MountEntry>> entries = plat::MountTable::read(MivSystemRoots::current().procRoot);
    if (!entries)
        return QString(QLatin1String(""));
    const QString resolved = resolvedPath(path);
    const std::optional<plat::MountEntry> mount = plat::MountTable::entryForPath(*entries, resolved);
    return mount ? volumeTypeForMount(*mount, resolved) : QString(QLatin1String(""));
}

QString MivFileManager::volumeTypeForMount(const plat::MountEntry& mount, const QString& path)
{
    if (mount.fsType == QLatin1String("fuse.gvfsd-fuse")) {
        // Every share is a folder of the one GVfs mount, named
        // "<kind>:key=value,…"; the mount itself is no share.
        QString base = mount.mountPoint;
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        if (!path.startsWith(base))
            return QString(QLatin1String(""));
        const QString folder = path.mid(base.size()).section(QLatin1Char('/'), 0, 0);
        return namesByGvfsKind().value(folder.section(QLatin1Char(':'), 0, 0), QString(QLatin1String("")));
    }
    return namesByFileSystem().value(mount.fsType, QString(QLatin1String("")));
}

std::optional<QSet<qint64>> MivFileManager::pidsAccessingPath(const QString& path)
{
    // An empty path is a caller's mistake; it gets the answer of a failed
    // query rather than ending the program.
    if (path.isEmpty())
        return std::nullopt;
    struct stat file {};
    if (plat::Path::stat(path, &file) != 0)
        return std::nullopt;
    const int procFd = plat::Path::open(MivSystemRoots::current().procRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return std::nullopt;
    DIR* processes = ::fdopendir(procFd);
    if (!processes) {
        ::close(procFd);
        return std::nullopt;
    }
    QSet<qint64> pids;
    while (const dirent* entry = ::readdir(processes)) {
        if (!isProcessId(entry->d_name))
            continue;
        const int pidFd = ::openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0)
            continue;
        if (processUses(pidFd, file))
            pids.insert(std::strtoll(entry->d_name, nullptr, 10));
        ::close(pidFd);
    }
    ::closedir(processes);
    return pids;
}

qsizetype MivFileManager::searchIndexForPath(const QString& path, const QList<MivFileDataPtr>& items)
{
    if (path.isNull())
        return kNotFound;
    const plat::RegularExpression expression(plat::RegularExpression::escapedPattern(path),
                                             plat::RegularExpression::CaseInsensitive
                                                 | plat::RegularExpression::DiacriticInsensitive);
    if (!expression.isValid())
        return kNotFound;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i) && expression.matches(items.at(i)->pathKey()))
            return i;
    }
    return kNotFound;
}

MivFileDataPtr MivFileManager::searchForPath(const QString& path, const QList<MivFileDataPtr>& items)
{
    const qsizetype index = searchIndexForPath(path, items);
    return index == kNotFound ? nullptr : items.at(index);
}


QString MivFileManager::executeAppleScript(const QString&) { return QString(); }
