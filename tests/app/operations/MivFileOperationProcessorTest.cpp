#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "OperationTestSupport.h"
#include "app/operations/IMivFileOperationCallback.h"
#include "app/operations/MivAsyncAction.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "app/operations/MivFileOperationStatusKeys.h"
#include "platform/Durability.h"
#include "platform/Path.h"
#include "support/MemoryFileData.h"
#include "support/MemoryFolder.h"
#include "support/RandomBytes.h"
#include "support/ScopedTmpfs.h"
#include "support/WaitUntil.h"
#include "support/widgets/OverwriteResponder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using localtest::LocalFolderTest;
using mivtest::MemoryFileData;
using Answer = MivFileOperationProcessor::OverwriteAnswer;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes a file, making its folders first.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool existsNoFollow(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

struct StepReport
{
    quint32 stage;
    qint32 error;
};

// The step's receiver: records every report; the run has ended at its
// final report, or at a conflict handed to the controller.
class RecordingCallback : public IMivFileOperationCallback
{
public:
    std::atomic<bool> ended{false};
    std::function<void(quint32, const std::optional<QVariantMap>&)> onReport;

    void doOnFileOperation(const QString&, quint32 stage, qint32 error, const std::optional<QVariantMap>& status,
                           const std::shared_ptr<MivFileProcessingData>&) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({stage, error});
        }
        if (onReport)
            onReport(stage, status);
        if (stage == 3 || error == MivFileOperationProcessor::kStatusDuplicate)
            ended.store(true);
    }
    std::vector<StepReport> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // The final report's status, or 1 when the run ended without one.
    qint32 finalStatus() const
    {
        for (const StepReport& report : reports())
            if (report.stage == 3)
                return report.error;
        return 1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<StepReport> m_reports;
};

// Answers the overwrite dialog from a script, by its buttons, and records
// what it asked about.
class ScriptedAnswerer
{
public:
    explicit ScriptedAnswerer(const std::vector<std::optional<Answer>>& script)
    {
        for (const std::optional<Answer>& answer : script)
            m_responder.answer(answer ? std::optional<QString>(buttonFor(*answer)) : std::nullopt);
    }
    QStringList paths() const { return m_responder.asked(); }

private:
    static QString buttonFor(const Answer& answer)
    {
        QString name = answer.merge                                               ? QStringLiteral("merge")
                       : answer.option == MivFileOperationData::kOptionOverwrite ? QStringLiteral("overwrite")
                       : answer.option == MivFileOperationData::kOptionRename    ? QStringLiteral("rename")
                                                                                 : QStringLiteral("skip");
        return name + (answer.forAll ? QStringLiteral("AllButton") : QStringLiteral("Button"));
    }

    mivtest::OverwriteResponder m_responder;
};

class ProcessorTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard lock(m_errorsMutex);
            m_presented.append(error.localizedDescription());
        });
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        LocalFolderTest::TearDown();
    }

    std::shared_ptr<MivFileOperationData> record(int kind, const MivFileDataPtr& source, const QString& destFolder,
                                                 qint64 option, bool merge)
    {
        auto record = m_record.record;
        record->setOperation(kind);
        record->setSource({source});
        record->setCurrentSourceIndex(0);
        record->setDest(item(destFolder));
        record->setOption(option);
        record->setMergeFolders(merge);
        return record;
    }

    // Runs the processor for the record's current source and waits for its
    // end.
    std::shared_ptr<RecordingCallback> run(const std::shared_ptr<MivFileOperationData>& record, quint32 flags = 0,
                                           std::function<void(const std::shared_ptr<MivFileOperationProcessor>&,
                                                              RecordingCallback&)> prepare = {})
    {
        const auto callback = std::make_shared<RecordingCallback>();
        const auto processor = MivFileOperationProcessor::create(record);
        record->setProcessor(processor);
        processor->setChangeInterval(-1);
        if (prepare)
            prepare(processor, *callback);
        EXPECT_EQ(processor->processWithCallback(callback, flags), 0);
        // The worker's errors are shown on this thread: its loop turns.
        EXPECT_TRUE(mivtest::waitUntil([&callback] { return callback->ended.load(); }));
        return callback;
    }

    QStringList presented() const
    {
        std::lock_guard lock(m_errorsMutex);
        return m_presented;
    }

    optest::RecordWithDelegate m_record;
    mutable std::mutex m_errorsMutex;
    QStringList m_presented;
};

// A merge walks the folders that exist on both sides, hands each new
// sub-tree whole to the local operation, and settles existing files by the
// option; what only the destination has stays.
TEST_F(ProcessorTest, MergesIntoExistingFoldersByTheOption)
{
    struct Case
    {
        qint64 option;
        QByteArray expectedShared;
    };
    for (const Case& c : {Case{MivFileOperationData::kOptionOverwrite, "new"}, Case{MivFileOperationData::kOptionSkip, "old"}}) {
        SCOPED_TRACE(c.option);
        QDir(path(QStringLiteral("src"))).removeRecursively();
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        makeFolder(path(QStringLiteral("src/A/sub/deep")));
        makeFolder(path(QStringLiteral("src/A/empty")));
        put(path(QStringLiteral("src/A/shared.txt")), "new");
        put(path(QStringLiteral("src/A/sub/one")), "1");
        put(path(QStringLiteral("src/A/sub/deep/two")), "2");
        makeFolder(path(QStringLiteral("dst/A")));
        put(path(QStringLiteral("dst/A/shared.txt")), "old");
        put(path(QStringLiteral("dst/A/mine")), "kept");

        const auto callback = run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/A"))),
                                         path(QStringLiteral("dst")), c.option, true));
        EXPECT_EQ(callback->finalStatus(), 0);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/A/shared.txt"))), c.expectedShared);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/A/mine"))), "kept");
        EXPECT_EQ(readAll(path(QStringLiteral("dst/A/sub/deep/two"))), "2");
        EXPECT_EQ(entries(path(QStringLiteral("dst/A"))), (QStringList{"empty", "mine", "shared.txt", "sub"}));
        EXPECT_TRUE(entries(path(QStringLiteral("dst/A/empty"))).isEmpty());
        EXPECT_EQ(readAll(path(QStringLiteral("src/A/shared.txt"))), "new");
    }
}

