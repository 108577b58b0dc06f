/*
 * Reads the kernel's mount list and finds which mount a path lies on. read() loads the text and
 * parse() turns each well-formed line into an entry, in the kernel's order; that order matters,
 * since a later mount on the same folder hides an earlier one. entryForPath() then looks for the
 * longest mount point that holds the resolved path and has its device number. When none fits, it
 * tries ever weaker evidence and in the end makes up an entry, so it comes back empty just when
 * the path or its folder cannot be examined.
 */
#include "platform/MountTable.h"

#include "platform/Error.h"
#include "platform/FileSystemStatus.h"
#include "platform/Path.h"
#include "platform/ReadAll.h"
#include "platform/PosixError.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

namespace plat {

namespace {

// Negative numbers are refused, so a parsed entry never has the id -1 that marks a made-up one.
bool parseInt(QByteArrayView text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value >= 0;
}

// Splits "major:minor": "8:1" gives major 8 and minor 1. Text without a colon, or with nothing
// before it, is refused.
bool parseDevice(QByteArrayView text, dev_t* device)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0)
        return false;
    bool okMajor = false;
    bool okMinor = false;
    const uint major = text.first(colon).toUInt(&okMajor);
    const uint minor = text.sliced(colon + 1).toUInt(&okMinor);
    if (!okMajor || !okMinor)
        return false;
    *device = makedev(major, minor);
    return true;
}

const QLatin1StringView kRoot("/");

// The prefix must end at a folder boundary: "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not
// "/mnt/ab". The root needs its own case, because its one slash is already the separator and the
// character after it is part of a name.
bool holds(const QString& mountPoint, const QString& path)
{
    if (mountPoint == kRoot)
        return true;
    return path.startsWith(mountPoint) && (path.size() == mountPoint.size() || path.at(mountPoint.size()) == QLatin1Char('/'));
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so climbing with it ends at the root.
QString folderAbove(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString(kRoot) : path.first(slash);
}

// The highest folder at or above `folder` whose device is still `device`:
// where that file system is mounted, as far as this process can see.
QString topFolderOnDevice(QString folder, dev_t device)
{
    while (folder != kRoot) {
        const QString above = folderAbove(folder);
        struct stat info = {};
        // A folder that cannot be examined ends the climb just as another device does.
        if (Path::stat(above, &info) != 0 || info.st_dev != device)
            break;
        folder = above;
    }
    return folder;
}

// A table entry for a file system the table does not show at `mountPoint`.
MountEntry madeUpEntry(const QList<MountEntry>& entries, const QString& mountPoint, dev_t device)
{
    MountEntry entry;
    // No parsed entry has negative ids, so -1 tells a made-up entry apart.
    entry.mountId = -1;
    entry.parentId = -1;
    entry.device = device;
    entry.mountPoint = mountPoint;
    // Another mount of the same file system (a bind mount of part of it)
    // knows what it is and where it comes from; which folder of it is
    // mounted here stays unknown.
    const auto same = std::find_if(entries.cbegin(), entries.cend(), [device](const MountEntry& e) { return e.device == device; });
    // If no entry shares the device, just the type can be asked of the file system itself; source
    // and options stay empty.
    if (same != entries.cend()) {
        entry.options = same->options;
        entry.fsType = same->fsType;
        entry.source = same->source;
        entry.superOptions = same->superOptions;
    } else if (const auto status = FileSystemStatus::read(mountPoint)) {
        entry.fsType = status->fileSystemType;
    }
    return entry;
}

} // namespace

QString MountTable::unescapeField(QByteArrayView field)
{
    // Bytes are gathered first and decoded together at the end, since one character of a name may
    // span several bytes, each possibly escaped.
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash counts as an escape if three octal digits follow: "\040" is 0*64 + 4*8 + 0 =
        // 32, a space. Anything else, such as a cut-off escape or "\400" (256, too big for a
        // byte), is kept as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool ok = digits.size() == 3;
            int value = 0;
            for (char d : digits) {
                ok = ok && d >= '0' && d <= '7';
                value = value * 8 + (d - '0');
            }
            if (ok && value <= 0xFF) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    return Path::fromNative(bytes);
}

