/*
 * Drives notifiers over a real temporary folder through the shared inotify hub, and in some tests
 * by handing them made-up batches directly. A change on disk is read by the hub, collected for the
 * notifier's latency and passed to a recording delegate, whose lock and condition variable let the
 * test thread wait for a path with given flags. Tests on real files that must show an event did
 * not come make a later change, wait for that one as a fence, and only then look for the absent
 * path. The watchdog and the hub are shared by the whole process, so what a test registers has to
 * be unregistered again.
 */
#include "FileData/Local/MivEventData.h"
#include "FileData/Local/MivWatchdog.h"
#include "FileData/Local/Notifier.h"
#include "FileData/Local/NotifierDelegate.h"
#include "FileData/Local/WatchedFile.h"
#include "platform/InotifyDecoder.h"
#include "platform/InotifyHub.h"
#include "platform/Path.h"
#include "platform/ThreadInfo.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using plat::Path;

// Short enough that no test waits long, long enough to batch a burst.
constexpr double kTestLatency = 0.02;

class RecordingDelegate : public NotifierDelegate
{
public:
    void handleEvent(const MivEventData& event, Notifier&) override
    {
        // A unique_lock, because the wait below must let go of it: while this delivery is held,
        // other threads can still read the records and call release().
        std::unique_lock lock(m_mutex);
        m_events.push_back(event);
        m_threadLabels.push_back(plat::currentThreadLabel());
        // The event is recorded and announced before the hold, so a test that has seen the first
        // event knows the delivery is about to wait or waiting here. The time limit turns a
        // forgotten release() into a failure, not a hang.
        m_cv.notify_all();
        if (m_holdFirst && m_events.size() == 1)
            ASSERT_TRUE(m_cv.wait_for(lock, mivtest::TestThread::kDefaultLimit, [&] { return m_released; }));
    }

    // Searches everything recorded so far, so an event that came before the call counts at once.
    // All the asked flags must be on one event; they are not gathered from several.
    bool waitFor(const QString& path, quint32 flags)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 60s, [&] { return findLocked(path, flags); });
    }

    bool has(const QString& path) const
    {
        std::lock_guard lock(m_mutex);
        return findLocked(path, 0);
    }

    // Returns a copy, so callers can walk it without the lock while more events arrive.
    std::vector<MivEventData> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    QStringList threadLabels() const
    {
        std::lock_guard lock(m_mutex);
        return m_threadLabels;
    }

    // The first event's delivery waits for release(): keeps a serial queue busy.
    void holdFirst() { m_holdFirst = true; }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

