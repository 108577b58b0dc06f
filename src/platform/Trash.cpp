#include "platform/Trash.h"

#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/RegularFile.h"
#include "platform/XdgBaseFolder.h"
#include "platform/PosixError.h"
#include "platform/RemoveTree.h"

#include <QList>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace plat {

namespace {

constexpr int kMaxUniqueNames = 10000;

bool lstatPath(const QString& path, struct stat* info)
{
    return Path::isNameable(path) && ::lstat(Path::toNative(path).constData(), info) == 0;
}


// A folder of ours for trash: a real folder (no link) owned by us, made
// 0700 when missing.
bool ensurePrivateFolder(const QString& path)
{
    if (Path::mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return lstatPath(path, &info) && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// A trash folder with its "files" and "info" folders, ready for use.
bool prepareTrash(const QString& trash)
{
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files"))
           && ensurePrivateFolder(trash + QStringLiteral("/info"));
}

// The top folder of the volume holding the folder: the highest ancestor on
// the same device.
QString topFolderOf(const QString& realFolder, dev_t device)
{
    QString top = realFolder;
    while (top != QLatin1String("/")) {
        const QString up = PathString::deletingLastPathComponent(top);
        struct stat info {};
        if (!lstatPath(up, &info) || info.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The trash of another volume: the shared sticky .Trash when the
// administrator made one, else our own .Trash-$uid.
QString volumeTrash(const QString& top)
{
    const QString uid = QString::number(::geteuid());
    const QString base = top == QLatin1String("/") ? QString() : top;
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat info {};
    if (lstatPath(shared, &info) && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (prepareTrash(mine))
            return mine;
    } else if (lstatPath(shared, &info)) {
        // A .Trash that is a link or not sticky could be anybody's: the
        // specification says not to use it.
        MIV_LOG_WARN(QStringLiteral("Ignoring unsafe trash folder: %1").arg(Path::toFileUrl(shared)));
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    return prepareTrash(own) ? own : QString();
}

// The longest name in the trash: its record adds ".trashinfo" and must
// still be one name.
constexpr qsizetype kMaxSlotBytes = NAME_MAX - qsizetype(sizeof(".trashinfo") - 1);
// An extension longer than this is no extension worth keeping whole.
constexpr qsizetype kMaxKeptExtensionBytes = 64;

// The first bytes of a name, not cutting a UTF-8 sequence in two.
QByteArray cutName(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype cut = std::max<qsizetype>(limit, 0);
    while (cut > 0 && (quint8(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

// The name of the entry in the trash for the given attempt: the entry's own
// name, numbered from the second attempt on ("name.2.ext"), and shortened
// where the record's name would be too long for the file system. The
// original name stays whole in the record's Path=.
QString uniqueName(const QString& name, int attempt)
{
    if (attempt == 1 && Path::toNative(name).size() <= kMaxSlotBytes)
        return name;
    QString extension = PathString::pathExtension(name);
    QString stem = PathString::deletingPathExtension(name);
    if (Path::toNative(extension).size() > kMaxKeptExtensionBytes) {
        extension.clear();
        stem = name;
    }
    QString suffix = attempt == 1 ? QString() : QLatin1Char('.') + QString::number(attempt);
    if (!extension.isEmpty())
        suffix += QLatin1Char('.') + extension;
    const QByteArray suffixBytes = Path::toNative(suffix);
    const QByteArray stemBytes = Path::toNative(stem);
    if (stemBytes.size() + suffixBytes.size() <= kMaxSlotBytes)
        return stem + suffix;
    return Path::fromNative(cutName(stemBytes, kMaxSlotBytes - suffixBytes.size())) + suffix;
}

// Opens a folder of this user, never through a link: -1 with errno, ELOOP or
// ENOTDIR for a link or anything but a folder, EPERM for another's folder.
int openOwnFolderAt(int dirFd, const QByteArray& name)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Deletes what "files" and "info" of a trash folder hold, the entries before
// their records, so an interrupted run never leaves an entry that no record
// describes. Trashed folders the user made read-only are ours to open for
// that. A trash, "files" or "info" that is a link or someone else's could
// lead anywhere: it is left alone. Answers 0 or the first errno.
int emptyTrashFolder(const QString& trash)
{
    const int trashFd = openOwnFolderAt(AT_FDCWD, Path::toNative(trash));
    if (trashFd < 0) {
        if (errno != ENOENT)
            MIV_LOG_WARN(QStringLiteral("Not emptying trash folder %1: %2").arg(Path::toFileUrl(trash), QString::fromLocal8Bit(std::strerror(errno))));
        return 0;
    }
    int result = 0;
    for (const char* part : {"files", "info"}) {
        const int partFd = openOwnFolderAt(trashFd, QByteArray(part));
        if (partFd < 0) {
            if (errno != ENOENT)
                MIV_LOG_WARN(QStringLiteral("Not emptying %1 of trash folder %2: %3")
                                 .arg(QLatin1String(part), Path::toFileUrl(trash), QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        DIR* dir = ::fdopendir(partFd);
        if (!dir) {
            result = result ? result : errno;
            ::close(partFd);
            continue;
        }
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        for (const QByteArray& name : names) {
            if (const int err = removeTreeAt(::dirfd(dir), name, RemoveTreeMode::MakeWritable); err && !result)
                result = err;
        }
        ::closedir(dir);
    }
    ::close(trashFd);
    return result;
}

} // namespace

QString Trash::homeTrashFolder()
{
    const QString dataHome = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return PathString::appendingPathComponent(dataHome, QStringLiteral("Trash"));
}

QString Trash::moveToTrash(const QString& path, Error* error)
{
    const auto fail = [&](int err, const QString& about) {
        Error::assign(error, errorFromErrno(err, FileAccess::Writing, about));
        return QString();
    };
    const QString name = PathString::lastPathComponent(path);
    struct stat entry {};
    if (name.isEmpty() || name == QLatin1String("/") || !lstatPath(path, &entry))
        return fail(name.isEmpty() || name == QLatin1String("/") ? EINVAL : errno, path);

    // The folder as it really is, so the volume's top is found from it and
    // not from a link that leads there.
    const QString folder = Path::realPath(PathString::deletingLastPathComponent(path));
    if (folder.isEmpty())
        return fail(errno, path);
    const QString source = PathString::appendingPathComponent(folder, name);

    QString trash = homeTrashFolder();
    QString recordedPath = source;
    Path::makePath(trash, 0700);
    struct stat home {};
    if (!lstatPath(trash, &home) || home.st_dev != entry.st_dev || !prepareTrash(trash)) {
        const QString top = topFolderOf(folder, entry.st_dev);
        trash = volumeTrash(top);
        if (trash.isEmpty())
            return fail(EACCES, top);
        recordedPath = top == QLatin1String("/") ? source.mid(1) : source.mid(top.size() + 1);
    }

    const QByteArray info = formatInfo(recordedPath, QDateTime::currentDateTime());
    const QByteArray from = Path::toNative(source);
    for (int attempt = 1; attempt <= kMaxUniqueNames; ++attempt) {
        const QString candidate = uniqueName(name, attempt);
        const QString infoPath = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const int fd = Path::open(infoPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fail(errno, infoPath);
        const bool written = writeAll(fd, info.constData(), info.size()) == 0;
        const int writeError = errno;
        ::close(fd);
        const QByteArray infoNative = Path::toNative(infoPath);
        if (!written) {
            ::unlink(infoNative.constData());
            return fail(writeError, infoPath);
        }
        const QString target = trash + QStringLiteral("/files/") + candidate;
        const int moved = Path::renameNoReplaceOrCheck(source, target) == 0 ? 0 : errno;
        if (moved == 0)
            return target;
        // The slot is taken by a file without its record (another program
        // crashed half-way): leave it alone and take the next name.
        ::unlink(infoNative.constData());
        if (moved != EEXIST)
            return fail(moved, path);
    }
    return fail(EEXIST, path);
}

QByteArray Trash::formatInfo(const QString& path, const QDateTime& deletionDate)
{
    QByteArray text("[Trash Info]\nPath=");
    text += Path::percentEncode(Path::toNative(path));
    text += "\nDeletionDate=";
    text += deletionDate.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    text += '\n';
    return text;
}

std::optional<Trash::Info> Trash::parseInfo(const QByteArray& contents)
{
    bool inGroup = false;
    bool seenGroup = false;
    std::optional<QByteArray> encodedPath;
    QByteArray date;
    for (QByteArray line : contents.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            inGroup = line == "[Trash Info]" && !seenGroup;
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        // The first occurrence of a key counts, as desktop files read.
        if (line.startsWith("Path=") && !encodedPath)
            encodedPath = line.mid(5);
        else if (line.startsWith("DeletionDate=") && date.isEmpty())
            date = line.mid(13);
    }
    if (!encodedPath || encodedPath->isEmpty())
        return std::nullopt;
    const QByteArray bytes = Path::percentDecode(*encodedPath);
    // A path with a NUL names nothing the kernel can find.
    if (bytes.contains('\0'))
        return std::nullopt;
    Info info;
    info.path = Path::fromNative(bytes);
    info.deletionDate = QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate);
    return info;
}

bool Trash::emptyHomeTrash(Error* error)
{
    const QString trash = homeTrashFolder();
    if (const int err = emptyTrashFolder(trash); err != 0) {
        Error::assign(error, posixError(err, trash));
        return false;
    }
    return true;
}

QStringList Trash::volumeTrashFolders(const QString& top)
{
    const QString uid = QString::number(::geteuid());
    const QString base = top == QLatin1String("/") ? QString() : top;
    QStringList folders;
    const auto addOwnFolder = [&folders](const QString& folder) {
        struct stat info {};
        if (lstatPath(folder, &info) && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            folders.append(folder);
    };
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat info {};
    if (lstatPath(shared, &info) && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        addOwnFolder(shared + QLatin1Char('/') + uid);
    addOwnFolder(base + QStringLiteral("/.Trash-") + uid);
    return folders;
}

bool Trash::emptyTrash(const QList<MountEntry>& volumes, Error* error)
{
    QStringList trashes{homeTrashFolder()};
    QSet<QString> tops;
    for (const MountEntry& volume : volumes) {
        if (volume.mountPoint.isEmpty() || tops.contains(volume.mountPoint))
            continue;
        tops.insert(volume.mountPoint);
        trashes += volumeTrashFolders(volume.mountPoint);
    }
    bool emptied = true;
    for (const QString& trash : std::as_const(trashes)) {
        const int err = emptyTrashFolder(trash);
        if (err == 0)
            continue;
        if (emptied)
            Error::assign(error, posixError(err, trash));
        emptied = false;
    }
    return emptied;
}

} // namespace plat