// Without merging, a conflict goes to the controller as -48 and the run
// ends without its final report; the destination is untouched.
TEST_F(ProcessorTest, AConflictWithoutMergeEndsTheRunWithDuplicateStatus)
{
    put(path(QStringLiteral("src/a.txt")), "new");
    put(path(QStringLiteral("dst/a.txt")), "old");
    const auto memory = MemoryFileData::create(QStringLiteral("a.txt"), "new");
    const auto callback =
        run(record(MivFileOperationData::kCopy, memory, path(QStringLiteral("dst")), MivFileOperationData::kOptionAsk, false));
    EXPECT_EQ(callback->finalStatus(), 1);
    bool sawDuplicate = false;
    for (const StepReport& report : callback->reports())
        sawDuplicate = sawDuplicate || (report.stage == 2 && report.error == -48);
    EXPECT_TRUE(sawDuplicate);
    EXPECT_EQ(readAll(path(QStringLiteral("dst/a.txt"))), "old");
}

// The overwrite question of a merge is asked in the dialog while the worker
// waits; a cancelled question cancels the walk, and nothing is overwritten.
TEST_F(ProcessorTest, OverwriteQuestionsFollowTheAnswerAndNoAnswerCancels)
{
    struct Case
    {
        std::vector<std::optional<Answer>> script;
        QStringList expected;
        QByteArray expectedOld;
        qint32 finalStatus;
    };
    const Case cases[] = {
        {{Answer{MivFileOperationData::kOptionRename, false, false}}, {"a-cpy.txt", "a.txt", "b.txt"}, "old", 0},
        {{Answer{MivFileOperationData::kOptionOverwrite, false, false}}, {"a.txt", "b.txt"}, "new", 0},
        {{Answer{MivFileOperationData::kOptionSkip, false, false}}, {"a.txt", "b.txt"}, "old", 0},
        // A cancel stops the walk; what came before it may have been copied.
        {{std::nullopt}, {}, "old", -128},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        QDir(path(QStringLiteral("src"))).removeRecursively();
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        put(path(QStringLiteral("src/F/a.txt")), "new");
        put(path(QStringLiteral("src/F/b.txt")), "b");
        put(path(QStringLiteral("dst/F/a.txt")), "old");
        ScriptedAnswerer answerer(c.script);
        optest::RecordWithDelegate fresh;
        m_record = fresh;
        const auto callback = run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/F"))),
                                         path(QStringLiteral("dst")), MivFileOperationData::kOptionAsk, true));
        EXPECT_EQ(callback->finalStatus(), c.finalStatus);
        EXPECT_EQ(answerer.paths(), (QStringList{path(QStringLiteral("dst/F/a.txt"))}));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(entries(path(QStringLiteral("dst/F"))), c.expected);
        }
        EXPECT_FALSE(entries(path(QStringLiteral("dst/F"))).contains(QStringLiteral("a-cpy.txt")) && c.finalStatus != 0);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/a.txt"))), c.expectedOld);
        // A single answer holds for one item only.
        EXPECT_EQ(m_record.record->option(), MivFileOperationData::kOptionAsk);
    }
}

// A rename answered once goes on while the new name is taken too, without
// asking again; the next taken name is asked about.
TEST_F(ProcessorTest, AnAnsweredRenameGoesOnWhileTheNewNameIsTaken)
{
    put(path(QStringLiteral("src/F/a.txt")), "new a");
    put(path(QStringLiteral("src/F/b.txt")), "new b");
    put(path(QStringLiteral("dst/F/a.txt")), "old a");
    put(path(QStringLiteral("dst/F/a-cpy.txt")), "older a");
    put(path(QStringLiteral("dst/F/b.txt")), "old b");
    ScriptedAnswerer answerer({Answer{MivFileOperationData::kOptionRename, false, false},
                               Answer{MivFileOperationData::kOptionSkip, false, false}});
    const auto callback = run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/F"))),
                                     path(QStringLiteral("dst")), MivFileOperationData::kOptionAsk, true));
    EXPECT_EQ(callback->finalStatus(), 0);
    EXPECT_EQ(answerer.paths(), (QStringList{path(QStringLiteral("dst/F/a.txt")), path(QStringLiteral("dst/F/b.txt"))}));
    EXPECT_EQ(entries(path(QStringLiteral("dst/F"))), (QStringList{"a-cpy-cpy.txt", "a-cpy.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(readAll(path(QStringLiteral("dst/F/a-cpy-cpy.txt"))), "new a");
    EXPECT_EQ(readAll(path(QStringLiteral("dst/F/b.txt"))), "old b");
}

// A merge of local folders copies links as links, with their text, whether
// they lead inside the tree or out of it: nothing is followed.
TEST_F(ProcessorTest, AMergeCopiesLinksAsLinks)
{
    put(path(QStringLiteral("elsewhere/outside.txt")), "outer");
    put(path(QStringLiteral("src/T/real.txt")), "inner");
    link(QStringLiteral("real.txt"), path(QStringLiteral("src/T/in")));
    link(path(QStringLiteral("elsewhere/outside.txt")), path(QStringLiteral("src/T/out")));
    makeFolder(path(QStringLiteral("dst/T")));
    const auto callback = run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/T"))),
                                     path(QStringLiteral("dst")), MivFileOperationData::kOptionOverwrite, true));
    EXPECT_EQ(callback->finalStatus(), 0);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/T/in"))).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(path(QStringLiteral("dst/T/in"))), path(QStringLiteral("dst/T/real.txt")));
    EXPECT_EQ(readAll(path(QStringLiteral("dst/T/in"))), "inner");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/T/out"))).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(path(QStringLiteral("dst/T/out"))), path(QStringLiteral("elsewhere/outside.txt")));
    EXPECT_EQ(entries(path(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("outside.txt")});
}

// Sets a file's modification time, in seconds.
void setModified(const QString& at, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plat::Path::toNative(at).constData(), times, 0), 0);
}

