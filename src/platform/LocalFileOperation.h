#pragma once

#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QString>
#include <QVariantMap>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace plat {

class EventLoop;

// One asynchronous copy, move or move to the trash of a local entry, a whole
// tree at a time, worked on a pool thread and reported on the event loop of the
// thread that scheduled it (the GUI thread for operations with progress).
//
// Reports carry the current item's path, a stage (1 preflighting, 2 running,
// 3 complete, also after an error or a cancel), a status (0, or the status of
// the errno table: -43, -5000, -48, -34, -36, -128 for a cancel) and a
// dictionary with the throughput, total bytes and bytes complete. At most one
// report comes per interval; the first and the final one always come, the
// final one last.
//
// Trees of any depth: below the source's and the destination's folders every
// entry is reached by one name inside an open folder (FolderChain), never by
// a path, and the walk keeps its place in lists, not on the stack.
//
// Nothing is left half written: a copy is built under a temporary name in the
// target folder and renamed into place only when complete, so a failure, a
// cancel or a full volume leaves no partial entry and an existing target
// exactly as it was. An existing target is replaced (with kOverwrite) only
// once the new copy is complete and flushed. A move renames within a file
// system; across file systems it copies, checks the copy, flushes it, and
// only then deletes the source.
//
// With kMerge, a folder whose name is taken by a folder in the target folder
// is merged into it, in this one operation: every entry of the source goes
// the way a single entry would (new ones placed whole, an existing one
// replaced only once its replacement is complete and flushed, links never
// followed), and an entry whose name is taken is settled by the conflict
// handler.
//
// What happens to a taken name is the caller's to decide: kOverwrite, kMerge
// and the conflict handler carry its answer, which this operation only
// carries out (its no-replace renames never replace without it).
class LocalFileOperation : public std::enable_shared_from_this<LocalFileOperation>
{
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;
    // path, stage, status, dictionary.
    using StatusCallback = std::function<void(const QString&, quint32, qint32, const QVariantMap&)>;

    enum Stage : quint32 { Undefined = 0, Preflighting = 1, Running = 2, Complete = 3 };

    // Replace an existing target (once the new entry is complete); without
    // it an existing target fails the operation with -48.
    static constexpr quint32 kOverwrite = 0x1;
    // Merge a source folder into a folder of its name at the target.
    static constexpr quint32 kMerge = 0x2;

    // An entry of a merge whose name is taken in the target folder (by
    // anything but a folder meeting a folder, which is merged). Both
    // described as lstat describes them.
    struct Conflict
    {
        QString source;
        QString target;
        struct stat sourceInfo;
        struct stat targetInfo;
    };
    struct Resolution
    {
        enum Kind {
            Replace, // the target goes once the copy is complete
            Skip,    // the target stays; so does the source of a move
            Rename,  // try again under name, which may be taken too
            Refuse,  // the operation ends with -48 on this entry
            Cancel,  // the operation ends with -128
        };
        Kind kind = Refuse;
        QString name;
    };
    // Called on the operation's worker, which waits for the answer.
    using ConflictHandler = std::function<Resolution(const Conflict&)>;

    // An entry inside the tree that could not be read or written while the
    // rest of the tree can go on without it: error names the entry and the
    // cause (as lastError() would), leftOut what goes undone (the entry, or
    // a target folder that refuses this user with the rest of what was to
    // go into it). Called on the operation's worker, which waits for the
    // answer: true leaves that out and goes on, false ends the operation as
    // cancelled (the answer was told already). A copy asks for any entry
    // below its source; a move only for the entries a merge places one by
    // one, since the rest of its tree goes as a whole.
    using FailureHandler = std::function<bool(const Error& error, const QString& leftOut)>;

    static constexpr const char* kThroughputKey = "kFSOperationThroughputKey";
    static constexpr const char* kTotalBytesKey = "kFSOperationTotalBytesKey";
    static constexpr const char* kBytesCompleteKey = "kFSOperationBytesCompleteKey";
    // In a final report with a status: the error (a plat::Error) that names
    // the entry that failed and why, as lastError() gives it.
    static constexpr const char* kErrorKey = "error";

    static std::shared_ptr<LocalFileOperation> create();
    ~LocalFileOperation();

    // Before starting: where reports go. 0, or -50 once started.
    qint32 scheduleWithEventLoop(std::shared_ptr<EventLoop> loop);
    // Before starting: the clock that paces the reports (tests use their own).
    void setClock(ClockFunction clock);
    // Before starting: how a merge settles a taken name. Without one, an
    // entry is replaced with kOverwrite and refused without.
    void setConflictHandler(ConflictHandler handler);
    // Before starting: whether a failed entry is left out. Without one, the
    // first failure ends the operation.
    void setFailureHandler(FailureHandler handler);

    // Start the work and answer at once: 0 when it started (its outcome comes
    // as the final report), else the reason and no report: -50 (not
    // scheduled, already started), -37 (a destination name that is no single
    // name), -43 (no source or no destination folder). destName may be null
    // for the source's own name. interval is in seconds. The source is the
    // entry itself: a symbolic link is copied, moved or trashed as a link,
    // its text unchanged (a move within a file system renames it, so it
    // also keeps its inode), as every link inside a tree is.
    qint32 copyObject(const QString& source, const QString& destFolder, const QString& destName, quint32 flags,
                      StatusCallback callback, double interval);
    qint32 moveObject(const QString& source, const QString& destFolder, const QString& destName, quint32 flags,
                      StatusCallback callback, double interval);
    qint32 moveObjectToTrash(const QString& source, quint32 flags, StatusCallback callback, double interval);
    // Stops the work at the next chunk; the final report has -128 unless it
    // had already finished.
    void cancel();

    // The error behind a failed final report: for a status other than -48
    // and -128, a description that names the entry and the cause ("Cannot
    // read “…”: permission denied.", "“…” changed while it was being
    // copied."), over the error of the errno table.
    Error lastError() const;
    // True once the final report has been delivered.
    bool isFinished() const { return m_finished.load(); }

    // One entry name of a local folder: neither "", "." nor "..", and no
    // "/" or NUL. Any other byte is the user's to choose, newlines included.
    static bool isSingleName(const QString& name);
    // A name that came from outside (a server's listing, an archive) and is
    // refused before it names a local entry: no single name, or holding CR
    // or LF, which no sensible remote file carries and which would break
    // line-based protocols and logs on the way.
    static bool isHostileName(const QString& name);

private:
    enum class Kind { Copy, Move, Trash };
    struct Report;
    class Worker;

    LocalFileOperation() = default;
    qint32 start(Kind kind, const QString& source, const QString& destFolder, const QString& destName, quint32 flags,
                 StatusCallback callback, double interval);
    void post(Report report);

    std::shared_ptr<EventLoop> m_loop;
    ClockFunction m_clock;
    ConflictHandler m_conflictHandler;
    FailureHandler m_failureHandler;
    StatusCallback m_callback;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_finished{false};
    mutable Mutex m_errorLock;
    Error m_lastError MIV_GUARDED_BY(m_errorLock);
};

} // namespace plat