private:
    // The caller holds m_mutex. Extra flags on an event do no harm: asking for 0x10100 is met by
    // 0x10900 but not by 0x100. Asking for 0 matches any event of the path, which is how has()
    // uses it.
    bool findLocked(const QString& path, quint32 flags) const
    {
        return std::any_of(m_events.begin(), m_events.end(),
                           [&](const MivEventData& e) { return e.path() == path && (e.flags() & flags) == flags; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<MivEventData> m_events;
    QStringList m_threadLabels;
    // Written without the lock, so holdFirst() has to be called before a notifier can deliver to
    // this delegate.
    bool m_holdFirst = false;
    bool m_released = false;
};

// Sees an event as soon as the hub reads it, which is before any batch
// holding it is handed to a notifier.
class HubObserver
{
public:
    HubObserver()
        : m_state(std::make_shared<State>())
        , m_id(plat::InotifyHub::shared().addObserver([state = m_state](plat::FileSystemEventBatch batch) {
            std::lock_guard lock(state->mutex);
            for (auto& event : batch)
                state->paths.append(event.path);
            state->cv.notify_all();
        }))
    {
    }
    ~HubObserver() { plat::InotifyHub::shared().removeObserver(m_id); }

    bool waitFor(const QString& path)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->cv.wait_for(lock, 60s, [&] { return m_state->paths.contains(path); });
    }

private:
    // Shared with the observer: a call under way at removal may still finish.
    struct State
    {
        std::mutex mutex;
        std::condition_variable cv;
        QStringList paths;
    };
    // Must stay declared before m_id: members are initialised in this order, and the callback
    // registered for m_id copies this pointer.
    const std::shared_ptr<State> m_state;
    const plat::InotifyHub::ObserverId m_id;
};

// The ASSERT macros return from this helper only, so after a failed open the test itself goes on
// to its next step. Callers that append pass flags without O_CREAT and O_TRUNC, which leaves the
// existing bytes in place.
void writeFile(const QString& path, const QByteArray& bytes = "x", int flags = O_WRONLY | O_CREAT | O_TRUNC)
{
    const int fd = Path::open(path, flags | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
}

// The number in each pair becomes the event identifier. All entries share the same flags, by
// default 0x10100, a created file.
plat::FileSystemEventBatch batchOf(std::initializer_list<std::pair<const char*, quint64>> entries, quint32 flags = 0x10100)
{
    plat::FileSystemEventBatch batch;
    for (const auto& [path, id] : entries)
        batch.push_back({QString::fromUtf8(path), flags, id});
    return batch;
}

class NotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_root = m_temp.path();
    }

    // Covers the notifiers listed in m_notifiers. A test that registers one without adding it
    // there has to unregister it itself.
    void TearDown() override
    {
        for (const auto& notifier : m_notifiers)
            MivWatchdog::sharedInstance().unregisterNotifier(notifier);
    }

    // Registering also starts the notifier, so a test can change files as soon as this returns.
    NotifierPtr watch(const QString& path, double latency = kTestLatency)
    {
        auto notifier = Notifier::create(m_delegate, path, std::any(), Notifier::kDefaultFlags, latency);
        MivWatchdog::sharedInstance().registerNotifier(notifier);
        m_notifiers.push_back(notifier);
        return notifier;
    }

    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }

    QTemporaryDir m_temp;
    QString m_root;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::vector<NotifierPtr> m_notifiers;
};

TEST_F(NotifierTest, ChangesReachTheDelegateOnTheEventQueue)
{
    watch(m_root);
    writeFile(path("a.txt"));
    // Each step waits for its event before the next change, so two steps never share a batch. The
    // flags are 0x10100 for a created file, 0x400 for changed mode bits, 0x1000 for appended
    // bytes, 0x800 for a rename seen under the new name, 0x200 for a removal and 0x20100 for a
    // created folder.
    ASSERT_TRUE(m_delegate->waitFor(path("a.txt"), 0x10100));
    ASSERT_EQ(::chmod(Path::toNative(path("a.txt")).constData(), 0600), 0);
    ASSERT_TRUE(m_delegate->waitFor(path("a.txt"), 0x400));
    writeFile(path("a.txt"), "more", O_WRONLY | O_APPEND);
    ASSERT_TRUE(m_delegate->waitFor(path("a.txt"), 0x1000));
    ASSERT_EQ(::rename(Path::toNative(path("a.txt")).constData(), Path::toNative(path("b.txt")).constData()), 0);
    ASSERT_TRUE(m_delegate->waitFor(path("b.txt"), 0x800));
    ASSERT_EQ(::unlink(Path::toNative(path("b.txt")).constData()), 0);
    ASSERT_TRUE(m_delegate->waitFor(path("b.txt"), 0x200));
    ASSERT_EQ(Path::mkdir(path("folder"), 0755), 0);
    ASSERT_TRUE(m_delegate->waitFor(path("folder"), 0x20100));

    bool created = false, modified = false, renamed = false, removed = false;
    for (const MivEventData& event : m_delegate->events()) {
        EXPECT_EQ(event.inode(), 0); // the kernel names no file identifier
        // Asking for a file event keeps the creation of "folder" from standing in for that of
        // a.txt.
        created |= event.isCreated() && event.isFileEvent();
        modified |= event.isModified();
        renamed |= event.isRenamed();
        removed |= event.isRemoved();
    }
    EXPECT_TRUE(created && modified && renamed && removed);
    for (const QString& label : m_delegate->threadLabels())
        EXPECT_EQ(label, QStringLiteral("com.quorvex.file-system-event-queue"));
}