QList<MountEntry> MountTable::parse(QByteArrayView text)
{
    QList<MountEntry> entries;
    const QByteArray bytes(text.data(), text.size());
    for (const QByteArray& line : bytes.split('\n')) {
        // id parent major:minor root mount-point options [optional…] - type source super-options
        QList<QByteArray> owned;
        for (const QByteArray& field : line.split(' ')) {
            if (!field.isEmpty())
                owned.append(field);
        }
        // The number of optional fields varies, so the fields after them are found from the "-".
        // Six fixed fields and one optional one put it at index 7, the type at 8 and the source at
        // 9. A line with fewer than six fields before it, or without type and source after it, is
        // skipped, as is the empty piece after the last line break.
        const qsizetype separator = owned.indexOf(QByteArray("-"));
        if (separator < 6 || owned.size() < separator + 3)
            continue;
        MountEntry entry;
        if (!parseInt(owned[0], &entry.mountId) || !parseInt(owned[1], &entry.parentId)
            || !parseDevice(owned[2], &entry.device))
            continue;
        entry.root = unescapeField(owned[3]);
        entry.mountPoint = unescapeField(owned[4]);
        // The path matching compares absolute paths, so other mount points are of no use to it.
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entry.options = QString::fromLatin1(owned[5]);
        entry.fsType = unescapeField(owned[separator + 1]);
        entry.source = unescapeField(owned[separator + 2]);
        if (owned.size() > separator + 3)
            entry.superOptions = unescapeField(owned[separator + 3]);
        entries.append(std::move(entry));
    }
    return entries;
}

std::optional<QList<MountEntry>> MountTable::read(const QString& procRoot, Error* error)
{
    const QString path = procRoot + QStringLiteral("/self/mountinfo");
    const int fd = Path::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Error::assign(error, errorFromErrno(errno, FileAccess::Reading, path));
        return std::nullopt;
    }
    QByteArray text;
    // The error is kept in its own variable, so closing the file cannot overwrite it.
    const int err = readAll(fd, &text);
    ::close(fd);
    if (err != 0) {
        Error::assign(error, errorFromErrno(err, FileAccess::Reading, path));
        return std::nullopt;
    }
    return parse(text);
}

qsizetype MountTable::indexForPath(const QList<MountEntry>& entries, const QString& path, dev_t device)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MountEntry& entry = entries[i];
        // Both tests are needed: a mount point may hold the path by name while another mount
        // covers it, and one device may be mounted in several places.
        if (entry.device != device || !holds(entry.mountPoint, path))
            continue;
        // ">=": a later mount on the same folder hides the earlier one.
        if (best < 0 || entry.mountPoint.size() >= entries[best].mountPoint.size())
            best = i;
    }
    return best;
}

std::optional<MountEntry> MountTable::entryForPath(const QList<MountEntry>& entries, const QString& path, qsizetype* index, Error* error)
{
    qsizetype found = -1;
    // Every return goes through here, so the caller's index is set on each way out; it is -1 on
    // failure and for a made-up entry.
    const auto answer = [&](std::optional<MountEntry> entry) {
        if (index)
            *index = found;
        return entry;
    };
    // Links are resolved first, because mount points are matched by comparing text.
    const QString resolved = Path::realPath(path);
    struct stat info = {};
    if (resolved.isEmpty() || Path::stat(resolved, &info) != 0) {
        Error::assign(error, errorFromErrno(errno, FileAccess::Reading, path));
        return answer(std::nullopt);
    }
    found = indexForPath(entries, resolved, info.st_dev);
    if (found >= 0)
        return answer(entries[found]);
    QString folder = resolved;
    dev_t device = info.st_dev;
    // A file may report a device that no mount above it shows; its folder is then looked up with
    // the folder's own device.
    if (!S_ISDIR(info.st_mode)) {
        folder = folderAbove(resolved);
        struct stat folderInfo = {};
        if (Path::stat(folder, &folderInfo) != 0) {
            Error::assign(error, errorFromErrno(errno, FileAccess::Reading, folder));
            return answer(std::nullopt);
        }
        device = folderInfo.st_dev;
        found = indexForPath(entries, folder, device);
        if (found >= 0)
            return answer(entries[found]);
    }
    const QString top = topFolderOnDevice(folder, device);
    // The device number has found nothing, so the mount point's name alone decides. Going
    // backwards picks the latest mount on that folder.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries[i].mountPoint == top) {
            found = i;
            return answer(entries[i]);
        }
    }
    return answer(madeUpEntry(entries, top, device));
}

// Answers true just when it added an entry. That entry goes to the front, so indexes taken from
// the list earlier are then one too low.
bool MountTable::addRootIfMissing(QList<MountEntry>* entries)
{
    if (std::any_of(entries->cbegin(), entries->cend(), [](const MountEntry& e) { return e.mountPoint == kRoot; }))
        return false;
    struct stat info = {};
    if (Path::stat(QString(kRoot), &info) != 0)
        return false;
    entries->prepend(madeUpEntry(*entries, QString(kRoot), info.st_dev));
    return true;
}

// Finds the value of a "key=value" item: key "uid" in "rw,uid=1000" gives "1000". The "=" must
// follow the key directly, so "uidx=5" does not match, and a bare "uid" counts as not found. The
// first match wins.
QString MountTable::option(const QString& options, QLatin1StringView key)
{
    for (QStringView item : QStringView(options).split(QLatin1Char(','))) {
        if (item.size() > key.size() && item.startsWith(key) && item[key.size()] == QLatin1Char('='))
            return item.sliced(key.size() + 1).toString();
    }
    return {};
}

} // namespace plat