// A local merge, one operation for the whole tree, settles every taken name
// by the record's option as single steps did: overwrite, skip (told to the
// progress as complete), overwrite only an older file, or a "-cpy" name
// (again when that is taken too). What only one side has is kept or arrives.
TEST_F(ProcessorTest, ALocalMergeSettlesEachTakenNameByTheOption)
{
    struct Case
    {
        qint64 option;
        QByteArray a, b, d;
        QStringList folder;
        QStringList skipped;
    };
    const QStringList plain{"a.txt", "b.txt", "c.txt", "sub"};
    const Case cases[] = {
        {MivFileOperationData::kOptionOverwrite, "new a", "new b", "new d", plain, {}},
        {MivFileOperationData::kOptionSkip, "old a", "old b", "old d", plain, {"F/a.txt", "F/b.txt", "F/sub/d.txt"}},
        // a and d are newer at the source, b older.
        {MivFileOperationData::kOptionOverwriteOlder, "new a", "old b", "new d", plain, {"F/b.txt"}},
        {MivFileOperationData::kOptionRename, "old a", "old b", "old d",
         {"a-cpy-cpy.txt", "a-cpy.txt", "a.txt", "b-cpy.txt", "b.txt", "c.txt", "sub"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        QDir(path(QStringLiteral("src"))).removeRecursively();
        QDir(path(QStringLiteral("dst"))).removeRecursively();
        put(path(QStringLiteral("src/F/a.txt")), "new a");
        put(path(QStringLiteral("src/F/b.txt")), "new b");
        put(path(QStringLiteral("src/F/c.txt")), "c");
        put(path(QStringLiteral("src/F/sub/d.txt")), "new d");
        put(path(QStringLiteral("dst/F/a.txt")), "old a");
        put(path(QStringLiteral("dst/F/a-cpy.txt")), "older a");
        put(path(QStringLiteral("dst/F/b.txt")), "old b");
        put(path(QStringLiteral("dst/F/sub/d.txt")), "old d");
        put(path(QStringLiteral("dst/F/sub/mine")), "mine");
        setModified(path(QStringLiteral("src/F/a.txt")), 2000000000);
        setModified(path(QStringLiteral("src/F/b.txt")), 1000000000);
        setModified(path(QStringLiteral("src/F/sub/d.txt")), 2000000000);
        for (const char* old : {"dst/F/a.txt", "dst/F/b.txt", "dst/F/sub/d.txt"})
            setModified(path(QString::fromLatin1(old)), 1500000000);
        optest::RecordWithDelegate fresh;
        m_record = fresh;

        const auto callback = run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/F"))),
                                         path(QStringLiteral("dst")), c.option, true));
        EXPECT_EQ(callback->finalStatus(), 0);
        QStringList expectedFolder = c.folder;
        if (!expectedFolder.contains(QStringLiteral("a-cpy.txt")))
            expectedFolder.append(QStringLiteral("a-cpy.txt"));
        expectedFolder.sort();
        EXPECT_EQ(entries(path(QStringLiteral("dst/F"))), expectedFolder);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/a.txt"))), c.a);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/b.txt"))), c.b);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/sub/d.txt"))), c.d);
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/c.txt"))), "c");
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/sub/mine"))), "mine");
        EXPECT_EQ(readAll(path(QStringLiteral("dst/F/a-cpy.txt"))), "older a");
        if (c.option == MivFileOperationData::kOptionRename) {
            EXPECT_EQ(readAll(path(QStringLiteral("dst/F/a-cpy-cpy.txt"))), "new a");
            EXPECT_EQ(readAll(path(QStringLiteral("dst/F/b-cpy.txt"))), "new b");
            EXPECT_EQ(entries(path(QStringLiteral("dst/F/sub"))), (QStringList{"d-cpy.txt", "d.txt", "mine"}));
            EXPECT_EQ(readAll(path(QStringLiteral("dst/F/sub/d-cpy.txt"))), "new d");
        } else {
            EXPECT_EQ(entries(path(QStringLiteral("dst/F/sub"))), (QStringList{"d.txt", "mine"}));
        }
        // Each skipped file is reported complete, as a skipped step is.
        QStringList reportedComplete;
        for (const optest::PathReport& report : m_record.delegate->reports()) {
            const QString under = path(QStringLiteral("dst")) + QLatin1Char('/');
            if (report.stage == 3 && report.path.startsWith(under))
                reportedComplete << report.path.mid(under.size());
        }
        for (const QString& skipped : c.skipped)
            EXPECT_TRUE(reportedComplete.contains(skipped)) << skipped.toStdString() << " in "
                                                            << reportedComplete.join(QLatin1Char('|')).toStdString();
        // The sources stay as they were.
        EXPECT_EQ(readAll(path(QStringLiteral("src/F/a.txt"))), "new a");
    }
}

