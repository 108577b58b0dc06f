/*
 * Checks how MivFileManager turns remote files into local copies, writes edited copies back,
 * chooses temporary names and creates missing folder levels. The remote side is an in-memory
 * folder whose transfers can be made to fail or stall on demand. For a remote file the waiting
 * calls refuse the GUI thread, so tests run them through onWorker; the forms with a completion are
 * called directly and answer while the event loop turns. Copies land in folders of their own,
 * which the tests remove with discard.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "app/operations/MivRemoteFileTooLargeException.h"
#include "app/settings/MivContext.h"
#include "platform/Operation.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/MemoryFolder.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <limits>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using mivtest::MemoryFolder;

// Adds process-wide settings on top of the local folder fixture: a notifier that does nothing, a
// handler that collects errors and a fresh context. TearDown undoes them before the base fixture
// is taken down, so one test does not see what another left.
class LocalCopiesTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        // setNotifier hands back the notifier it replaces, which TearDown needs to restore it.
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
    }
    void TearDown() override
    {
        // Running operations have to finish first, since they could still report through the
        // handler that captures this fixture.
        EXPECT_TRUE(mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
        MivErrorPresenter::setPresentationHandler(nullptr);
        MivOperationsController::setNotifier(m_previousNotifier);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }
    // A copy's file and the folder made for it.
    static void discard(const MivFileDataPtr& copy)
    {
        if (!copy)
            return;
        // The file goes first because rmdir removes only an empty folder.
        QFile::remove(copy->realPath());
        QDir().rmdir(plat::PathString::deletingLastPathComponent(copy->realPath()));
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        // The marker text keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::vector<plat::Error> errors;
    MivOperationsController::Notifier m_previousNotifier;
};

TEST_F(LocalCopiesTest, ALocalFileIsItsOwnCopyAndARemoteOneIsCopiedIntoAFreshFolder)
{
    write(path(QStringLiteral("here.txt")), "local");
    const MivFileDataPtr local = item(path(QStringLiteral("here.txt")));
    EXPECT_EQ(MivFileManager::localFileFor(local, false), local); // no wait: allowed here

    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("notes.txt"), "remote body");
    const MivFileDataPtr copy = mivtest::onWorker([&] { return MivFileManager::localFileFor(remote, false); });
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isLocalFile());
    EXPECT_EQ(copy->name(), QStringLiteral("notes.txt"));
    EXPECT_EQ(read(copy->realPath()), QByteArray("remote body"));
    // Each copy gets a folder of its own, so two remote files of one name never meet.
    const MivFileDataPtr second = mivtest::onWorker([&] { return MivFileManager::localFileFor(remote, false); });
    ASSERT_NE(second, nullptr);
    EXPECT_NE(plat::PathString::deletingLastPathComponent(second->realPath()),
              plat::PathString::deletingLastPathComponent(copy->realPath()));
    discard(copy);
    discard(second);
}

TEST_F(LocalCopiesTest, OnlyAFileOverTenMebibytesAsksAndANoCopiesNothing)
{
    const auto server = MemoryFolder::create();
    struct Case
    {
        qint64 size;
        std::optional<int> button; // the answer; none: no question expected
        bool copied;
    };
    // The limit itself still copies without asking; one byte more brings the question.
    const Case cases[] = {
        {MivFileManager::kLocalCopyQuestionSize, std::nullopt, true},
        {MivFileManager::kLocalCopyQuestionSize + 1, 0, true},  // Yes
        {MivFileManager::kLocalCopyQuestionSize + 1, 1, false}, // No
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " answer " << c.button.value_or(-1));
        const auto remote = server->add(QStringLiteral("big.bin"), QByteArray(c.size, 'x'));
        mivtest::PresetAlertResponder responder;
        if (c.button)
            responder.pressButton(*c.button);
        MivFileDataPtr copy;
        if (c.copied) {
            copy = mivtest::onWorker([&] { return MivFileManager::localFileFor(remote, false); });
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(QFileInfo(copy->realPath()).size(), c.size);
            discard(copy);
        } else {
            // localFileFor throws when the answer is No. The exception is caught inside the
            // worker's function and turned into a bool for the test to check.
            EXPECT_TRUE(mivtest::onWorker([&] {
                try {
                    MivFileManager::localFileFor(remote, false);
                } catch (const MivRemoteFileTooLargeException&) {
                    return true;
                }
                return false;
            }));
            // The first answer is used up, so the second call needs its own; safeLocalFileFor
            // answers the same No with null instead of an exception.
            responder.pressButton(1);
            EXPECT_EQ(mivtest::onWorker([&] { return MivFileManager::safeLocalFileFor(remote, false); }), nullptr);
        }
        // Expected questions: 0 at the limit, 1 for Yes, and 2 for No, where both forms of the
        // call asked.
        EXPECT_EQ(int(responder.seen().size()), c.button ? (c.copied ? 1 : 2) : 0);
        EXPECT_EQ(responder.unused(), 0);
    }
}

TEST_F(LocalCopiesTest, WriteBackReplacesTheRemoteFileAndAFailedUploadLeavesIt)
{
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("notes.txt"), "old");
    write(path(QStringLiteral("notes.txt")), "edited text");
    const QUrl copyUrl = url(path(QStringLiteral("notes.txt")));

    QString saved;
    // The two flags are remove and save: here the local copy is to stay and its content to be
    // uploaded.
    const MivFileDataPtr after =
        mivtest::onWorker([&] { return MivFileManager::synchronizeRemoteFile(remote, copyUrl, false, true, &saved); });
    // The SHA-256 of what the server now holds.
    EXPECT_EQ(saved, QStringLiteral("bc72610fa4011f57aa4b3dc6a5f0d1861ef6516d89522441582fb4e3b3450d3b"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(remote->data(), QByteArray("edited text"));

    // An upload that breaks off half-way: the server keeps what it had, and
    // the caller learns nothing was saved.
    write(path(QStringLiteral("notes.txt")), "a second, longer edit");
    // The new text is 21 bytes long, so an early failure with small chunks stops the transfer
    // partway through it.
    remote->uploadOptions.failAfter = 4;
    remote->uploadOptions.maxChunk = 2;
    const MivFileDataPtr failed =
        mivtest::onWorker([&] { return MivFileManager::synchronizeRemoteFile(remote, copyUrl, false, true, &saved); });
    // saved still held the checksum of the first upload, so a null value shows that the failed
    // call cleared it.
    EXPECT_TRUE(saved.isNull());
    // A failed upload still returns the remote file, not null, so the caller has to look at saved
    // to learn the outcome.
    EXPECT_EQ(failed, remote);
    EXPECT_EQ(remote->data(), QByteArray("edited text"));

    // Without a save nothing moves; remove takes the local copy away.
    remote->uploadOptions = {};
    EXPECT_EQ(
        mivtest::onWorker([&] { return MivFileManager::synchronizeRemoteFile(remote, copyUrl, true, false, &saved); }),
        remote);
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(remote->data(), QByteArray("edited text"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("notes.txt"))));
    EXPECT_EQ(MivFileManager::synchronizeRemoteFile(nullptr, copyUrl, false, true), nullptr);
}

TEST_F(LocalCopiesTest, TemporaryNamesForAWriteBackByRenameSkipTakenNames)
{
    makeFolder(path(QStringLiteral("remote")));
    write(path(QStringLiteral("remote/a.txt")), "a");
    const MivFileDataPtr folder = item(path(QStringLiteral("remote")));
    // %1 takes the file name. When "a.txt_ctp" exists, the format is applied again to that result,
    // which gives "a.txt_ctp_ctp".
    const QString format = QStringLiteral("%1_ctp");
    EXPECT_EQ(MivFileManager::validTemporaryFileNameFor(QStringLiteral("a.txt"), format, folder),
              QStringLiteral("a.txt_ctp"));
    write(path(QStringLiteral("remote/a.txt_ctp")), "taken");
    EXPECT_EQ(MivFileManager::validTemporaryFileNameFor(QStringLiteral("a.txt"), format, folder),
              QStringLiteral("a.txt_ctp_ctp"));
    // An empty name gives a null string rather than a bare "_ctp".
    EXPECT_TRUE(MivFileManager::validTemporaryFileNameFor(QString(), format, folder).isNull());
}

// The GUI thread never waits for a copy: the waiting forms refuse there and
// start nothing, and the forms with a completion copy on a worker while the
// GUI loop goes on (a timer keeps firing), answering once on the GUI thread.
TEST_F(LocalCopiesTest, TheGuiThreadIsRefusedTheWaitAndGetsItsAnswerByCompletion)
{
    const auto server = MemoryFolder::create();
    const auto remote = server->add(QStringLiteral("notes.txt"), "remote body");
    write(path(QStringLiteral("edit.txt")), "edited");
    makeFolder(path(QStringLiteral("into")));
    const MivFileDataPtr into = item(path(QStringLiteral("into")));

    // The test body itself runs on the GUI thread. The first two calls refuse with null, while
    // synchronizeRemoteFile refuses by returning the remote file it was given.
    EXPECT_EQ(MivFileManager::localFileFor(remote, false), nullptr);
    EXPECT_EQ(MivFileManager::copyFile(remote, into, QString()), nullptr);
    EXPECT_EQ(MivFileManager::synchronizeRemoteFile(remote, url(path(QStringLiteral("edit.txt"))), false, true),
              remote);
    EXPECT_EQ(remote->data(), QByteArray("remote body"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("into/notes.txt"))));
    EXPECT_TRUE(MivOperationsController::instance().registeredOperations().isEmpty());

    // The download stops at its first answer until the gate opens: the
    // test then knows the copy is under way while the loop turns.
    std::atomic<bool> reached{false};
    std::atomic<bool> open{false};
    remote->downloadOptions.leadingTransients = 1;
    remote->downloadOptions.onTransient = [&] {
        reached = true;
        // Blocks the worker until open is no longer false; if it is already true the wait returns
        // at once, so the wake-up cannot be missed.
        open.wait(false);
    };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Ticks count only once the download is held. The tenth opens the gate, so if the GUI
        // thread were blocked the copy could not finish.
        if (reached && ++ticks == 10) {
            open = true;
            open.notify_all();
        }
    });
    timer.start(1);
    std::vector<MivFileDataPtr> answers;
    std::vector<bool> onGuiThread;
    MivFileManager::localFileFor(remote, false, [&](const MivFileDataPtr& answer) {
        answers.push_back(answer);
        onGuiThread.push_back(mivtest::isGuiThread());
    });
    ASSERT_TRUE(mivtest::waitUntil([&] { return !answers.empty(); }));
    EXPECT_GE(ticks, 10);
    // A one-element list checks two things at once: that there was a single answer, and that it
    // came on the GUI thread.
    EXPECT_EQ(onGuiThread, std::vector<bool>{true});
    ASSERT_NE(answers.front(), nullptr);
    EXPECT_EQ(read(answers.front()->realPath()), QByteArray("remote body"));
    discard(answers.front());

    // A copy cancelled while it runs (the server never answers) answers,
    // once, with nothing.
    reached = false;
    // With this many transient replies the download does not finish by itself, so cancel has to
    // end it.
    remote->downloadOptions.leadingTransients = std::numeric_limits<int>::max();
    remote->downloadOptions.onTransient = [&] { reached = true; };
    int calls = 0;
    // Starts out non-null so that the null checked below must come from the completion.
    MivFileDataPtr cancelled = remote;
    const auto operation =
        MivFileManager::copyFile(remote, into, QString(), true, QString(), [&](const MivFileDataPtr& answer) {
            ++calls;
            cancelled = answer;
        });
    // Waiting for the first reply makes sure cancel meets a running copy and not one still queued.
    ASSERT_TRUE(mivtest::waitUntil([&] { return reached.load(); }));
    operation->cancel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cancelled, nullptr);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("into/notes.txt"))));
    timer.stop();

    // The write-back likewise.
    remote->downloadOptions = {};
    bool written = false;
    MivFileManager::synchronizeRemoteFile(remote, url(path(QStringLiteral("edit.txt"))), false, true,
                                          [&](const MivFileDataPtr& answer) { written = answer != nullptr; });
    ASSERT_TRUE(mivtest::waitUntil([&] { return written; }));
    EXPECT_EQ(remote->data(), QByteArray("edited"));
}

TEST_F(LocalCopiesTest, ARelativePathMakesTheLevelsThatAreMissing)
{
    makeFolder(path(QStringLiteral("base/a")));
    write(path(QStringLiteral("base/a/file")), "a file, not a folder");
    const MivFileDataPtr base = item(path(QStringLiteral("base")));
    struct Case
    {
        const char* path;
        const char* deepest; // below base; null: no folder comes back
        bool error;
    };
    // Order matters: the first row creates b and c below the existing a, and the second finds them
    // in place. In "a/../../out" the dots would lead from base/a to the folder that holds base, so
    // it is refused with an error, while an empty path gives null without one.
    const Case cases[] = {
        {"a/b/c", "a/b/c", false},   // below an existing prefix
        {"a/b/c", "a/b/c", false},   // all there already
        {"/x/./y/", "x/y", false},   // "/" and "." name no level
        {"a/file/d", nullptr, true}, // a level that cannot be made
        {"a/../../out", nullptr, true}, {"", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        plat::Error error;
        const MivFileDataPtr made = mivtest::onWorker(
            [&] { return MivFileManager::createRelativePath(QString::fromUtf8(c.path), base, &error); });
        EXPECT_EQ(bool(error), c.error) << error.description().toStdString();
        if (!c.deepest) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->realPath(), path(QStringLiteral("base/") + QString::fromUtf8(c.deepest)));
        EXPECT_TRUE(QFileInfo(made->realPath()).isDir());
    }
    // This is where "a/../../out" would have ended up had the dots been followed out of base.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
    // A missing base is not created on the way, and a null error pointer is accepted.
    EXPECT_EQ(MivFileManager::createRelativePath(QStringLiteral("q"), item(path(QStringLiteral("missing"))), nullptr),
              nullptr);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing/q"))));
}

} // namespace
