/*
 * Drives the operations controller from executeOperation to the end of the work, against real
 * files in a local test folder. Test doubles stand at its edges: a refresh delegate counts starts,
 * stops and refreshes, a responder presses the overwrite dialog's buttons, and hooks catch
 * notices, errors, decisions and the time. Most tests start an operation, wait in
 * mivtest::waitUntil until the stop count rises, then read the files and the counts. The
 * controller, its hooks and the settings are shared by the whole process, so the fixture resets
 * the settings and restores the hooks around each test.
 */
#include "app/operations/MivOperationsController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/IMivOperationViewContext.h"
#include "app/operations/MivCopyFilesWindowController.h"
#include "app/operations/MivDesktopNotifier.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivFileOperationProcessor.h"
#include "app/operations/MivOperationItem.h"
#include "app/settings/MivContext.h"
#include "platform/Error.h"
#include "platform/NotificationBus.h"
#include "support/ArchivePluginDouble.h"
#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"
#include "support/widgets/OverwriteResponder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Ctl = MivOperationsController;

// The main window's part, as the engine sees it: busy state and refreshes.
class RecordingRefresh : public IMivFileOperationRefreshDelegate
{
public:
    // Atomic, so that a call from another thread cannot race with the test that polls the counts.
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> refreshes{0};
    // Counted per source, while refreshes counts per operation: one copy of two sources gives 2
    // here and 1 there.
    std::atomic<int> itemRefreshes{0};

    void notifyStart(QObject*) override { ++starts; }
    void notifyStop(QObject*) override { ++stops; }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override { ++refreshes; }
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override { ++itemRefreshes; }
};

// A progress view that keeps what it was told, on the GUI thread.
class RecordingView : public IMivOperationViewContext
{
public:
    // Pairs of value and total in the order they came, so back() is the latest state and size()
    // tells how many updates got through.
    std::vector<std::pair<quint64, quint64>> progress;
    QStringList subjects;
    QStringList times;
    QStringList sizes;
    int redisplays = 0;

    void setSubjectString(const QString& subject) override { subjects << subject; }
    void closeView() override {}
    void updateProgress(quint64 value, quint64 total) override { progress.emplace_back(value, total); }
    void updateProgressTime(const QString& time, const QString& size) override
    {
        times << time;
        sizes << size;
    }
    void redisplayProgress() override { ++redisplays; }
};

// Answers the overwrite dialog from the test, by its buttons; a question
// waits until the test answers it.
class HeldAnswerer
{
public:
    QStringList asked() const { return m_responder.asked(); }
    void answer(const std::optional<MivFileOperationProcessor::OverwriteAnswer>& answer)
    {
        // No value is passed on as no button, which leaves the question unanswered and cancels the
        // step. An answer may be given before its question comes, and tests that block in run()
        // depend on that.
        m_responder.answer(answer ? std::optional<QString>(buttonFor(*answer)) : std::nullopt);
    }
    void answerAll(const std::optional<MivFileOperationProcessor::OverwriteAnswer>& value, int count)
    {
        for (int i = 0; i < count; ++i)
            answer(value);
    }

private:
    static QString buttonFor(const MivFileOperationProcessor::OverwriteAnswer& answer)
    {
        // The button's name is put together from the answer: Overwrite without merge and without
        // forAll gives "overwriteButton", with forAll "overwriteAllButton". Merge is looked at
        // first and wins over the option, and an option that is neither Overwrite nor Rename ends
        // as skip.
        QString name = answer.merge                         ? QStringLiteral("merge")
                       : answer.option == Ctl::Overwrite   ? QStringLiteral("overwrite")
                       : answer.option == Ctl::Rename      ? QStringLiteral("rename")
                                                           : QStringLiteral("skip");
        return name + (answer.forAll ? QStringLiteral("AllButton") : QStringLiteral("Button"));
    }

    mivtest::OverwriteResponder m_responder;
};

class OperationsControllerTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        // Tests change settings such as the background flag and the queue limit, so each one
        // starts from a reset context, and TearDown resets it again.
        MivContext::resetForTesting();
        // setNotifier hands back the notifier it replaces, which is kept for TearDown to put back.
        m_previousNotifier = Ctl::setNotifier([this](const QString& title) { notices << title; });
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        makeFolder(path(QStringLiteral("src")));
        makeFolder(path(QStringLiteral("dst")));
    }
    void TearDown() override
    {
        // Nothing a test started may stay registered.
        EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        // The notifier and the error handler capture this fixture, so they have to go before it
        // does, and only after the wait above, since an operation still running could call them.
        MivErrorPresenter::setPresentationHandler(nullptr);
        Ctl::setNotifier(m_previousNotifier);
        // One test installs a clock that holds on to its record. Taking it out here frees the
        // record and lets time run again for the next test.
        Ctl::setClock(nullptr);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }

    MivFileDataPtr file(const QString& relative, const QByteArray& bytes)
    {
        write(path(relative), bytes);
        return item(path(relative));
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        // A file that cannot be opened reads as "<missing>", so it is not mistaken for an empty
        // one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Starts an operation as the window would and waits for its end.
    bool run(qint32 kind, const QList<MivFileDataPtr>& sources, QWidget* window = nullptr,
             std::optional<qint64> option = std::nullopt)
    {
        // The count is taken before the start because the operation may end before
        // executeOperation returns; taken later, it could already include this stop and the wait
        // would run out. Comparing with it also lets one test call run() several times on the same
        // delegate.
        const int before = refresh->stops.load();
        if (!Ctl::instance().executeOperation(kind, window, sources, item(path(QStringLiteral("src"))),
                                              item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true,
                                              nullptr, nullptr, option))
            return false;
        // The first new stop ends the wait. That fits a call that makes one operation; a
        // background copy split into several needs a wait for the full count. False means either a
        // refused start or a wait that ran out.
        return mivtest::waitUntil([&] { return refresh->stops.load() > before; });
    }

    std::shared_ptr<RecordingRefresh> refresh = std::make_shared<RecordingRefresh>();
    QStringList notices;
    std::vector<plat::Error> errors;
    Ctl::Notifier m_previousNotifier;
};

TEST_F(OperationsControllerTest, AWindowlessCopyRunsRefreshesNotifiesAndLeavesTheRegistry)
{
    makeFolder(path(QStringLiteral("src/tree/deep")));
    write(path(QStringLiteral("src/tree/deep/a.txt")), "alpha");
    const auto single = file(QStringLiteral("src/b.txt"), "beta");
    ASSERT_TRUE(run(Ctl::Copy, {item(path(QStringLiteral("src/tree"))), single}));
    EXPECT_EQ(read(path(QStringLiteral("dst/tree/deep/a.txt"))), QByteArray("alpha"));
    EXPECT_EQ(read(path(QStringLiteral("dst/b.txt"))), QByteArray("beta"));
    // Two sources given together without a window make one operation, hence one start, one stop
    // and one refresh. The item refreshes number 2, one for each source, and not one for every
    // entry inside the tree.
    EXPECT_EQ(refresh->starts.load(), 1);
    EXPECT_EQ(refresh->stops.load(), 1);
    EXPECT_EQ(refresh->refreshes.load(), 1);
    EXPECT_EQ(refresh->itemRefreshes.load(), 2);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Copy files finished")});
    EXPECT_TRUE(Ctl::instance().registeredOperations().isEmpty());
}

// The user is told that a folder cannot go into itself, not that an I/O
// error happened; nothing is made and nothing leaves.
TEST_F(OperationsControllerTest, AFolderCopiedOrMovedIntoItselfIsRefusedSayingSo)
{
    makeFolder(path(QStringLiteral("src/tree/inner")));
    write(path(QStringLiteral("src/tree/a.txt")), "a");
    const struct
    {
        qint32 kind;
        const char* said;
    } cases[] = {{Ctl::Copy, "cannot be copied into itself"}, {Ctl::Move, "cannot be moved into itself"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        errors.clear();
        const int before = refresh->stops.load();
        ASSERT_TRUE(Ctl::instance().executeOperation(
            c.kind, nullptr, {item(path(QStringLiteral("src/tree")))}, item(path(QStringLiteral("src"))),
            item(path(QStringLiteral("src/tree/inner"))), QString(), refresh, nullptr, true, nullptr, nullptr));
        // The stop and the error may arrive in either order, so the wait covers both before the
        // error list is read.
        ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() > before && !errors.empty(); }));
        ASSERT_EQ(errors.size(), 1u);
        const QString text = errors.front().localizedDescription();
        EXPECT_TRUE(text.contains(QLatin1String(c.said))) << text.toStdString();
        // The folder is named, whole or by its last component.
        EXPECT_TRUE(text.contains(QStringLiteral("tree\u201D"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("I/O error"))) << text.toStdString();
        // The destination is src/tree/inner, so a copy or move that had begun would have made the
        // folder "tree" in there.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/tree/inner/tree"))));
        EXPECT_EQ(read(path(QStringLiteral("src/tree/a.txt"))), QByteArray("a"));
    }
}