// A delegate that takes every error (as the controller does once the user
// has seen it) and keeps what it was told.
class ErrorRecordingDelegate : public optest::RecordingDelegate
{
public:
    struct Told
    {
        QString domain;
        qint64 code;
        QString path;
    };
    std::vector<Told> told() const
    {
        std::lock_guard lock(m_toldMutex);
        return m_told;
    }
    bool didReceiveOperationError(const plat::Error& error, const QString&, const std::shared_ptr<MivFileOperationData>&,
                                  const QString& path) override
    {
        std::lock_guard lock(m_toldMutex);
        m_told.push_back({error.domain(), error.code(), path});
        return true;
    }

private:
    mutable std::mutex m_toldMutex;
    std::vector<Told> m_told;
};

// A local merge that fails on its way (a full volume) stops there, tells the
// failed item by its path and status, keeps that item's old file whole,
// keeps what came before, and leaves no temporary file.
TEST_F(ProcessorTest, ALocalMergeThatFailsHalfwayTellsTheItemAndKeepsItsFile)
{
    mivtest::ScopedTmpfs small(path(QStringLiteral("small")), QStringLiteral("1M"));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    put(path(QStringLiteral("src/M/a")), "new a");
    put(path(QStringLiteral("src/M/m")), mivtest::randomBytes(2 << 20, 5));
    put(path(QStringLiteral("src/M/z")), "new z");
    put(path(QStringLiteral("small/M/a")), "old a");
    put(path(QStringLiteral("small/M/m")), "old m");
    put(path(QStringLiteral("small/M/z")), "old z");
    const auto delegate = std::make_shared<ErrorRecordingDelegate>();
    const auto failing = MivFileOperationData::create(delegate);
    delegate->record = failing;
    m_record.record = failing;
    m_record.delegate = delegate;
    run(record(MivFileOperationData::kCopy, item(path(QStringLiteral("src/M"))), path(QStringLiteral("small")),
               MivFileOperationData::kOptionOverwrite, true));
    const auto told = delegate->told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].code, -34);
    EXPECT_EQ(told[0].path, path(QStringLiteral("small/M/m")));
    EXPECT_EQ(readAll(path(QStringLiteral("small/M/a"))), "new a");
    EXPECT_EQ(readAll(path(QStringLiteral("small/M/m"))), "old m");
    EXPECT_EQ(readAll(path(QStringLiteral("small/M/z"))), "old z");
    EXPECT_EQ(entries(path(QStringLiteral("small/M"))), (QStringList{"a", "m", "z"}));
}

// A move from a side that is not local removes its source only once the
// local copy is on disk; a copy that replaces a file flushes its own bytes
// before it takes that file's place.
TEST_F(ProcessorTest, AMoveToALocalFolderFlushesBeforeItRemovesTheSource)
{
    using Event = plat::Durability::Event;
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<QByteArray> paths;
    struct Restore
    {
        plat::Durability::Recorder previous;
        ~Restore() { plat::Durability::setRecorder(previous); }
    } restore{plat::Durability::setRecorder([&](Event event, const QByteArray& at) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        paths.push_back(at);
    })};
    makeFolder(path(QStringLiteral("dst")));
    put(path(QStringLiteral("dst/taken.bin")), "old");
    for (const char* name : {"new.bin", "taken.bin"}) {
        SCOPED_TRACE(name);
        {
            std::lock_guard lock(mutex);
            events.clear();
            paths.clear();
        }
        optest::RecordWithDelegate fresh;
        m_record = fresh;
        const auto source = MemoryFileData::create(QString::fromLatin1(name), "moved bytes");
        const auto callback = run(record(MivFileOperationData::kMove, source, path(QStringLiteral("dst")),
                                         MivFileOperationData::kOptionOverwrite, false),
                                  MivFileOperationProcessor::kOverwriteFlag);
        EXPECT_EQ(callback->finalStatus(), 0);
        const QString moved = path(QStringLiteral("dst/") + QString::fromLatin1(name));
        EXPECT_EQ(readAll(moved), "moved bytes");
        std::lock_guard lock(mutex);
        const QByteArray target = plat::Path::toNative(moved);
        if (qstrcmp(name, "new.bin") == 0) {
            EXPECT_EQ(events, (std::vector<Event>{Event::SyncFileSystem, Event::RemoveSource}));
        } else {
            EXPECT_EQ(events, (std::vector<Event>{Event::SyncFileData, Event::ReplaceTarget, Event::SyncFileSystem,
                                                  Event::RemoveSource}));
            if (paths.size() == 4) {
                EXPECT_EQ(paths[0], target);
                EXPECT_EQ(paths[1], target);
            }
        }
        if (!paths.empty() && events.size() >= 2) {
            EXPECT_EQ(paths[events.size() - 2], plat::Path::toNative(path(QStringLiteral("dst"))));
        }
    }
}

// A server folder that keeps the items made in it, so a test sees what an
// upload left there.
class KeepingFolder : public mivtest::MemoryFolder
{
public:
    MivFileDataPtr createChild(const QString& name, bool isFolder) override
    {
        MivFileDataPtr child = MemoryFolder::createChild(name, isFolder);
        made.insert(name, std::dynamic_pointer_cast<mivtest::RemoteMemoryFile>(child));
        return child;
    }
    QHash<QString, std::shared_ptr<mivtest::RemoteMemoryFile>> made;
};