TEST_F(NotifierTest, FilteringKeepsTheFolderAndItsDirectChildren)
{
    // Never registered, so the path need not exist: deliverEvents() is called straight from the
    // test. The trailing slash is dropped, as the next check shows.
    auto notifier = Notifier::create(m_delegate, QStringLiteral("/Volumes/Data/Docs/"), std::any());
    EXPECT_EQ(notifier->paths(), QStringList{QStringLiteral("/Volumes/Data/Docs")});
    // The identifiers all differ, so no event is dropped as a repeat and the filter alone decides.
    // The third path is a grandchild of the folder and must go too.
    const auto batch = batchOf({{"/Volumes/Data/Docs", 1},
                                {"/Volumes/Data/Docs/x.txt", 2},
                                {"/Volumes/Data/Docs/sub/x.txt", 3},
                                {"/Volumes/Data/Docsier/x.txt", 4}, // a sibling whose name begins alike
                                {"/Volumes/Data/Docsier", 5}});
    notifier->deliverEvents(batch);
    auto paths = [&] {
        QStringList result;
        for (const auto& event : m_delegate->events())
            result.append(event.path());
        return result;
    };
    EXPECT_EQ(paths(), (QStringList{QStringLiteral("/Volumes/Data/Docs"), QStringLiteral("/Volumes/Data/Docs/x.txt")}));

    notifier->setFiltered(false);
    notifier->deliverEvents(batch);
    // The two events from before plus all five of the same batch make 7. Identifiers 1 and 2 pass
    // a second time, so repeats are dropped within one batch only.
    EXPECT_EQ(paths().size(), 7);
}

TEST_F(NotifierTest, ABatchDeliversEachEventIdentifierOnce)
{
    auto notifier = Notifier::create(m_delegate, QStringLiteral("/w"), std::any());
    // The second event goes although its path is new, because identifier 9 was already used by the
    // first; identifier 10 passes.
    notifier->deliverEvents(batchOf({{"/w/a", 9}, {"/w/b", 9}, {"/w/c", 10}}));
    const auto events = m_delegate->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path(), QStringLiteral("/w/a"));
    EXPECT_EQ(events[1].eventId(), 10u);
}

TEST_F(NotifierTest, DisabledOrWithoutDelegateDeliversNothing)
{
    auto notifier = Notifier::create(m_delegate, QStringLiteral("/w"), std::any());
    notifier->setDisabled(true);
    notifier->deliverEvents(batchOf({{"/w/a", 1}}));
    // Enabled again first, so that only the absent delegate can hold back the second batch.
    notifier->setDisabled(false);
    notifier->setDelegate({});
    notifier->deliverEvents(batchOf({{"/w/a", 2}}));
    EXPECT_TRUE(m_delegate->events().empty());
}

TEST_F(NotifierTest, StopDropsQueuedAndPendingEventsAndKeepsDisabled)
{
    m_delegate->holdFirst();
    // Latency 0 hands events to the queue without collecting them.
    auto notifier = watch(m_root, 0);
    writeFile(path("first"));
    ASSERT_TRUE(m_delegate->waitFor(path("first"), 0x100)); // the queue is now held inside the delegate
    HubObserver observer;
    writeFile(path("queued"));
    // That the hub has read the change does not tell how far its batch has come. stop() may find
    // it still pending or already queued behind the held delivery, and has to drop it in both
    // cases.
    ASSERT_TRUE(observer.waitFor(path("queued")));

    notifier->setDisabled(true);
    // Has to return while the first delivery is still held in the delegate. If it waited for that
    // delivery, only the time limit of the hold would end the wait, and the delegate's ASSERT
    // would fail.
    notifier->stop();
    EXPECT_TRUE(notifier->disabled());
    EXPECT_FALSE(notifier->isRunning());
    EXPECT_EQ(notifier->eventQueue(), nullptr);
    // Enabled before the release, so a queued event that survived the stop would reach the
    // delegate and fail the checks below, not be hidden by the disabled flag.
    notifier->setDisabled(false);
    m_delegate->release();

    // Changes while stopped are never reported either; a restarted notifier
    // begins at its start.
    writeFile(path("while-stopped"));
    notifier->start();
    writeFile(path("fence"));
    ASSERT_TRUE(m_delegate->waitFor(path("fence"), 0x100));
    EXPECT_FALSE(m_delegate->has(path("queued")));
    EXPECT_FALSE(m_delegate->has(path("while-stopped")));
}

