#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace plat {

// The folders from the top of a walk down to the one being worked in, each
// opened by one name relative to its parent's descriptor. A walk through it
// never hands the kernel a path longer than one name, so a tree deeper than
// PATH_MAX is walked like any other, and it keeps its place in a list of
// levels instead of on the C++ stack, so depth costs no stack.
//
// Only the folders near the bottom stay open (kOpenFolders); one above them
// is opened again through ".." of the folder below when the walk comes back
// to it, and must then still be the folder that was entered (same device and
// inode): a folder moved or replaced meanwhile ends the walk with kChanged
// instead of leading it into another part of the disk.
//
// A level may carry the names its folder held when it was entered, read
// once (the walk then no longer depends on the folder's read position, so
// its descriptor may close). The chain also keeps the path of the bottom
// folder as text, for reports and errors only: it may pass PATH_MAX and is
// never given to the kernel.
//
// Belongs to one thread at a time.
class FolderChain
{
public:
    static constexpr size_t kOpenFolders = 16;
    // The errno of a folder found to be another than the one entered.
    static constexpr int kChanged = ESTALE;

    enum class Names {
        None,   // the level is not listed (a folder being written)
        Listed, // its names in the order the folder gives them
        Sorted, // its names sorted bytewise
    };

    FolderChain() = default;
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // Starts the chain at the folder name inside dirFd, never reached through
    // a link; path is its text for reports. 0 or the errno (ENOTDIR or ELOOP
    // for an entry that is no folder).
    int open(int dirFd, const QByteArray& name, const QByteArray& path, Names names);
    // Starts the chain at an open folder, which it takes over (closed on
    // failure too); its name is the last component of path.
    int adopt(int fd, const QByteArray& path, Names names);

    // Goes down into the folder name of the bottom folder. With expected,
    // the folder must be that entry (device and inode, as its fstatat gave
    // them), else kChanged. 0 or the errno; on failure the chain stays.
    int enter(const QByteArray& name, Names names, const struct stat* expected = nullptr);
    // Goes back up one level; 0 or the errno (kChanged when the folder above
    // is no longer the one entered), which ends the chain. At the top it
    // ends the chain.
    int leave();
    // Ends the chain, closing what is open.
    void close();

    bool isOpen() const { return !m_levels.empty(); }
    // 0 at the top.
    size_t depth() const { return m_levels.size() - 1; }
    // The bottom folder's descriptor.
    int fd() const { return m_levels.back().fd; }
    // The bottom folder as fstat described it when it was entered.
    const struct stat& info() const { return m_levels.back().info; }
    // The bottom folder's own name (for the top: its name in its parent).
    const QByteArray& name() const { return m_levels.back().name; }
    // The names from the top's down to the bottom folder's.
    std::vector<QByteArray> names() const;
    // The bottom folder's text path, and that of an entry in it.
    const QByteArray& path() const { return m_path; }
    QByteArray pathOf(const QByteArray& name) const;

    // The next name of the bottom folder's list; false at its end (or for a
    // level without a list).
    bool next(QByteArray* name);

    // The folder named by names below dirFd, each step one name, never
    // through a link: a descriptor, or -1 with errno set. No names gives a
    // new descriptor of dirFd itself.
    static int openPath(int dirFd, const std::vector<QByteArray>& names, size_t count);

private:
    struct Level
    {
        int fd = -1;
        QByteArray name;
        struct stat info
        {};
        std::vector<QByteArray> names;
        size_t next = 0;
    };

    int push(int fd, const QByteArray& name, Names names, const struct stat* expected);

    std::vector<Level> m_levels;
    QByteArray m_path;
};

} // namespace plat