// A move removes a local source only while it is as it was when its copy
// began: one written to after its copy (here when its removal is about to
// begin) stays with its write, the copy holds what was read, and the error
// names both.
TEST_F(ProcessorTest, AMoveKeepsALocalSourceThatChangedAfterItWasCopied)
{
    using Event = plat::Durability::Event;
    const QString moved = path(QStringLiteral("src/moved.txt"));
    put(moved, "the bytes that were read");
    std::atomic<bool> written{false};
    struct Restore
    {
        plat::Durability::Recorder previous;
        ~Restore() { plat::Durability::setRecorder(previous); }
    } restore{plat::Durability::setRecorder([&](Event event, const QByteArray& at) {
        if (event != Event::RemoveSource || at != plat::Path::toNative(moved) || written.exchange(true))
            return;
        const int fd = ::open(at.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, " and a late write", 17), 17);
        ::close(fd);
    })};
    const auto server = std::make_shared<KeepingFolder>();
    server->setName(QStringLiteral("server"));
    auto moving = m_record.record;
    moving->setOperation(MivFileOperationData::kMove);
    moving->setSource({item(moved)});
    moving->setCurrentSourceIndex(0);
    moving->setDest(server);
    moving->setOption(MivFileOperationData::kOptionOverwrite);
    run(moving, MivFileOperationProcessor::kOverwriteFlag);
    EXPECT_TRUE(written.load());
    EXPECT_EQ(readAll(moved), "the bytes that were read and a late write");
    const auto copy = server->made.value(QStringLiteral("moved.txt"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data(), "the bytes that were read");
    const QString told =
        QStringLiteral("\u201c%1\u201d changed after it was copied, so it stays where it was; an older copy is at "
                       "\u201c%2\u201d.")
            .arg(moved, copy->realPath());
    EXPECT_TRUE(mivtest::waitUntil([&] { return presented().contains(told); })) << presented().join('|').toStdString();
    // Each made item holds the folder.
    server->made.clear();
}

// A file a server folder makes: not there until it is written, and, when
// it tells, saying why it cannot be opened, as the program's own items do.
class MadeFile : public mivtest::RemoteMemoryFile
{
public:
    bool tells = false;

    bool checkExistWithContext(const MivCopyContextPtr&) override { return false; }
    std::shared_ptr<MivFileStreamHandler> openStream(const std::shared_ptr<plat::Stream>& stream, quint64 bufferSize,
                                                     const MivFileDataPtr& target,
                                                     const MivCopyContextPtr& context) override
    {
        auto handler = RemoteMemoryFile::openStream(stream, bufferSize, target, context);
        if (!handler && tells)
            MivErrorPresenter::presentError(MemoryFileData::injectedError());
        return handler;
    }
};

// A server folder whose sub-folders are server folders too, each of which
// runs the test's hook as the walk makes a file in it: after the source
// folder was listed, before the file's copy.
class HookedFolder : public mivtest::MemoryFolder
{
public:
    using Hook = std::function<void(const QString&, const std::shared_ptr<MadeFile>&)>;
    explicit HookedFolder(Hook hook)
        : m_hook(std::move(hook))
    {
    }

    MivFileDataPtr createChild(const QString& name, bool) override
    {
        auto file = std::make_shared<MadeFile>();
        file->setName(name);
        file->setParent(shared_from_this());
        made.insert(name, file);
        if (m_hook)
            m_hook(name, file);
        return file;
    }
    using MemoryFolder::makeFolderWithName;
    MivFileDataPtr makeFolderWithName(const QString& name, const MivCopyContextPtr&, plat::Error*) override
    {
        auto folder = std::make_shared<HookedFolder>(m_hook);
        folder->setName(name);
        folder->setParent(shared_from_this());
        folders.insert(name, folder);
        return folder;
    }
    // Breaks the cycles of the made items and their folder.
    void release()
    {
        for (const auto& folder : std::as_const(folders))
            folder->release();
        folders.clear();
        made.clear();
    }
    QHash<QString, std::shared_ptr<MadeFile>> made;
    QHash<QString, std::shared_ptr<HookedFolder>> folders;

private:
    Hook m_hook;
};