// Checks how window, kind, background flag and confirm flag decide whether a dialog comes first
// and which option the record carries. The recorder receives an Execution for each call, and the
// checks read the decision from it.
TEST_F(OperationsControllerTest, WhoAsksFirstFollowsTheDecisionTable)
{
    QWidget window;
    const auto source = file(QStringLiteral("src/a"), "a");
    struct Case
    {
        bool window;
        qint32 kind;
        bool background;
        bool confirm;
        bool dialog;
        qint64 option;
    };
    // Without a window there is no dialog and the option is Overwrite, whatever the settings. With
    // one, trash and compress open the dialog even with confirm off, while copy and move open it
    // only with confirm on and background off: row 6 does, rows 5 and 7 do not and get Ask. Where
    // the dialog comes, the option stays unset, as the user has yet to choose.
    const Case cases[] = {
        {false, Ctl::Copy, true, true, false, Ctl::Overwrite},
        {false, Ctl::MoveToTrash, false, true, false, Ctl::Overwrite},
        {true, Ctl::MoveToTrash, false, false, true, MivFileOperationData::kOptionNotSet},
        {true, Ctl::Compress, true, false, true, MivFileOperationData::kOptionNotSet},
        {true, Ctl::Copy, true, true, false, Ctl::Ask},
        {true, Ctl::Move, false, true, true, MivFileOperationData::kOptionNotSet},
        {true, Ctl::Copy, false, false, false, Ctl::Ask},
    };
    std::vector<Ctl::Execution> seen;
    const auto previous = Ctl::setRecorder([&](const Ctl::Execution& execution) { seen.push_back(execution); });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " kind " << c.kind << " background "
                                        << c.background << " confirm " << c.confirm);
        MivContext::context()->setDoInBackground(c.background);
        MivContext::context()->setConfirmCopy(c.confirm);
        seen.clear();
        ASSERT_TRUE(Ctl::instance().executeOperation(c.kind, c.window ? &window : nullptr, {source}, nullptr,
                                                     item(path(QStringLiteral("dst"))), QString(), refresh, nullptr,
                                                     true, nullptr, nullptr));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front().confirm, c.dialog);
        EXPECT_EQ(seen.front().record->option(), c.option);
        // Progress display follows the window alone, not the background or confirm flag.
        EXPECT_EQ(seen.front().record->showProgress(), c.window);
    }
    // The recorder writes into a local vector, so the previous one is put back before that vector
    // goes.
    Ctl::setRecorder(previous);
}

TEST_F(OperationsControllerTest, TrashWithAWindowGoesThroughTheDialogAndAsksAboutNothingUnasked)
{
    // The user confirms the dialog as it comes: option 1, and the trash
    // takes the file.
    QWidget window;
    const auto doomed = file(QStringLiteral("src/doomed.txt"), "x");
    // The click is queued before run() because run() returns only when the operation has ended,
    // and that needs the click. The timer fires once events are processed. If no dialog is found
    // under the window nothing is pressed, and run() fails when its wait ends.
    QTimer::singleShot(0, &window, [&window] {
        if (auto* dialog = window.findChild<MivCopyFilesWindowController*>())
            dialog->okButton()->click();
    });
    ASSERT_TRUE(run(Ctl::MoveToTrash, {doomed}, &window));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/doomed.txt"))));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Move To Trash finished")});
}

TEST_F(OperationsControllerTest, TakenNamesAreSettledByTheOption)
{
    HeldAnswerer answerer;
    struct Case
    {
        const char* name;
        qint64 option;
        // True dates the source an hour ahead of now, false an hour back; the destination is
        // written just before, so its own time is about now.
        bool destinationOlder;
        QByteArray expected;
        bool renamed;
    };
    // The ages are set against the expected result where age must not count: "overwrite" replaces
    // a newer destination, and "skip" keeps an older one. Only the two OverwriteOlder rows turn on
    // the age, and they differ in nothing else.
    const Case cases[] = {
        {"overwrite", Ctl::Overwrite, false, "new", false},
        {"older-replaced", Ctl::OverwriteOlder, true, "new", false},
        {"newer-kept", Ctl::OverwriteOlder, false, "old", false},
        {"skip", Ctl::Skip, true, "old", false},
        {"rename", Ctl::Rename, true, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".txt");
        const auto source = file(QStringLiteral("src/") + name, "new");
        write(path(QStringLiteral("dst/") + name), "old");
        // The source is an hour younger or older than the destination.
        const QDateTime sourceTime = QDateTime::currentDateTimeUtc().addSecs(c.destinationOlder ? 3600 : -3600);
        QFile touched(path(QStringLiteral("src/") + name));
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(sourceTime, QFileDevice::FileModificationTime));
        touched.close();
        ASSERT_TRUE(run(Ctl::Copy, {item(path(QStringLiteral("src/") + name))}, nullptr, c.option));
        EXPECT_EQ(read(path(QStringLiteral("dst/") + name)), c.expected);
        // The renamed copy gets "-cpy" before the extension, so the last row makes rename-cpy.txt
        // while rename.txt keeps "old". The other rows must not leave such a file.
        EXPECT_EQ(QFileInfo::exists(path(QStringLiteral("dst/") + QString::fromLatin1(c.name) + QStringLiteral("-cpy.txt"))),
                  c.renamed);
    }
    // Only option 1 asks.
    EXPECT_TRUE(answerer.asked().isEmpty());
    EXPECT_TRUE(errors.empty());
}

