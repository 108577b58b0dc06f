/*
 * Builds and describes a very deep folder chain by stepping from one open folder to the next with
 * the *at calls, so the kernel is given only a starting path or a single name. make() fills the
 * chain on its way down and adds up the bytes. describe() walks a folder depth first and turns
 * what it finds into text lines, which firstDifference() compares between two trees.
 */
#include "support/DeepTree.h"

#include "platform/Path.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mivtest {

namespace {

// O_NOFOLLOW makes the open fail on a symbolic link, so a step down can't leave the tree through
// one.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// O_EXCL refuses a name that already exists, and a short write counts as a failure. The mode is
// set again after creation because the umask may have taken bits from it.
bool writeAt(int dirFd, const char* name, const QByteArray& bytes, mode_t mode)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::fchmod(fd, mode);
    return ::close(fd) == 0 && ok;
}

std::vector<std::string> sortedNames(int fd)
{
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets
    // one of its own. The caller's fd stays open for the steps that follow.
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string digestAt(int dirFd, const std::string& name)
{
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        hash.addData(QByteArrayView(buffer, n));
    ::close(fd);
    return hash.result().toHex().toStdString();
}

// st_mode is printed whole in octal, so the type comes with the permissions: a 0755 folder d
// directly below the top starts "1 40755 ", a 0640 file "1 100640 ".
std::string line(size_t depth, const std::string& name, const struct stat& info, const std::string& extra)
{
    char head[160];
    std::snprintf(head, sizeof head, "%zu %o %lld.%09ld ", depth, unsigned(info.st_mode),
                  (long long)info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return head + name + ' ' + extra;
}

} // namespace

// A name already present in parent gives -1. A failure further down also gives -1 and leaves the
// part made so far on disk.
qint64 DeepTree::make(const QString& parent, const QString& name, int depth)
{
    const QByteArray top = plat::Path::toNative(parent);
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const QByteArray first = plat::Path::toNative(name);
    if (::mkdirat(fd, first.constData(), 0755) != 0) {
        ::close(fd);
        return -1;
    }
    qint64 bytes = 0;
    int child = ::openat(fd, first.constData(), kFolderFlags);
    ::close(fd);
    fd = child;
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        if (level % 100 == 0) {
            const QByteArray bytesHere = QByteArray("level ") + QByteArray::number(level) + '\n';
            const QByteArray file = "file-" + QByteArray::number(level);
            if (!writeAt(fd, file.constData(), bytesHere.repeated(level / 100 + 1), 0640)
                || ::linkat(fd, file.constData(), fd, "second-name", 0) != 0
                || ::symlinkat(file.constData(), fd, "to-file") != 0 || ::symlinkat("nowhere", fd, "dangling") != 0
                || ::symlinkat("..", fd, "up") != 0) {
                ::close(fd);
                return -1;
            }
            // Counted twice, for the file and its second name. At level 200 the text "level 200\n"
            // has 10 bytes and is repeated 3 times, so 60 are added; the symbolic links add
            // nothing.
            bytes += 2 * bytesHere.size() * (level / 100 + 1);
        }
        const char* next = level % 2 ? "dd" : "d";
        if (::mkdirat(fd, next, 0755) != 0) {
            ::close(fd);
            return -1;
        }
        child = ::openat(fd, next, kFolderFlags);
        // Read-only near the bottom, once what it holds is made.
        if (level == depth - 10)
            ::fchmod(fd, 0555);
        ::close(fd);
        fd = child;
    }
    // A failed open inside the loop leaves a negative fd, which ends the loop and is caught here.
    if (fd < 0)
        return -1;
    const bool ok = writeAt(fd, "bottom", "the bottom\n", 0600);
    ::close(fd);
    // 11 is the length of "the bottom\n", which has one name only and so counts once.
    return ok ? bytes + 11 : -1;
}

std::vector<std::string> DeepTree::describe(const QString& folder)
{
    std::vector<std::string> lines;
    int fd = ::open(plat::Path::toNative(folder).constData(), kFolderFlags);
    if (fd < 0)
        return lines;
    // The names of one folder and the next to visit. The last Level belongs to the folder open as
    // fd, so both must change together on each step down or up.
    struct Level
    {
        std::vector<std::string> names;
        size_t next = 0;
    };
    // One descriptor at a time: down by a name, up by "..".
    std::vector<Level> levels{Level{sortedNames(fd), 0}};
    while (fd >= 0 && !levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            // The starting folder is finished: stopping here keeps the walk from opening the
            // folder above it.
            if (levels.empty())
                break;
            const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = parent;
            continue;
        }
        // Copied out, since pushing a Level further down may move the vector and leave the
        // reference level dangling.
        const std::string name = level.names[level.next++];
        struct stat info;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            lines.push_back(line(levels.size(), name, info, "vanished"));
            continue;
        }
        // The entry was examined without following links, so a link to the folder above is
        // recorded as its text and can't send the walk round in circles.
        if (S_ISLNK(info.st_mode)) {
            char text[4096] = {};
            const ssize_t n = ::readlinkat(fd, name.c_str(), text, sizeof text - 1);
            lines.push_back(line(levels.size(), name, info, n < 0 ? std::string("?") : std::string(text, size_t(n))));
        } else if (S_ISREG(info.st_mode)) {
            // The link count tells a hard link from a copy: a file with a second name shows 2, two
            // separate files with the same bytes show 1 each.
            lines.push_back(line(levels.size(), name, info, std::to_string(info.st_nlink) + ' ' + digestAt(fd, name)));
        } else if (S_ISDIR(info.st_mode)) {
            lines.push_back(line(levels.size(), name, info, "folder"));
            const int child = ::openat(fd, name.c_str(), kFolderFlags);
            // fd and levels are still those of the parent, so the walk goes on with the next
            // sibling.
            if (child < 0) {
                lines.push_back("unreadable folder");
                continue;
            }
            ::close(fd);
            fd = child;
            levels.push_back(Level{sortedNames(fd), 0});
        } else {
            lines.push_back(line(levels.size(), name, info, "special"));
        }
    }
    if (fd >= 0)
        ::close(fd);
    return lines;
}

std::string DeepTree::firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i) {
        if (expected[i] != actual[i])
            return "line " + std::to_string(i) + ": expected \"" + expected[i] + "\", got \"" + actual[i] + "\"";
    }
    // Reached when one list is the beginning of the other, so only the lengths can tell them
    // apart.
    if (expected.size() != actual.size())
        return std::to_string(expected.size()) + " lines expected, " + std::to_string(actual.size()) + " found";
    return "alike";
}

} // namespace mivtest
