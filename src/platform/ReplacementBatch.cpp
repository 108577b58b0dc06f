#include "platform/ReplacementBatch.h"

#include "platform/Durability.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace plat {

// A folder the batch's files lie in, open until they are placed.
struct ReplacementBatch::Folder
{
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

ReplacementBatch::ReplacementBatch(Durability& durability)
    : m_durability(durability)
{
}

ReplacementBatch::~ReplacementBatch() { discard(); }

bool ReplacementBatch::add(int folderFd, const struct stat& folder, const QByteArray& folderPath, QByteArray temporary,
                           QByteArray name, QByteArray path, qint64 bytes, std::function<void()> unplaced)
{
    // Files of one folder come one after another in a walk: only a change
    // of folder takes a descriptor.
    std::shared_ptr<Folder> into;
    if (!m_entries.empty() && m_entries.back().folder->device == folder.st_dev
        && m_entries.back().folder->inode == folder.st_ino) {
        into = m_entries.back().folder;
    } else {
        into = std::make_shared<Folder>();
        into->fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (into->fd < 0)
            return false;
        into->device = folder.st_dev;
        into->inode = folder.st_ino;
        ++m_folders;
    }
    m_durability.wrote(folder.st_dev, folderFd, folderPath);
    m_bytes += bytes;
    m_entries.push_back(Entry{std::move(into), std::move(temporary), std::move(name), std::move(path), std::move(unplaced)});
    return true;
}

bool ReplacementBatch::isFull() const
{
    return m_entries.size() >= kMaxFiles || m_bytes >= kMaxBytes || m_folders >= kMaxFolders;
}

ReplacementBatch::Failure ReplacementBatch::commit()
{
    std::vector<Entry> entries = std::exchange(m_entries, {});
    m_folders = 0;
    m_bytes = 0;
    if (entries.empty())
        return {};
    // A lone file flushes its own bytes, as it would on its own: a syncfs
    // would also wait for everything else written to its file system. One
    // whose mode shuts its owner out cannot be opened again: the syncfs then.
    const int lone = entries.size() == 1 ? ::openat(entries.front().folder->fd, entries.front().temporary.constData(),
                                                     O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                                         : -1;
    const int flushed = lone >= 0 ? Durability::syncFileData(lone, entries.front().path) : m_durability.flush();
    if (lone >= 0)
        ::close(lone);
    if (flushed) {
        Failure failure{flushed, entries.front().path, true};
        for (const Entry& entry : entries) {
            if (entry.unplaced)
                entry.unplaced();
        }
        m_entries = std::move(entries);
        discard();
        return failure;
    }
    Failure failure;
    for (const Entry& entry : entries) {
        Durability::willReplaceTarget(entry.path);
        if (::renameat(entry.folder->fd, entry.temporary.constData(), entry.folder->fd, entry.name.constData()) != 0) {
            if (!failure.err)
                failure = Failure{errno, entry.path, false};
            ::unlinkat(entry.folder->fd, entry.temporary.constData(), 0);
            if (entry.unplaced)
                entry.unplaced();
        }
    }
    return failure;
}

void ReplacementBatch::discard()
{
    for (const Entry& entry : std::exchange(m_entries, {})) {
        if (entry.folder->fd >= 0)
            ::unlinkat(entry.folder->fd, entry.temporary.constData(), 0);
    }
    m_folders = 0;
    m_bytes = 0;
}

} // namespace plat