// Moving items into the folder they already lie in changes nothing, whatever
// the option (overwrite onto a source would otherwise turn into a renamed
// copy), and says so once for all of them; a copy there still makes its
// renamed copy.
TEST_F(OperationsControllerTest, AMoveIntoTheFolderItemsLieInChangesNothingAndSaysSoOnce)
{
    HeldAnswerer answerer;
    const auto a = file(QStringLiteral("src/a.txt"), "alpha");
    const auto b = file(QStringLiteral("src/b.txt"), "beta");
    const QStringList both{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    // Lists the folder anew at each call, hidden entries included, so a renamed copy or a leftover
    // temporary file would show up.
    const auto names = [&] { return QDir(path(QStringLiteral("src"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    // The empty optional stands for a call that names no option; it is traced as 0.
    for (const std::optional<qint64> option :
         {std::optional<qint64>(), std::optional<qint64>(Ctl::Overwrite), std::optional<qint64>(Ctl::Ask),
          std::optional<qint64>(Ctl::Rename), std::optional<qint64>(Ctl::OverwriteOlder)}) {
        SCOPED_TRACE(option ? int(*option) : 0);
        errors.clear();
        const int before = refresh->stops.load();
        // The same folder named with a trailing slash is still that folder.
        ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Move, nullptr, {a, b}, item(path(QStringLiteral("src"))),
                                                     item(path(QStringLiteral("src/"))), QString(), refresh, nullptr,
                                                     true, nullptr, nullptr, option));
        ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() > before; }));
        // Two items are moved but one error comes, and its text names the first of them, a.txt.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors.front().domain(), QLatin1String(MivFileOperationErrorDomain));
        EXPECT_EQ(errors.front().localizedDescription(),
                  QStringLiteral("\u201Ca.txt\u201D is already in \u201Csrc\u201D: moving it there changes nothing."));
        EXPECT_EQ(names(), both);
        EXPECT_EQ(read(path(QStringLiteral("src/a.txt"))), QByteArray("alpha"));
        EXPECT_EQ(read(path(QStringLiteral("src/b.txt"))), QByteArray("beta"));
    }
    EXPECT_TRUE(answerer.asked().isEmpty());

    // A copy there makes the copy it always made.
    errors.clear();
    const int before = refresh->stops.load();
    ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, nullptr, {a}, item(path(QStringLiteral("src"))),
                                                 item(path(QStringLiteral("src"))), QString(), refresh, nullptr, true,
                                                 nullptr, nullptr, Ctl::Overwrite));
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() > before; }));
    EXPECT_TRUE(errors.empty());
    // Source and destination are the same file here, so even with Overwrite the copy goes to
    // a-cpy.txt and a.txt stays as it was.
    EXPECT_EQ(read(path(QStringLiteral("src/a-cpy.txt"))), QByteArray("alpha"));
    EXPECT_EQ(read(path(QStringLiteral("src/a.txt"))), QByteArray("alpha"));
}

TEST_F(OperationsControllerTest, AWindowlessOperationAsksOnlyWithOptionOneAndNoAnswerCancels)
{
    HeldAnswerer answerer;
    const auto source = file(QStringLiteral("src/a.txt"), "new");
    write(path(QStringLiteral("dst/a.txt")), "old");

    // No answer: the step is cancelled, the existing file stays.
    answerer.answer(std::nullopt);
    // The answer was laid down beforehand, because run() blocks until the operation has ended. A
    // cancelled step still ends its operation, so the stop is counted and run() succeeds.
    ASSERT_TRUE(run(Ctl::Copy, {source}, nullptr, Ctl::Ask));
    EXPECT_EQ(answerer.asked().size(), 1);
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("old"));

    // Overwrite: the repeated step replaces it.
    answerer.answer(MivFileOperationProcessor::OverwriteAnswer{Ctl::Overwrite, false, false});
    ASSERT_TRUE(run(Ctl::Copy, {source}, nullptr, Ctl::Ask));
    // The list of questions grows over the answerer's life, so 2 means one question in each run.
    EXPECT_EQ(answerer.asked().size(), 2);
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("new"));
    EXPECT_TRUE(errors.empty());
}

