#pragma once

#include "platform/Mutex.h"

#include <QByteArray>

#include <functional>
#include <vector>

#include <sys/types.h>

namespace plat {

// Where the copies make written bytes durable, in one place, so the order
// they promise can be seen (and tested through the recorder).
//
// A new file needs no flush of its own: losing it in a crash loses nothing
// the user had before. Bytes are flushed before they take the place of an
// existing file (fdatasync of that file) and before a move removes its
// source (syncfs, once per destination file system that took data since its
// last flush). The settings save keeps its own fsync of file and folder.
class Durability
{
public:
    enum class Event {
        SyncFile,       // fsync of one file
        SyncFileData,   // fdatasync of one file
        SyncFileSystem, // syncfs of the file system a folder lies on
        ReplaceTarget,  // an existing entry is about to be replaced
        RemoveSource,   // a moved source is about to be removed
    };
    // Told on the thread that acts, before the act.
    using Recorder = std::function<void(Event event, const QByteArray& path)>;

    // Test seam; answers the previous recorder.
    static Recorder setRecorder(Recorder recorder);

    // fsync or fdatasync of an open file: 0 or the errno.
    static int syncFile(int fd, const QByteArray& path);
    static int syncFileData(int fd, const QByteArray& path);
    // Only tell the recorder: the caller has flushed what the act needs.
    static void willReplaceTarget(const QByteArray& path);
    static void willRemoveSource(const QByteArray& path);

    Durability() = default;
    ~Durability();
    Durability(const Durability&) = delete;
    Durability& operator=(const Durability&) = delete;

    // The file system of this device (a folder on it given by path) took
    // data that is not flushed yet. Any thread.
    void wrote(dev_t device, const QByteArray& folder);
    // The same with the folder open (at any depth): it is kept open (a
    // descriptor of its own) until the flush; folder only names it.
    void wrote(dev_t device, int folderFd, const QByteArray& folder);
    // syncfs of every file system written since its last flush: 0 or the
    // first errno (all are tried).
    int flush();

private:
    Mutex m_mutex;
    struct Pending
    {
        dev_t device;
        QByteArray folder;
        int fd; // -1: opened by path at the flush
    };
    std::vector<Pending> m_pending MIV_GUARDED_BY(m_mutex);
};

} // namespace plat
