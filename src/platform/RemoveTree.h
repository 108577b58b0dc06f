#pragma once

#include <QByteArray>

#include <sys/stat.h>

#include <functional>

namespace plat {

// How a removal treats folders it may not write.
enum class RemoveTreeMode {
    // As rm -r: an entry inside a read-only folder stays and fails the removal.
    AsFound,
    // For trees this program made itself (temporary copies whose folders got
    // their source's read-only modes): a folder of ours is made writable
    // first, so nothing is left behind.
    MakeWritable,
};

// Removes the entry at the native path and, for a folder, everything below
// it, never following a symbolic link: the walk goes through descriptors
// opened with O_NOFOLLOW, so an entry swapped for a link meanwhile is
// removed as a link. Any depth: folders are entered one name at a time
// (FolderChain), never by a path, and no recursion. Goes on past entries it
// cannot remove, so as much goes as may. Answers 0 (also when nothing was
// there) or the first errno.
int removeTree(const QByteArray& path, RemoveTreeMode mode = RemoveTreeMode::AsFound);

// The same for the entry named name in the open folder dirFd.
int removeTreeAt(int dirFd, const QByteArray& name, RemoveTreeMode mode = RemoveTreeMode::AsFound);

// Whether an entry that is no folder goes: info is its lstat, path its text
// path (for messages only). One that stays keeps the folders above it.
using RemovalFilter = std::function<bool(const struct stat& info, const QByteArray& path)>;

// The same, removing only what mayRemove lets go; path is the text path of
// name. The folders that stay because they hold a kept entry are no error.
int removeTreeAt(int dirFd, const QByteArray& name, const QByteArray& path, RemoveTreeMode mode,
                 const RemovalFilter& mayRemove);

} // namespace plat