TEST_F(NotifierTest, StopDropsEventsStillCollected)
{
    auto held = watch(m_root, 3600); // collects for an hour

    HubObserver observer;
    writeFile(path("pending"));
    ASSERT_TRUE(observer.waitFor(path("pending")));
    held->stop();
    // With latency 0 from here on, "after" comes through at once and serves as the fence; an event
    // kept across the stop would have no hour left to wait.
    held->setLatency(0);
    held->start();
    writeFile(path("after"));
    ASSERT_TRUE(m_delegate->waitFor(path("after"), 0x100));
    EXPECT_FALSE(m_delegate->has(path("pending")));
}

TEST_F(NotifierTest, StopOfAStoppedNotifierChangesNothing)
{
    auto notifier = Notifier::create(m_delegate, m_root, std::any());
    // Both values of the flag are tried, since a stop() that always set it or always cleared it
    // would be caught by only one of them.
    notifier->setDisabled(true);
    notifier->stop();
    EXPECT_TRUE(notifier->disabled());
    notifier->setDisabled(false);
    notifier->stop();
    EXPECT_FALSE(notifier->disabled());
}

TEST_F(NotifierTest, RegisteringTwiceListsTwiceAndRunsOneStream)
{
    auto notifier = Notifier::create(m_delegate, m_root, std::any(), Notifier::kDefaultFlags, kTestLatency);
    auto& watchdog = MivWatchdog::sharedInstance();
    watchdog.registerNotifier(notifier);
    watchdog.registerNotifier(notifier);
    EXPECT_EQ(watchdog.notifiers().count(notifier), 2);
    EXPECT_TRUE(notifier->isRunning());

    writeFile(path("once"));
    ASSERT_TRUE(m_delegate->waitFor(path("once"), 0x100));
    writeFile(path("fence"));
    ASSERT_TRUE(m_delegate->waitFor(path("fence"), 0x100));
    // Only creations are counted, as the same write may also bring events without that flag. A
    // second stream would have reported its creation by the time the fence arrives.
    int seen = 0;
    for (const auto& event : m_delegate->events())
        seen += event.path() == path("once") && event.isCreated();
    EXPECT_EQ(seen, 1);

    // One call takes out both entries and stops the stream. Nobody else watches the folder, so the
    // hub gives up its kernel watch and answers -1.
    watchdog.unregisterNotifier(notifier);
    EXPECT_EQ(watchdog.notifiers().count(notifier), 0);
    EXPECT_FALSE(notifier->isRunning());
    EXPECT_EQ(plat::InotifyHub::shared().kernelWatchFor(m_root), -1);
}

TEST_F(NotifierTest, OverflowIsARescanOfTheWatchedFolder)
{
    watch(m_root, 0);
    // The kernel reports an overflowing queue with watch descriptor -1 and no name, so the record
    // belongs to no single folder. The notifier has to report it under its own watched path.
    plat::InotifyHub::shared().processRecords(plat::InotifyDecoder::encode({{-1, IN_Q_OVERFLOW, 0, {}}}));
    ASSERT_TRUE(m_delegate->waitFor(m_root, 0x1));
    QString buffer;
    Notifier::logEvent(0x1, buffer);
    EXPECT_EQ(buffer, QStringLiteral(" * Recursive scanning of directory required\n"));
}