// Follows three background copies through a queue with two places. Unanswered questions hold the
// running operations in place, which lets the test look at the queue while it stands still.
TEST_F(OperationsControllerTest, BackgroundCopiesSplitAndTheQueueRunsTwoAtATime)
{
    QWidget window;
    MivContext::context()->setDoInBackground(true);
    MivContext::context()->setQueueFileOperations(true);
    MivContext::context()->setMaxSimultaneousTransfers(2);
    HeldAnswerer answerer;
    QList<MivFileDataPtr> sources;
    for (const char* name : {"one", "two", "three"}) {
        sources << file(QStringLiteral("src/") + QLatin1String(name), "new");
        write(path(QStringLiteral("dst/") + QLatin1String(name)), "old");
    }
    std::vector<double> progress;
    const auto token = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(ksProgressChangedNotification), nullptr, [&](const plat::Notification& n) {
            progress.push_back(n.userInfo.value(QStringLiteral("progress")).toDouble());
        });

    // No option is passed. With a window and background on, a copy gets Ask without a dialog, so
    // each of the three taken names raises a question of its own.
    ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, &window, sources, item(path(QStringLiteral("src"))),
                                                 item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true,
                                                 nullptr, nullptr));
    // One operation per source; each asks about its taken name, and only
    // two run: the third waits in the queue until one of them ends.
    EXPECT_EQ(Ctl::instance().registeredOperations().size(), 3);
    ASSERT_TRUE(mivtest::waitUntil([&] { return answerer.asked().size() == 2; }));
    // This wait is meant to run out: for 200 ms no third question may appear. Together with the
    // two questions already asked and one queued operation, that accounts for all three.
    EXPECT_FALSE(mivtest::waitUntil([&] { return answerer.asked().size() > 2; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(Ctl::instance().queuedOperations().size(), 1);

    // One answer ends one operation and frees its place. The queued one then starts and asks,
    // which brings the total to 3 and leaves two questions open for answerAll.
    answerer.answer(MivFileOperationProcessor::OverwriteAnswer{Ctl::Overwrite, false, false});
    ASSERT_TRUE(mivtest::waitUntil([&] { return answerer.asked().size() == 3; }));
    answerer.answerAll(MivFileOperationProcessor::OverwriteAnswer{Ctl::Overwrite, false, false}, 2);
    // The copy was split, so each source brings its own stop, and the wait is for all three.
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 3; }));
    for (const char* name : {"one", "two", "three"})
        EXPECT_EQ(read(path(QStringLiteral("dst/") + QLatin1String(name))), QByteArray("new")) << name;
    EXPECT_EQ(refresh->starts.load(), 3);
    // All background operations ended: the aggregate is back at 0.
    ASSERT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 0.0);
    // The reported progress is a fraction, also while several operations count towards it, so no
    // report may leave the range from 0 to 1.
    for (const double p : progress) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
}

TEST_F(OperationsControllerTest, StartedPausedOperationsWaitUntilResumed)
{
    QWidget window;
    MivContext::context()->setDoInBackground(true);
    MivContext::context()->setQueueFileOperations(true);
    MivContext::context()->setStartPausedFileOperations(true);
    const QList<MivFileDataPtr> sources{file(QStringLiteral("src/p1"), "1"), file(QStringLiteral("src/p2"), "2")};
    ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, &window, sources, item(path(QStringLiteral("src"))),
                                                 item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true,
                                                 nullptr, nullptr));
    // Both operations must have reached the queue first; otherwise the missing file checked next
    // could simply mean that nothing had started yet.
    ASSERT_TRUE(mivtest::waitUntil([] { return Ctl::instance().queuedOperations().size() == 2; }));
    EXPECT_FALSE(mivtest::waitUntil([&] { return QFileInfo::exists(path(QStringLiteral("dst/p1"))); },
                                    std::chrono::milliseconds(200)));
    // The user resumes each one from the background list.
    std::vector<std::shared_ptr<MivFileOperationData>> records;
    // The queue gives only uuids, while the lookup takes a record. A probe record that carries
    // nothing but the uuid is enough to find the real one.
    for (const QString& uuid : Ctl::instance().queuedOperations()) {
        auto probe = MivFileOperationData::create({});
        probe->setUuid(uuid);
        const auto found = Ctl::instance().itemForOperation(probe);
        ASSERT_TRUE(found);
        records.push_back(found->operationData());
    }
    // Resumed in a second loop, once all records are collected, so that no lookup meets a queue
    // that resuming has already changed.
    for (const auto& record : records)
        record->resume();
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 2; }));
    EXPECT_EQ(read(path(QStringLiteral("dst/p1"))), QByteArray("1"));
    EXPECT_EQ(read(path(QStringLiteral("dst/p2"))), QByteArray("2"));
}

