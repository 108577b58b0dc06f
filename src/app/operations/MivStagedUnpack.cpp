#include "app/operations/MivStagedUnpack.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/IMivDecompressPlugin.h"
#include "platform/Log.h"
#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/RemoveTree.h"

#include <QList>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// The names in the open folder (its descriptor stays the caller's), each
// ended by a NUL, in one block: a wide archive's top may hold a million
// names, and a list of byte arrays cost each name three times its length.
QByteArray namesIn(int folderFd)
{
    QByteArray names;
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.append(name, qsizetype(std::strlen(name) + 1));
    }
    ::closedir(dir);
    return names;
}

// Each name of a block namesIn made, in order, while visit answers true;
// false when a visit stopped it.
template <class Visit>
bool forEachName(const QByteArray& names, Visit visit)
{
    for (const char* at = names.constData(); at < names.constData() + names.size(); at += std::strlen(at) + 1) {
        if (!visit(at))
            return false;
    }
    return true;
}

// Moves the entry to the other folder under its name, never over what is
// there: 0, or the errno. A folder that moves to another parent is written
// (its ".." changes), so one unpacked read-only is made writable for the
// move and given its mode back.
int moveEntry(int fromFd, int toFd, const QByteArray& name)
{
    if (::renameat2(fromFd, name.constData(), toFd, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    struct stat info
    {};
    if ((err == EACCES || err == EPERM) && ::fstatat(fromFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode) && !(info.st_mode & S_IWUSR)
        && ::fchmodat(fromFd, name.constData(), (info.st_mode & 07777) | S_IWUSR, 0) == 0) {
        err = ::renameat2(fromFd, name.constData(), toFd, name.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        ::fchmodat(err == 0 ? toFd : fromFd, name.constData(), info.st_mode & 07777, 0);
    }
    return err;
}

} // namespace

MivStagedUnpack::Outcome MivStagedUnpack::unpack(IMivDecompressPlugin& unpacker, const MivFileDataPtr& archive,
                                                 const MivFileDataPtr& root, const MivFileDataPtr& target,
                                                 const std::shared_ptr<IDecompressHandler>& handler,
                                                 QStringList* madeTops)
{
    if (!target || !target->isLocalFile())
        return Outcome::Declined;
    const QString folder = target->realPath();
    plat::OwnedTemporary::sweepIfDue(folder);
    const QString stage = plat::OwnedTemporary::freshPathIn(folder);
    const QByteArray nativeStage = plat::Path::toNative(stage);
    if (::mkdir(nativeStage.constData(), 0700) != 0) {
        MIV_LOG_WARN(
            QStringLiteral("No folder for unpacking in %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
        return Outcome::Declined;
    }
    // Whatever happens, the hidden folder goes: what is still in it was
    // not given a name in the target.
    const auto removeStage = qScopeGuard([&] { plat::removeTree(nativeStage, plat::RemoveTreeMode::MakeWritable); });
    const MivFileDataPtr staged = MivFileDataManager::makeFreshInstanceForString(stage, true);
    if (!staged)
        return Outcome::Declined;
    switch (unpacker.unpackOpenArchive(archive, root, staged, handler)) {
    case IMivDecompressPlugin::Unpacked::Done:
        break;
    case IMivDecompressPlugin::Unpacked::Failed:
        return Outcome::Failed;
    case IMivDecompressPlugin::Unpacked::HandedBack:
        return Outcome::Declined;
    }

    const int folderFd = plat::Path::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int stageFd = ::open(nativeStage.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const auto closeFolders = qScopeGuard([&] {
        if (folderFd >= 0)
            ::close(folderFd);
        if (stageFd >= 0)
            ::close(stageFd);
    });
    if (folderFd < 0 || stageFd < 0)
        return Outcome::Declined;
    const QByteArray tops = namesIn(stageFd);
    if (tops.isEmpty())
        return Outcome::Empty;
    // A target that holds nothing but the hidden folder takes every name,
    // and one listing says so where a look-up for each top would cost a
    // call each; a name taken meanwhile is found by the move below.
    const QByteArray stageName = nativeStage.mid(nativeStage.lastIndexOf('/') + 1);
    const bool holdsOnlyStage = namesIn(folderFd) == stageName + '\0';
    const bool allFree = holdsOnlyStage || forEachName(tops, [&](const char* name) {
        struct stat info
        {};
        return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    });
    if (!allFree)
        return Outcome::Declined;
    Outcome outcome = Outcome::Done;
    forEachName(tops, [&](const char* name) {
        const int err = moveEntry(stageFd, folderFd, QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
        if (err == EEXIST || err == ENOTEMPTY) {
            // Taken since it was looked at: the entries that moved were
            // free names, the rest are copied one by one.
            MIV_LOG_WARN(QStringLiteral("Unpacked name taken meanwhile in %1: %2")
                             .arg(folder, plat::Path::fromNative(QByteArray(name))));
            outcome = Outcome::Declined;
            return false;
        }
        if (err != 0) {
            MivErrorPresenter::presentAsyncError(
                plat::errorFromErrno(err, plat::FileAccess::Writing,
                                     plat::PathString::appendingPathComponent(
                                         folder, plat::Path::fromNative(QByteArray(name)))),
                false);
            outcome = Outcome::Failed;
            return false;
        }
        return true;
    });
    if (outcome != Outcome::Done)
        return outcome;
    if (madeTops) {
        forEachName(tops, [&](const char* name) {
            madeTops->append(plat::Path::fromNative(QByteArray(name)));
            return true;
        });
    }
    return Outcome::Done;
}