TEST_F(NotifierTest, ADeletedWatchedFolderIsReported)
{
    ASSERT_EQ(Path::mkdir(path("doomed"), 0755), 0);
    auto notifier = watch(path("doomed"), 0);
    ASSERT_EQ(::rmdir(Path::toNative(path("doomed")).constData()), 0);
    // 0x20200 is the directory flag 0x20000 together with the removal flag 0x200, reported under
    // the watched path itself.
    ASSERT_TRUE(m_delegate->waitFor(path("doomed"), 0x20200));
    EXPECT_TRUE(notifier->isRunning()); // running, delivering nothing more
    notifier->stop();
    notifier->start(); // the folder is gone: a notifier that delivers nothing
    EXPECT_TRUE(notifier->isRunning());
}

TEST_F(NotifierTest, ANotifierOverWatchedFoldersHearsEventsFirst)
{
    // Records which changes the notifier over every folder has heard.
    struct Log
    {
        std::mutex mutex;
        QStringList paths;
    };
    struct LogDelegate : NotifierDelegate
    {
        // Runs on the hub's thread while the test reads the list, hence the lock around both.
        void handleEvent(const MivEventData& event, Notifier&) override
        {
            std::lock_guard lock(log->mutex);
            log->paths.append(event.path());
        }
        std::shared_ptr<Log> log = std::make_shared<Log>();
    };
    auto everything = std::make_shared<LogDelegate>();
    auto cache = Notifier::createOverWatchedFolders(everything, std::any(), 0xD7);
    // The notifier's path is "/", so with the filter on only "/" and its direct children would
    // pass, and panel/new.txt would never be heard.
    cache->setFiltered(false);
    cache->setDebug(false);
    EXPECT_EQ(cache->paths(), QStringList{QStringLiteral("/")});
    MivWatchdog::sharedInstance().registerNotifier(cache);
    m_notifiers.push_back(cache);
    ASSERT_EQ(Path::mkdir(path("panel"), 0755), 0);
    watch(path("panel"), 0);

    // Waiting for the folder's own delegate is enough: the log is then read without a wait, which
    // holds only if the notifier over all folders was served first.
    writeFile(path("panel/new.txt"));
    ASSERT_TRUE(m_delegate->waitFor(path("panel/new.txt"), 0x100));
    // Heard on the hub's thread before the folder's batch was handed on.
    std::lock_guard lock(everything->log->mutex);
    EXPECT_TRUE(everything->log->paths.contains(path("panel/new.txt")));
}

TEST_F(NotifierTest, LogEventWritesOneLinePerFlagOwnEventFirst)
{
    QString buffer = QStringLiteral("Event:\n");
    // 0x80100 is 0x80000 plus 0x100. The own-event line comes first although its bit is the higher
    // one, and the text is appended to what the buffer holds.
    Notifier::logEvent(0x80100, buffer);
    EXPECT_EQ(buffer, QStringLiteral("Event:\n * This is current process own event\n * Item created\n"));
    buffer.clear();
    // 0x20A00 is 0x200, 0x800 and 0x20000; apart from the own-event line, the lines follow the
    // bits upwards.
    Notifier::logEvent(0x20A00, buffer);
    EXPECT_EQ(buffer, QStringLiteral(" * Item removed\n * Item renamed\n * Item is a directory\n"));
}

TEST_F(NotifierTest, WatchedFileRecordHangsOnANotifier)
{
    auto record = std::make_shared<WatchedFile>();
    // The notifier owns the record through its info value, while the record points back weakly.
    // Two strong pointers would keep both alive for ever; as it is, resetting the only strong
    // pointer to the notifier ends it.
    auto notifier = Notifier::create(m_delegate, m_root + QStringLiteral("/"), record);
    record->setNotifier(notifier);
    record->setPath(m_root + QStringLiteral("/"));
    EXPECT_EQ(std::any_cast<std::shared_ptr<WatchedFile>>(notifier->info()), record);
    EXPECT_EQ(record->notifier(), notifier);
    notifier.reset();
    EXPECT_EQ(record->notifier(), nullptr); // held weakly
}

} // namespace