// A file of a copied folder that cannot be copied fails with one error
// naming it, where the copy used to go on and end as if every file were
// copied: its source went after the folder was listed, or its destination
// could not be opened, silently or telling why (the reason then is part of
// the error, not an alert of its own).
TEST_F(ProcessorTest, AFileThatCannotBeOpenedForItsCopyFailsWithItsName)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& source, MadeFile& made)> before;
        QString told;
    };
    const QString gone = path(QStringLiteral("src/F/b.txt"));
    const std::vector<Case> cases = {
        {"the source went after the listing",
         [](const QString& source, MadeFile&) { ASSERT_EQ(::unlink(QFile::encodeName(source).constData()), 0); },
         QStringLiteral("\u201c%1\u201d no longer exists.").arg(gone)},
        {"the destination refused to open without a word",
         [](const QString&, MadeFile& made) { made.uploadOptions.refuseOpen = true; },
         QStringLiteral("\u201c%1\u201d cannot be copied.").arg(gone)},
        {"the destination refused to open and told why",
         [](const QString&, MadeFile& made) {
             made.uploadOptions.refuseOpen = true;
             made.tells = true;
         },
         QStringLiteral("\u201c%1\u201d cannot be copied: Injected failure").arg(gone)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(path(QStringLiteral("src/F/a.txt")), "a");
        put(gone, "b");
        put(path(QStringLiteral("src/F/c.txt")), "c");
        const auto server =
            std::make_shared<HookedFolder>([&](const QString& name, const std::shared_ptr<MadeFile>& made) {
                if (name == QLatin1String("b.txt"))
                    c.before(gone, *made);
            });
        server->setName(QStringLiteral("server"));
        optest::RecordWithDelegate fresh;
        m_record = fresh;
        {
            std::lock_guard lock(m_errorsMutex);
            m_presented.clear();
        }
        auto copying = m_record.record;
        copying->setOperation(MivFileOperationData::kCopy);
        copying->setSource({item(path(QStringLiteral("src/F")))});
        copying->setCurrentSourceIndex(0);
        copying->setDest(server);
        run(copying);
        EXPECT_TRUE(mivtest::waitUntil([&] { return presented().contains(c.told); }))
            << presented().join('|').toStdString();
        // Told once, with the file's name: the side's own reason is part of it.
        EXPECT_EQ(presented().size(), 1) << presented().join('|').toStdString();
        const auto folder = server->folders.value(QStringLiteral("F"));
        ASSERT_NE(folder, nullptr);
        // The failed file's destination took nothing.
        const auto failed = folder->made.value(QStringLiteral("b.txt"));
        ASSERT_NE(failed, nullptr);
        EXPECT_TRUE(failed->data().isEmpty());
        server->release();
    }
}

// A merged move removes a source folder only once it is empty: skipped
// items stay where they were, with their folder.
TEST_F(ProcessorTest, AMoveRemovesOnlySourceFoldersThatAreLeftEmpty)
{
    put(path(QStringLiteral("src/M/a")), "a");
    makeFolder(path(QStringLiteral("src/M/gone/empty")));
    put(path(QStringLiteral("src/M/kept/zz")), "source zz");
    makeFolder(path(QStringLiteral("dst/M/kept")));
    put(path(QStringLiteral("dst/M/kept/zz")), "dest zz");
    const auto callback = run(record(MivFileOperationData::kMove, item(path(QStringLiteral("src/M"))),
                                     path(QStringLiteral("dst")), MivFileOperationData::kOptionSkip, true));
    EXPECT_EQ(callback->finalStatus(), 0);
    EXPECT_EQ(readAll(path(QStringLiteral("dst/M/a"))), "a");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/M/gone/empty"))).isDir());
    EXPECT_EQ(readAll(path(QStringLiteral("dst/M/kept/zz"))), "dest zz");
    // The skipped file and the folders that hold it stay; the rest moved.
    EXPECT_EQ(readAll(path(QStringLiteral("src/M/kept/zz"))), "source zz");
    EXPECT_EQ(entries(path(QStringLiteral("src/M"))), (QStringList{"kept"}));
}

// A move whose last file fails: the files before it have moved, the failed
// one stays at its source, and an existing destination the copy never
// replaced is kept (never deleted as an "incomplete copy").
TEST_F(ProcessorTest, AFailedMoveKeepsTheSourceAndADestinationItDidNotMake)
{
    const auto failing = MemoryFileData::create(QStringLiteral("last.bin"), mivtest::randomBytes(300000, 7));
    failing->downloadOptions.maxChunk = 4096;
    failing->downloadOptions.failAfter = 100000;
    put(path(QStringLiteral("dst/last.bin")), "user's own file");
    const auto callback = run(record(MivFileOperationData::kMove, failing, path(QStringLiteral("dst")),
                                     MivFileOperationData::kOptionOverwrite, false),
                              MivFileOperationProcessor::kOverwriteFlag);
    EXPECT_EQ(readAll(path(QStringLiteral("dst/last.bin"))), "user's own file");
    EXPECT_EQ(entries(path(QStringLiteral("dst"))), (QStringList{"last.bin"}));
    EXPECT_EQ(failing->data().size(), 300000);
    EXPECT_TRUE(mivtest::waitUntil([this] { return !presented().isEmpty(); }));

    // Without an earlier file the failed copy leaves nothing behind either.
    ::unlink(QFile::encodeName(path(QStringLiteral("dst/last.bin"))).constData());
    optest::RecordWithDelegate fresh;
    m_record = fresh;
    run(record(MivFileOperationData::kMove, failing, path(QStringLiteral("dst")), MivFileOperationData::kOptionOverwrite,
               false));
    EXPECT_TRUE(entries(path(QStringLiteral("dst"))).isEmpty());
}

// A cancel in the middle of a file stops the copy: the source stays, no
// partial destination or temporary file is left, and the run ends with
// -128.
TEST_F(ProcessorTest, CancelMidFileLeavesNoPartialDestination)
{
    const auto source = MemoryFileData::create(QStringLiteral("big.bin"), mivtest::randomBytes(1 << 20, 9));
    source->downloadOptions.maxChunk = 4096;
    makeFolder(path(QStringLiteral("dst")));
    std::atomic<int> running{0};
    const auto callback = run(record(MivFileOperationData::kMove, source, path(QStringLiteral("dst")),
                                     MivFileOperationData::kOptionOverwrite, false),
                              0, [&running](const std::shared_ptr<MivFileOperationProcessor>& processor, RecordingCallback& receiver) {
                                  const std::weak_ptr<MivFileOperationProcessor> weak = processor;
                                  receiver.onReport = [weak, &running](quint32 stage, const std::optional<QVariantMap>& status) {
                                      const double done = status ? status->value(QLatin1String(kFSOperationBytesCompleteKey)).toDouble() : 0;
                                      if (stage == 2 && done > 0 && ++running == 2) {
                                          if (const auto strong = weak.lock())
                                              strong->cancel();
                                      }
                                  };
                              });
    EXPECT_EQ(callback->finalStatus(), -128);
    EXPECT_TRUE(entries(path(QStringLiteral("dst"))).isEmpty());
    EXPECT_EQ(source->data().size(), 1 << 20);
}

