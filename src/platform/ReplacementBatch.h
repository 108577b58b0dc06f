#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

struct stat;

namespace plat {

class Durability;

// Files that each replace an existing file, put in place together. Each
// lies complete and closed under its own temporary name beside its target
// (a name that records its owner, see OwnedTemporary) until the batch is
// committed: the batch's bytes reach the disk first (one syncfs per file
// system written, or the lone file's own fdatasync), and only then is each
// renamed over its target. A crash at any point leaves every target either
// old or new, and the temporaries of a crashed owner are swept by the next
// writer into their folder. What this saves is the flush per file, nearly
// all the time of replacing many small files.
//
// The batch is bounded (files, bytes, folders): old and new files side by
// side never take more room than the bound beyond what one replacement at a
// time would, and the folders held open stay few. Belongs to one thread.
class ReplacementBatch
{
public:
    static constexpr std::size_t kMaxFiles = 1000;
    static constexpr qint64 kMaxBytes = qint64(64) << 20;
    static constexpr std::size_t kMaxFolders = 16;

    // Flushes through durability, which must outlive the batch.
    explicit ReplacementBatch(Durability& durability);
    // Whatever is still pending is discarded: the targets stay.
    ~ReplacementBatch();

    ReplacementBatch(const ReplacementBatch&) = delete;
    ReplacementBatch& operator=(const ReplacementBatch&) = delete;

    // A file lying as temporary in the open folder folderFd, to replace
    // name there. folder identifies that folder (it is held open by a
    // descriptor of the batch's own until the commit) and folderPath names
    // it; path names the target in the record of flushes and in errors.
    // unplaced is called by a commit that does not put the file in place (a
    // failed flush or rename), not by discard. false when the folder cannot
    // be held open: the file stays the caller's.
    bool add(int folderFd, const struct stat& folder, const QByteArray& folderPath, QByteArray temporary,
             QByteArray name, QByteArray path, qint64 bytes, std::function<void()> unplaced = {});

    bool isEmpty() const { return m_entries.empty(); }
    // Reached a bound: commit before adding more.
    bool isFull() const;

    // The first failure of a commit: errno and the target it names.
    struct Failure
    {
        int err = 0;
        QByteArray path;
        // The flush failed: no file of the batch was renamed.
        bool flushFailed = false;
    };

    // Flushes, then renames every file over its target in the order they
    // were added. A failed flush renames nothing: every temporary is
    // removed and every target stays. A failed rename removes that file's
    // temporary; the others still take their places. Empty afterwards.
    Failure commit();
    // Removes every temporary; the targets stay.
    void discard();

private:
    struct Folder;
    struct Entry
    {
        std::shared_ptr<Folder> folder;
        QByteArray temporary;
        QByteArray name;
        QByteArray path;
        std::function<void()> unplaced;
    };

    Durability& m_durability;
    std::vector<Entry> m_entries;
    std::size_t m_folders = 0;
    qint64 m_bytes = 0;
};

} // namespace plat