// A pack that fails at its start must take itself out of the registry and give back its place. The
// pack is started directly with createOperation and startAsyncOperation, which lets the test look
// at the record's uuid right after the call.
TEST_F(OperationsControllerTest, APackWhosePlugInMakesNoArchiveEndsWithAnErrorAndFreesItsPlace)
{
    const auto plugin = std::make_shared<mivtest::ArchivePluginDouble>();
    const auto source = file(QStringLiteral("src/a.txt"), "a");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto record = Ctl::instance().createOperation(Ctl::Compress, {source}, item(path(QStringLiteral("src"))),
                                                            item(path(QStringLiteral("dst"))), refresh, true);
        Ctl::instance().startAsyncOperation(record, Ctl::Ask, plugin, QStringLiteral("a.arc"), nullptr);
        // The uuid is looked up as soon as the start returns, with no wait, so the failed pack
        // must be gone by then. Its error may come later and is waited for below.
        EXPECT_FALSE(Ctl::instance().registeredOperations().contains(record->uuid()));
    }
    ASSERT_TRUE(mivtest::waitUntil([&] { return errors.size() == 3; }));
    for (const auto& error : errors) {
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
        EXPECT_TRUE(error.description().contains(QStringLiteral("a.arc"))) << error.description().toStdString();
    }
    // The failed packs hold no place: a queued background operation runs.
    QWidget window;
    MivContext::context()->setDoInBackground(true);
    MivContext::context()->setQueueFileOperations(true);
    // With a single place allowed, even one that a failed pack still held would keep this copy in
    // the queue and let run() time out.
    MivContext::context()->setMaxSimultaneousTransfers(1);
    ASSERT_TRUE(run(Ctl::Copy, {source}, &window));
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("a"));
    // Only the copy reported a start; the three packs were given the same delegate but never began
    // a busy state.
    EXPECT_EQ(refresh->starts.load(), 1);
}

TEST_F(OperationsControllerTest, ALinkIsMadeAtOnceForTheFirstSourceOnly)
{
    const QList<MivFileDataPtr> sources{file(QStringLiteral("src/l1"), "1"), file(QStringLiteral("src/l2"), "2"),
                                        file(QStringLiteral("src/l3"), "3")};
    ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::SymLink, nullptr, sources, item(path(QStringLiteral("src"))),
                                                 item(path(QStringLiteral("dst"))), QString(), refresh, nullptr, true,
                                                 nullptr, nullptr));
    // Done on the calling thread, before the call returns.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/l1"))).isSymLink());
    // The link holds the full path of the source, although the source and destination folders
    // share a parent.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("dst/l1"))).symLinkTarget(), path(QStringLiteral("src/l1")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/l2"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/l3"))));
    EXPECT_TRUE(Ctl::instance().registeredOperations().isEmpty());
    // No busy state was begun, so none is ended.
    EXPECT_EQ(refresh->starts.load(), 0);
    EXPECT_EQ(refresh->stops.load(), 0);

    // One source: the end-of-operation work runs.
    ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::SymLink, nullptr, {file(QStringLiteral("src/l4"), "4")},
                                                 item(path(QStringLiteral("src"))), item(path(QStringLiteral("dst"))),
                                                 QString(), refresh, nullptr, true, nullptr, nullptr));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/l4"))).isSymLink());
    // The count covers both calls, so 1 also shows that the call with three sources brought no
    // refresh.
    EXPECT_EQ(refresh->refreshes.load(), 1);
}

// The desktop's notification service: keeps the summaries it is sent.
class RecordingNotifications final : public QDBusVirtualObject
{
public:
    QStringList summaries;
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Only a Notify call with eight arguments is taken; for anything else the false return
        // tells Qt that the message was not handled here.
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        // The summary follows the application's name, the id to replace and the icon, hence index
        // 3.
        summaries << message.arguments().at(3).toString();
        // The reply carries the notification's id. The summary is added first, so the ids start at
        // 1 and are never 0.
        connection.send(message.createReply(QVariant::fromValue(quint32(summaries.size()))));
        return true;
    }
};