// Names that are no single name are skipped with an error; the rest of the
// run goes on.
TEST_F(ProcessorTest, HostileNamesAreSkippedWithAnError)
{
    makeFolder(path(QStringLiteral("dst")));
    const char* names[] = {"..", ".", "a\nb", "a\rb", "x/.."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        optest::RecordWithDelegate fresh;
        m_record = fresh;
        const int before = presented().size();
        const auto source = MemoryFileData::create(QString::fromLatin1(name), "payload");
        const auto callback = run(record(MivFileOperationData::kCopy, source, path(QStringLiteral("dst")),
                                         MivFileOperationData::kOptionOverwrite, false));
        EXPECT_EQ(callback->finalStatus(), 0);
        // One refusal; an error of an earlier test may still arrive from the
        // main queue meanwhile and is no reason to fail.
        const auto refusals = [&] {
            const QStringList since = presented().mid(before);
            return std::count_if(since.begin(), since.end(), [](const QString& text) {
                return text.contains(QLatin1String("cannot be used in the destination folder"));
            });
        };
        EXPECT_TRUE(mivtest::waitUntil([&] { return refusals() >= 1; }))
            << presented().mid(before).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(refusals(), 1);
        EXPECT_TRUE(entries(path(QStringLiteral("dst"))).isEmpty());
        EXPECT_TRUE(entries(m_dir.path()).contains(QStringLiteral("dst")));
        EXPECT_EQ(entries(m_dir.path()).size(), 1);
    }
}

// A full volume fails the copy with its error; the old target stays whole
// and no temporary file is left.
TEST_F(ProcessorTest, DiskFullKeepsTheOldTargetAndLeavesNoTemporaryFile)
{
    mivtest::ScopedTmpfs small(path(QStringLiteral("small")), QStringLiteral("1M"));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    put(path(QStringLiteral("small/big.bin")), "old target");
    const auto source = MemoryFileData::create(QStringLiteral("big.bin"), mivtest::randomBytes(2 << 20, 11));
    const auto callback = run(record(MivFileOperationData::kCopy, source, path(QStringLiteral("small")),
                                     MivFileOperationData::kOptionOverwrite, false),
                              MivFileOperationProcessor::kOverwriteFlag);
    EXPECT_EQ(readAll(path(QStringLiteral("small/big.bin"))), "old target");
    EXPECT_EQ(entries(path(QStringLiteral("small"))), (QStringList{"big.bin"}));
    EXPECT_TRUE(mivtest::waitUntil([this] { return !presented().isEmpty(); }));
}

// A merged move across two volumes copies the new sub-trees whole and
// removes the sources once they are in place.
TEST_F(ProcessorTest, AMergedMoveAcrossTwoVolumes)
{
    mivtest::ScopedTmpfs one(path(QStringLiteral("one")), QStringLiteral("4M"));
    mivtest::ScopedTmpfs two(path(QStringLiteral("two")), QStringLiteral("4M"));
    if (!one.mounted() || !two.mounted())
        GTEST_SKIP() << one.whyNot() << two.whyNot();
    put(path(QStringLiteral("one/M/a")), "a");
    put(path(QStringLiteral("one/M/sub/b")), mivtest::randomBytes(100000, 3));
    put(path(QStringLiteral("two/M/c")), "c");
    const auto callback = run(record(MivFileOperationData::kMove, item(path(QStringLiteral("one/M"))),
                                     path(QStringLiteral("two")), MivFileOperationData::kOptionOverwrite, true));
    EXPECT_EQ(callback->finalStatus(), 0);
    EXPECT_EQ(entries(path(QStringLiteral("two/M"))), (QStringList{"a", "c", "sub"}));
    EXPECT_EQ(readAll(path(QStringLiteral("two/M/sub/b"))), mivtest::randomBytes(100000, 3));
    EXPECT_TRUE(entries(path(QStringLiteral("one"))).isEmpty());
}

// A delegate that leaves every failed step open for a repetition and counts
// completions, as the controller does for a -48 it settles by the option.
class RepeatingDelegate : public optest::RecordingDelegate
{
public:
    std::atomic<int> completed{0};
    std::atomic<int> duplicates{0};
    void didAsyncOperationComplete(const std::shared_ptr<MivFileOperationData>&) override { ++completed; }
    bool didReceiveOperationError(const plat::Error& error, const QString&, const std::shared_ptr<MivFileOperationData>&,
                                  const QString&) override
    {
        if (error.code() == -48)
            ++duplicates;
        return false;
    }
};

class ActionTest : public LocalFolderTest
{
protected:
    std::shared_ptr<RepeatingDelegate> m_delegate = std::make_shared<RepeatingDelegate>();
    std::shared_ptr<MivFileOperationData> m_record = MivFileOperationData::create(m_delegate);