TEST_F(OperationsControllerTest, TheFinishedNoticeGoesToTheDesktopsNotificationServiceWhenABusAnswers)
{
    mivtest::PrivateSessionBus bus(QStringLiteral("notice-bus"));
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon could not be started (scripts/install-deps --with-tests installs it)";
    // Two named connections to the same private bus play the two sides: one owns the notification
    // service, the other is the one the notifier sends through. The user's own session bus is not
    // involved.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-notifications"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("mivo-test-notice-client"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(client.isConnected());
    RecordingNotifications notifications;
    // The object is registered before the service name is claimed, so whoever sees the name finds
    // the object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QLatin1String(MivDesktopNotifier::kPath), &notifications));
    ASSERT_TRUE(service.registerService(QLatin1String(MivDesktopNotifier::kService)));
    MivDesktopNotifier::setConnection(client);
    // Takes out the fixture's recording notifier, so that the notice goes the controller's default
    // way, to the desktop.
    Ctl::setNotifier(nullptr);

    ASSERT_TRUE(run(Ctl::Copy, {file(QStringLiteral("src/n.txt"), "n")}));
    // The notice travels over the bus and may arrive after the operation's stop, so it is waited
    // for separately.
    EXPECT_TRUE(mivtest::waitUntil([&] { return notifications.summaries.size() == 1; }));
    EXPECT_EQ(notifications.summaries, QStringList{QStringLiteral("Copy files finished")});

    // Without a bus the notice goes nowhere, and the operation ends as ever.
    MivDesktopNotifier::setConnection(QDBusConnection(QStringLiteral("mivo-test-no-bus")));
    EXPECT_FALSE(MivDesktopNotifier::notify(QStringLiteral("lost")));
    ASSERT_TRUE(run(Ctl::Copy, {file(QStringLiteral("src/m.txt"), "m")}));
    EXPECT_EQ(read(path(QStringLiteral("dst/m.txt"))), QByteArray("m"));

    // The notifier gives up the test connection before that connection is closed. The object is
    // unregistered while it still exists, since it is a local of this test, and closing by name
    // makes Qt forget both connections.
    MivDesktopNotifier::resetConnection();
    service.unregisterService(QLatin1String(MivDesktopNotifier::kService));
    service.unregisterObject(QLatin1String(MivDesktopNotifier::kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("mivo-test-notice-client"));
}

TEST_F(OperationsControllerTest, TheProposedNameIsTheOneSourceOrForAPackTheFolder)
{
    makeFolder(path(QStringLiteral("src/inner")));
    const MivFileDataPtr one = file(QStringLiteral("src/inner/one.txt"), "1");
    const MivFileDataPtr two = file(QStringLiteral("src/inner/two.txt"), "2");
    // As a panel lists them: in their folder.
    const MivFileDataPtr inner = item(path(QStringLiteral("src/inner")));
    one->setParent(inner);
    two->setParent(inner);
    struct Case
    {
        qint32 kind;
        QList<MivFileDataPtr> sources;
        QString destName;
        QString expected;
    };
    // One source gives its own name for a copy or a pack. Several give none for a copy; a pack
    // takes the name it was given, or else the folder of its sources, here "inner". Unpacking
    // proposes nothing, even for one source.
    const Case cases[] = {
        {Ctl::Copy, {one}, QString(), QStringLiteral("one.txt")},
        {Ctl::Copy, {one, two}, QString(), QString()},
        {Ctl::Compress, {one}, QString(), QStringLiteral("one.txt")},
        {Ctl::Compress, {one, two}, QStringLiteral("named"), QStringLiteral("named")},
        {Ctl::Compress, {one, two}, QString(), QStringLiteral("inner")},
        {Ctl::Decompress, {one}, QString(), QString()},
    };
    std::vector<Ctl::Execution> seen;
    const auto previous = Ctl::setRecorder([&](const Ctl::Execution& execution) { seen.push_back(execution); });
    for (const Case& c : cases) {
        seen.clear();
        // No source folder is passed, so the name "inner" can only come from the parent set on the
        // sources.
        ASSERT_TRUE(Ctl::instance().executeOperation(c.kind, nullptr, c.sources, nullptr,
                                                     item(path(QStringLiteral("dst"))), c.destName, refresh, nullptr,
                                                     true, nullptr, nullptr));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(Ctl::simpleSourceNameForOperation(seen.front().record), c.expected) << c.kind << " " << c.sources.size();
    }
    Ctl::setRecorder(previous);
    EXPECT_TRUE(Ctl::simpleSourceNameForOperation(nullptr).isNull());
}

TEST(OperationsControllerTimes, DurationRoundsTheRestToWholeSeconds)
{
    // Seconds are rounded before they are split, so the carry reaches the higher fields: 59.6
    // becomes 60 and shows 00:01:00, and 3599.6 becomes 01:00:00. 3725.4 is 3600 + 2 * 60 + 5,
    // shown as 01:02:05. Hours do not wrap at a day, and a negative or infinite value shows as
    // zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},       {0.4, "00:00:00"},      {0.5, "00:00:01"},      {59.6, "00:01:00"},
        {3599.6, "01:00:00"},  {3725.4, "01:02:05"},   {86400, "24:00:00"},    {-3, "00:00:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Ctl::duration(seconds), QLatin1String(text)) << seconds;
}

TEST(OperationsControllerTimes, SpeedAndRemainingTimeAreZeroWithoutElapsedTimeOrBytes)
{
    struct Case
    {
        quint64 value;
        quint64 total;
        double elapsed;
        quint64 speed;
        double remaining;
    };
    // Speed is value / elapsed and the remaining time is the rest / speed: 1000 bytes in 2 s make
    // 500 a second, and the other 3000 need 6 s. In the last row the elapsed time is above zero,
    // yet about 1.8e19 / 1e-300 exceeds the range of a double. The infinite quotient must give 0,
    // as it has no integer value.
    const Case cases[] = {
        {1000, 4000, 0.0, 0, 0},     // no time elapsed: no speed, no estimate
        {0, 4000, 2.0, 0, 0},        // nothing done yet
        {1000, 4000, 2.0, 500, 6.0}, // a quarter in 2 s: 6 s left
        {4000, 4000, 2.0, 2000, 0},  // done
        {std::numeric_limits<quint64>::max(), std::numeric_limits<quint64>::max(), 1e-300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.total << " in " << c.elapsed);
        EXPECT_EQ(Ctl::speed(c.value, c.elapsed), c.speed);
        EXPECT_DOUBLE_EQ(Ctl::remaining(c.value, c.total, c.elapsed), c.remaining);
    }
}

// Feeds progress reports to the controller by hand and checks what the item counts and what the
// view is shown. The record is registered and started but held paused, so no real step mixes its
// own reports into these.
TEST_F(OperationsControllerTest, ProgressReportsCapTheValueAndReachTheViewAtMostFourTimesASecond)
{
    auto& controller = Ctl::instance();
    const auto record = controller.createOperation(Ctl::Copy, {file(QStringLiteral("src/r"), "r")},
                                                   item(path(QStringLiteral("src"))), item(path(QStringLiteral("dst"))),
                                                   refresh, true);
    const auto view = std::make_shared<RecordingView>();
    record->setViewContext(view);
    record->setShowProgress(false);
    // Held in the queue: the record has its start date but runs no step.
    record->setPaused(true);
    record->start();
    // Time stands still: the speed is 0, not the integer of an infinity.
    Ctl::setClock([record] { return record->startDate(); });
    // The item holds the controller's running count for this record; the view only gets a
    // thinned-out picture of it.
    const auto item = controller.itemForOperation(record);
    ASSERT_TRUE(item);
    const QString inside = path(QStringLiteral("dst/sub/f"));

    // Stage 1 only redisplays.
    controller.didReceiveCurrentPath(inside, 10, 100, 0, MivFileOperationData::kStagePreparing, record);
    ASSERT_TRUE(mivtest::waitUntil([&] { return view->redisplays == 1; }));
    EXPECT_TRUE(view->progress.empty());

    // A zero-byte report shows texts but moves no counter.
    controller.didReceiveCurrentPath(inside, 0, 100, 0, MivFileOperationData::kStageRunning, record);
    ASSERT_TRUE(mivtest::waitUntil([&] { return view->progress.size() == 1; }));
    EXPECT_EQ(item->progressValue(), 0u);
    // The subject is the reported path relative to the destination folder: dst/sub/f is shown as
    // sub/f.
    EXPECT_EQ(view->subjects.back(), QStringLiteral("sub/f"));
    EXPECT_TRUE(view->times.back().startsWith(QStringLiteral("Time: 00:00:00 (ETA: 00:00:00) [0"))) << view->times.back().toStdString();

    // A burst of reports: the view gets the last, and the value never
    // passes the total.
    record->setTotal(90);
    // Each report adds its bytes to the count: 1 + 2 + ... + 50 is 1275, far beyond the total, and
    // the sum already passes 100 at the fourteenth report (105). The value must stop at 100, the
    // total the reports carry.
    for (quint64 done = 1; done <= 50; ++done)
        controller.didReceiveCurrentPath(inside, done, 100, 0, MivFileOperationData::kStageRunning, record);
    ASSERT_TRUE(mivtest::waitUntil([&] { return view->progress.back().first == 100; }));
    // One update was there before the burst, so the fifty reports may add two at the most. The
    // wait above makes sure that the last state is among them.
    EXPECT_LE(view->progress.size(), 3u);
    EXPECT_EQ(view->progress.back().second, 100u);
    EXPECT_EQ(item->progressValue(), 100u);

    // A path outside the destination leaves the subject as it was.
    const qsizetype subjects = view->subjects.size();
    controller.didReceiveCurrentPath(QStringLiteral("/elsewhere/x"), 1, 100, 0, MivFileOperationData::kStageComplete,
                                     record);
    ASSERT_TRUE(mivtest::waitUntil([&] { return view->progress.size() >= 2 && view->times.size() >= 3; }));
    EXPECT_EQ(view->subjects.size(), subjects);
    // The record was never resumed, so it would stay registered and fail the check in TearDown.
    // Cancelling and closing it ends it without a step having run.
    record->cancel();
    record->close();
}

} // namespace