    void SetUp() override
    {
        LocalFolderTest::SetUp();
        m_delegate->record = m_record;
    }
    // One step on this thread's event loop; true when it completed.
    bool step()
    {
        const int completed = m_delegate->completed.load();
        const int duplicates = m_delegate->duplicates.load();
        auto action = MivAsyncAction::create(m_record);
        if (!action->execute())
            return false;
        EXPECT_TRUE(mivtest::waitUntil(
            [&] { return m_delegate->completed.load() > completed || m_delegate->duplicates.load() > duplicates; }));
        return m_delegate->completed.load() > completed;
    }
};

// Rename: the first attempt meets the existing name (-48), each repetition
// adds "-cpy" once more until a name is free; overwriting a file with itself
// turns into rename for good.
TEST_F(ActionTest, TheDuplicateRepeatCycleFindsAFreeName)
{
    put(path(QStringLiteral("src/a.txt")), "new");
    put(path(QStringLiteral("dst/a.txt")), "old");
    put(path(QStringLiteral("dst/a-cpy.txt")), "older");
    m_record->setOperation(MivFileOperationData::kCopy);
    m_record->setSource({item(path(QStringLiteral("src/a.txt")))});
    m_record->setCurrentSourceIndex(0);
    m_record->setDest(item(path(QStringLiteral("dst"))));
    m_record->setOption(MivFileOperationData::kOptionRename);

    EXPECT_FALSE(step());
    EXPECT_TRUE(m_record->doAfterError());
    EXPECT_FALSE(step());
    EXPECT_EQ(m_record->destName(), QStringLiteral("a-cpy.txt"));
    EXPECT_TRUE(step());
    EXPECT_EQ(m_record->destName(), QStringLiteral("a-cpy-cpy.txt"));
    EXPECT_EQ(readAll(path(QStringLiteral("dst/a.txt"))), "old");
    EXPECT_EQ(readAll(path(QStringLiteral("dst/a-cpy.txt"))), "older");
    EXPECT_EQ(readAll(path(QStringLiteral("dst/a-cpy-cpy.txt"))), "new");

    // Overwrite older: the first attempt never overwrites.
    m_record->setDestName(QString());
    m_record->setOption(MivFileOperationData::kOptionOverwriteOlder);
    EXPECT_FALSE(step());
    EXPECT_EQ(readAll(path(QStringLiteral("dst/a.txt"))), "old");

    m_record->setDest(item(path(QStringLiteral("src"))));
    m_record->setDoAfterError(false);
    m_record->setOption(MivFileOperationData::kOptionOverwrite);
    EXPECT_FALSE(step());
    EXPECT_EQ(m_record->option(), MivFileOperationData::kOptionRename);
    EXPECT_TRUE(step());
    EXPECT_EQ(readAll(path(QStringLiteral("src/a.txt"))), "new");
    EXPECT_EQ(readAll(path(QStringLiteral("src/a-cpy.txt"))), "new");
}

// Only a stage-3 report that the record accepts completes the step: a
// running report never does, even an error the delegate takes; a report
// without numbers gives no progress line.
TEST_F(ActionTest, OnlyAnAcceptedFinalReportCompletesTheStep)
{
    class AcceptingDelegate : public RepeatingDelegate
    {
    public:
        bool accept = true;
        bool didReceiveOperationError(const plat::Error&, const QString&, const std::shared_ptr<MivFileOperationData>&,
                                      const QString&) override
        {
            return accept;
        }
    };
    struct Case
    {
        quint32 stage;
        qint32 error;
        bool withStatus;
        bool accept;
        int completes;
        size_t progressLines;
    };
    const Case cases[] = {
        {2, 0, true, true, 0, 1},  {2, -36, true, true, 0, 0}, {3, 0, false, true, 1, 0},
        {3, 0, true, true, 1, 1},  {3, -36, true, true, 1, 0}, {3, -36, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stage << " " << c.error << " " << c.withStatus << " " << c.accept);
        const auto delegate = std::make_shared<AcceptingDelegate>();
        delegate->accept = c.accept;
        const auto record = MivFileOperationData::create(delegate);
        delegate->record = record;
        record->setSource({item(path(QStringLiteral("a.txt")), false)});
        record->setCurrentSourceIndex(0);
        record->setDest(item(m_dir.path()));
        const auto action = MivAsyncAction::create(record);
        std::optional<QVariantMap> status;
        if (c.withStatus)
            status = QVariantMap{{QLatin1String(kFSOperationTotalBytesKey), 10.0}, {QLatin1String(kFSOperationBytesCompleteKey), 4.0}};
        action->doOnFileOperation(QString(), c.stage, c.error, status, nullptr);
        EXPECT_EQ(delegate->completed.load(), c.completes);
        EXPECT_EQ(delegate->reports().size(), c.progressLines);
    }
}

// A step without a destination does not begin (-333); the trash needs
// none.
TEST_F(ActionTest, AStepWithoutDestinationDoesNotBegin)
{
    put(path(QStringLiteral("src/a.txt")), "x");
    std::vector<qint64> codes;
    MivErrorPresenter::setPresentationHandler([&codes](const plat::Error& error) { codes.push_back(error.code()); });
    m_record->setOperation(MivFileOperationData::kCopy);
    m_record->setSource({item(path(QStringLiteral("src/a.txt")))});
    m_record->setCurrentSourceIndex(0);
    EXPECT_FALSE(MivAsyncAction::create(m_record)->execute());
    MivErrorPresenter::setPresentationHandler({});
    EXPECT_EQ(codes, (std::vector<qint64>{MivAsyncAction::kNoDestinationStatus}));
    EXPECT_TRUE(existsNoFollow(path(QStringLiteral("src/a.txt"))));
}

} // namespace
