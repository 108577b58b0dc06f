#include "app/operations/MivProgressWindowController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOperationItem.h"
#include "app/operations/MivOperationsController.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "support/ManualTimerSource.h"
#include "support/WaitUntil.h"
#include "support/widgets/OverwriteResponder.h"

#include "OperationTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Ctl = MivOperationsController;
using Sheet = MivProgressWindowController;

constexpr quint64 kGiB = quint64(1) << 30;

// What a view that takes over from the sheet was handed, in order.
class RecordingRow : public IMivOperationViewContext
{
public:
    QStringList calls;
    quint64 value = 0;
    quint64 total = 0;
    bool intermediate = false;
    QString subject;
    QString time;
    QString size;

    void setSubjectString(const QString& text) override
    {
        calls << QStringLiteral("subject");
        subject = text;
    }
    void closeView() override { calls << QStringLiteral("close"); }
    void updateProgress(quint64 v, quint64 t) override
    {
        calls << QStringLiteral("progress");
        value = v;
        total = t;
    }
    void updateProgressIntermediate(bool flag) override
    {
        calls << QStringLiteral("intermediate");
        intermediate = flag;
    }
    void updateProgressTime(const QString& t, const QString& s) override
    {
        calls << QStringLiteral("time");
        time = t;
        size = s;
    }
};

// A copy record of one real file with a recording operation item: it
// starts, counts its size and reaches its first step, which the recording
// item never runs, so it stays under way until the sheet ends it.
class ProgressSheetTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        write(path(QStringLiteral("a.txt")), "alpha");
        makeRecord();
    }
    // A new record and its sheet, for each case of a table.
    void makeRecord()
    {
        optest::RecordWithDelegate fresh;
        delegate = fresh.delegate;
        record = fresh.record;
        record->setOperation(MivFileOperationData::kCopy);
        record->setSource({item(path(QStringLiteral("a.txt")))});
        record->setShowProgress(true);
        // A cancel reaches the item as a walk that is finished; note
        // whether the record was closed by then. The size count may hand
        // over after the test let go of the record: it is held weakly.
        const std::weak_ptr<MivFileOperationData> weakRecord = record;
        const optest::RecordingDelegate* counts = delegate.get();
        delegate->onProcess = [this, weakRecord, counts] {
            const auto walked = weakRecord.lock();
            if (walked && walked->finished() && !finishedBeforeClose)
                finishedBeforeClose = counts->finishedCount() == 0;
        };
        finishedBeforeClose.reset();
        sheet = Sheet::initWithOperation(record);
    }
    void TearDown() override
    {
        // The sheet goes on a later turn of the GUI thread, before the
        // timers it may have scheduled.
        QPointer<QObject> alive(sheet.get());
        sheet.reset();
        record.reset();
        EXPECT_TRUE(mivtest::waitUntil([&] { return alive.isNull(); }));
        LocalFolderTest::TearDown();
    }

    void openAndStart()
    {
        sheet->openView();
        timers.advance(2ms);
        ASSERT_TRUE(record->started());
    }

    mivtest::ManualTimerSource timers;
    std::shared_ptr<optest::RecordingDelegate> delegate;
    std::shared_ptr<MivFileOperationData> record;
    std::shared_ptr<Sheet> sheet;
    std::optional<bool> finishedBeforeClose;
};

TEST_F(ProgressSheetTest, OpensWithTheCalculatingLineAndStartsTheRecordOnItsFirstTurn)
{
    sheet->openView();
    // Open and waiting for the operation, which has not started yet.
    QWidget* window = sheet->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(MivModalWindowController::modalWindow(), window);
    EXPECT_EQ(sheet->subjectText()->text(), QStringLiteral("Calculating selected files total size …"));
    EXPECT_TRUE(sheet->isIndeterminate());
    EXPECT_EQ(sheet->progressBar()->maximum(), 0);
    EXPECT_FALSE(record->started());
    EXPECT_EQ(sheet->overwriteAlertWindow(), window);

    timers.advance(2ms);
    EXPECT_TRUE(record->started());
    // The record's preparing walk reaches its first step meanwhile; the
    // subject stays until a text comes.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !delegate->processed().empty(); }));
    EXPECT_EQ(sheet->subjectText()->text(), QStringLiteral("Calculating selected files total size …"));

    // Each call replaces the lines it has a text for; a null text leaves
    // its line, an empty one clears it.
    struct Step
    {
        const char* name;
        std::function<void()> call;
        QString subject, time, size;
    };
    const QString calculating = QStringLiteral("Calculating selected files total size …");
    const Step steps[] = {
        {"null subject", [&] { sheet->setSubjectString(QString()); }, calculating, QString(), QString()},
        {"subject", [&] { sheet->setSubjectString(QStringLiteral("dir/a.txt")); }, "dir/a.txt", "", ""},
        {"size only", [&] { sheet->updateProgressTime(QString(), QStringLiteral("1 / 5")); }, "dir/a.txt", "",
         "1 / 5"},
        {"time only", [&] { sheet->updateProgressTime(QStringLiteral("Time: 00:00:01"), QString()); }, "dir/a.txt",
         "Time: 00:00:01", "1 / 5"},
        {"both null", [&] { sheet->updateProgressTime(QString(), QString()); }, "dir/a.txt", "Time: 00:00:01",
         "1 / 5"},
        {"pause", [&] { sheet->pause(); }, "dir/a.txt", "Time: 00:00:01", "1 / 5"},
        {"empty subject", [&] { sheet->setSubjectString(QStringLiteral("")); }, "", "Time: 00:00:01", "1 / 5"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.call();
        EXPECT_EQ(sheet->subjectText()->text(), step.subject);
        EXPECT_EQ(sheet->timeProgressText()->text(), step.time);
        EXPECT_EQ(sheet->sizeProgressText()->text(), step.size);
    }

    // Return ends nothing: only the operation's end or the user's cancel does.
    sheet->window()->accept();
    mivtest::waitUntil([] { return false; }, 20ms);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->finishedCount(), 0);

    sheet->closeView();
    ASSERT_TRUE(mivtest::waitUntil([&] { return delegate->finishedCount() == 1; }));
}

TEST_F(ProgressSheetTest, CancelCancelsThenClosesTheRecordWhereTheNormalEndOnlyClosesIt)
{
    struct Case
    {
        const char* how;
        std::function<void(Sheet&)> end;
        bool cancelled;
        // Ended while the record still counts its size.
        bool preparing = false;
    };
    const Case cases[] = {
        {"the operation ended", [](Sheet& s) { s.closeView(); }, false},
        {"Cancel", [](Sheet& s) { s.cancelButton()->click(); }, true},
        {"Cancel while preparing", [](Sheet& s) { s.cancelButton()->click(); }, true, true},
        {"Escape", [](Sheet& s) { s.window()->reject(); }, true},
        {"window closed", [](Sheet& s) { s.window()->close(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        makeRecord();
        openAndStart();
        if (!c.preparing) {
            ASSERT_TRUE(mivtest::waitUntil([&] { return !delegate->processed().empty(); }));
        }

        c.end(*sheet);
        ASSERT_TRUE(mivtest::waitUntil([&] { return delegate->finishedCount() == 1; }));
        EXPECT_EQ(record->finished(), c.cancelled);
        if (c.cancelled) {
            // Cancelled first, closed after.
            EXPECT_EQ(finishedBeforeClose, std::optional<bool>(true));
        }
        ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->window()->isVisible(); }));
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        EXPECT_EQ(sheet->overwriteAlertWindow(), nullptr);

        // The operation item tells its view more than once at the end: the
        // record is closed once.
        sheet->closeView();
        mivtest::waitUntil([] { return false; }, 20ms);
        EXPECT_EQ(delegate->finishedCount(), 1);
    }
}

TEST_F(ProgressSheetTest, TheBackgroundHandsTheBarAndLinesToTheRowAndTheRecordKeepsRunning)
{
    struct Case
    {
        const char* name;
        std::function<void(Sheet&)> progress;
        quint64 value, total;
        bool intermediate;
        QString subject, time, size;
    };
    const Case cases[] = {
        {"preparing", [](Sheet&) {}, 0, 0, true, QStringLiteral("Calculating selected files total size …"), "", ""},
        {"running",
         [](Sheet& s) {
             s.updateProgress(3 * kGiB + 7, 10 * kGiB);
             s.setSubjectString(QStringLiteral("big/part.bin"));
             s.updateProgressTime(QStringLiteral("Time: 00:00:09 (ETA: 00:00:21) [333 MB/s]"),
                                  QStringLiteral("3.22 GB / 10.74 GB"));
         },
         3 * kGiB + 7, 10 * kGiB, false, "big/part.bin", "Time: 00:00:09 (ETA: 00:00:21) [333 MB/s]",
         "3.22 GB / 10.74 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRecord();
        record->setViewContext(sheet);
        openAndStart();
        c.progress(*sheet);

        // What the operations controller does when it hears of the move.
        const auto row = std::make_shared<RecordingRow>();
        int moved = 0;
        const auto token =
            plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksOperationMovedToBackgroundNotification),
                                                        record.get(), [&](const plat::Notification&) {
                                                            ++moved;
                                                            const auto shown =
                                                                std::dynamic_pointer_cast<Sheet>(record->viewContext());
                                                            ASSERT_TRUE(shown);
                                                            record->setViewContext(row);
                                                            shown->updateView(row);
                                                            shown->orderOut();
                                                        });
        sheet->backgroundButton()->click();
        ASSERT_TRUE(mivtest::waitUntil([&] { return moved == 1; }));

        EXPECT_EQ(row->calls, (QStringList{"progress", "intermediate", "subject", "time"}));
        EXPECT_EQ(row->value, c.value);
        EXPECT_EQ(row->total, c.total);
        EXPECT_EQ(row->intermediate, c.intermediate);
        EXPECT_EQ(row->subject, c.subject);
        EXPECT_EQ(row->time, c.time);
        EXPECT_EQ(row->size, c.size);
        // The operation goes on, with its row; the sheet is out of the way.
        EXPECT_EQ(delegate->finishedCount(), 0);
        EXPECT_FALSE(record->finished());
        EXPECT_FALSE(sheet->window()->isVisible());
        EXPECT_FALSE(sheet->backgroundButton()->isEnabled());
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        record->close();
    }
}

// Background pressed in the turn the operation ends, in either order: the
// sheet closes the record, and no row is asked for, since nothing would
// ever close a row given to a finished operation.
TEST_F(ProgressSheetTest, BackgroundAtTheEndClosesTheRecordAndMakesNoRow)
{
    for (const bool backgroundFirst : {true, false}) {
        SCOPED_TRACE(backgroundFirst ? "background, then the end" : "the end, then background");
        makeRecord();
        record->setViewContext(sheet);
        openAndStart();
        int moved = 0;
        const auto token =
            plat::NotificationBus::defaultBus().observe(QString::fromLatin1(ksOperationMovedToBackgroundNotification),
                                                        record.get(), [&](const plat::Notification&) { ++moved; });
        if (backgroundFirst) {
            sheet->backgroundButton()->click();
            sheet->closeView();
        } else {
            sheet->closeView();
            sheet->backgroundButton()->click();
        }
        ASSERT_TRUE(mivtest::waitUntil([&] { return delegate->finishedCount() == 1; }));
        mivtest::waitUntil([] { return false; }, 20ms);
        EXPECT_EQ(moved, 0);
        EXPECT_EQ(delegate->finishedCount(), 1);
        EXPECT_FALSE(record->finished());
        ASSERT_TRUE(mivtest::waitUntil([&] { return !sheet->window()->isVisible(); }));
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        record->setViewContext(nullptr);
    }
}

TEST_F(ProgressSheetTest, TotalsBeyondTheIntRangeKeepTheBarsShare)
{
    openAndStart();
    const quint64 kMax = std::numeric_limits<quint64>::max();
    struct Case
    {
        quint64 value, total;
    };
    const Case cases[] = {
        {0, 0},
        {50, 100},
        {quint64(std::numeric_limits<int>::max()) - 1, quint64(std::numeric_limits<int>::max())},
        {3 * kGiB, 4 * kGiB + 1},
        {1, 5 * 1024 * kGiB},
        {4096 * kGiB, 5 * 1024 * kGiB},
        {kMax / 2, kMax},
        {kMax, kMax},
        // Reports never pass the total; a bar that did would overflow.
        {7 * kGiB, 6 * kGiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.total);
        sheet->updateProgress(c.value, c.total);
        const QProgressBar* bar = sheet->progressBar();
        EXPECT_FALSE(sheet->isIndeterminate());
        // Determinate: a maximum of 0 is the widget's busy look.
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_GE(bar->value(), 0);
        EXPECT_LE(bar->value(), bar->maximum());
        const double expected = c.total ? double(std::min(c.value, c.total)) / double(c.total) : 0.0;
        EXPECT_NEAR(double(bar->value()) / double(bar->maximum()), expected, 1e-6);
        // The unscaled bytes are what a row takes over.
        EXPECT_EQ(sheet->progressValue(), c.value);
        EXPECT_EQ(sheet->progressMaximum(), c.total);
    }
    sheet->updateProgressIntermediate(true);
    EXPECT_EQ(sheet->progressBar()->maximum(), 0);
    sheet->updateProgressIntermediate(false);
    EXPECT_NEAR(double(sheet->progressBar()->value()) / sheet->progressBar()->maximum(), 1.0, 1e-6);
    sheet->closeView();
    ASSERT_TRUE(mivtest::waitUntil([&] { return delegate->finishedCount() == 1; }));
}

TEST_F(ProgressSheetTest, TheRecordMayLetGoOfItsSheetOnAnyThreadAndTheSheetGoesOnTheGuiThread)
{
    openAndStart();
    QPointer<QObject> alive(sheet.get());
    QThread* destroyedOn = nullptr;
    QObject::connect(sheet.get(), &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    record->setViewContext(sheet);
    sheet.reset();
    // A record dropped on a worker (the controller's registry lets go of
    // it wherever the operation ends).
    std::thread([&] { record->setViewContext(nullptr); }).join();
    ASSERT_TRUE(mivtest::waitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(destroyedOn, qApp->thread());
    EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
}

// The main window's part, as the engine sees it.
class RecordingRefresh : public IMivFileOperationRefreshDelegate
{
public:
    std::atomic<int> stops{0};

    void notifyStart(QObject*) override {}
    void notifyStop(QObject*) override { ++stops; }
    void refreshDataAfterOperation(const std::shared_ptr<MivFileOperationData>&) override {}
    void refreshDataAfterOperationItem(const std::shared_ptr<MivFileOperationData>&) override {}
};

// Foreground copies through the operations controller, with their sheet.
class ProgressSheetCopyTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivContext::resetForTesting();
        MivContext::context()->setConfirmCopy(false);
        MivContext::context()->setDoInBackground(false);
        m_previousNotifier = Ctl::setNotifier([](const QString&) {});
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { errors.push_back(error); });
        makeFolder(path(QStringLiteral("src")));
        makeFolder(path(QStringLiteral("dst")));
        window.show();
    }
    void TearDown() override
    {
        EXPECT_TRUE(mivtest::waitUntil([] { return Ctl::instance().registeredOperations().isEmpty(); }));
        EXPECT_EQ(MivModalWindowController::modalWindow(), nullptr);
        MivErrorPresenter::setPresentationHandler(nullptr);
        Ctl::setNotifier(m_previousNotifier);
        MivContext::resetForTesting();
        LocalFolderTest::TearDown();
    }

    void copy(const QList<MivFileDataPtr>& sources)
    {
        ASSERT_TRUE(Ctl::instance().executeOperation(Ctl::Copy, &window, sources, item(path(QStringLiteral("src"))),
                                                     item(path(QStringLiteral("dst"))), QString(), refresh, nullptr,
                                                     true, nullptr, nullptr));
    }
    // The sheet of the one registered operation.
    static std::shared_ptr<Sheet> runningSheet()
    {
        const QStringList uuids = Ctl::instance().registeredOperations();
        if (uuids.size() != 1)
            return nullptr;
        const auto probe = MivFileOperationData::create({});
        probe->setUuid(uuids.front());
        const auto found = Ctl::instance().itemForOperation(probe);
        return found ? std::dynamic_pointer_cast<Sheet>(found->operationData()->viewContext()) : nullptr;
    }
    static QWidget* visibleWindowNamed(const QString& name)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible())
                return widget;
        return nullptr;
    }
    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QWidget window;
    std::shared_ptr<RecordingRefresh> refresh = std::make_shared<RecordingRefresh>();
    std::vector<plat::Error> errors;
    Ctl::Notifier m_previousNotifier;
};

TEST_F(ProgressSheetCopyTest, ATakenNameAsksInASheetOnTheProgressWindow)
{
    mivtest::OverwriteResponder responder;
    write(path(QStringLiteral("src/a.txt")), "new");
    write(path(QStringLiteral("dst/a.txt")), "old");
    copy({item(path(QStringLiteral("src/a.txt")))});

    const auto sheet = runningSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->window()->isVisible());
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.waiting() == 1; }));
    QWidget* question = visibleWindowNamed(QStringLiteral("MivOverwriteActionWindowController"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(question->windowHandle());
    EXPECT_EQ(question->windowHandle()->transientParent(), sheet->window()->windowHandle());

    responder.answer(QStringLiteral("overwriteButton"));
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 1; }));
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("new"));
    EXPECT_FALSE(sheet->window()->isVisible());
    EXPECT_TRUE(errors.empty());
}

// Escape pressed where the keyboard is once the question shows is its
// Cancel, as in the program's other questions: the question closes, the
// copy ends and the existing file stays.
TEST_F(ProgressSheetCopyTest, EscapeInTheQuestionOfATakenNameCancelsTheCopy)
{
    mivtest::OverwriteResponder responder;
    write(path(QStringLiteral("src/a.txt")), "new");
    write(path(QStringLiteral("dst/a.txt")), "old");
    QApplication::setActiveWindow(&window);
    copy({item(path(QStringLiteral("src/a.txt")))});

    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.waiting() == 1; }));
    QWidget* question = visibleWindowNamed(QStringLiteral("MivOverwriteActionWindowController"));
    ASSERT_TRUE(question);
    ASSERT_TRUE(mivtest::waitUntil(
        [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == question; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 1; }));
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(read(path(QStringLiteral("dst/a.txt"))), QByteArray("old"));
}

// A file of size bytes, every block written (a sparse one would copy at
// once).
void writeLargeFile(const QString& path, qint64 size)
{
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    QByteArray block(1 << 20, 'x');
    for (qint64 done = 0; done < size; done += block.size()) {
        block[0] = char(done >> 20);
        ASSERT_EQ(::write(fd, block.constData(), size_t(block.size())), block.size());
    }
    ::close(fd);
}

TEST_F(ProgressSheetCopyTest, CancelStopsACopyAndLeavesNoPartialTree)
{
    // A folder is copied as a hidden temporary tree that is renamed into
    // place when whole: cancelled while that tree grows, the target must
    // end up without it.
    constexpr int kFiles = 8;
    constexpr qint64 kSize = qint64(32) << 20;
    makeFolder(path(QStringLiteral("src/tree")));
    for (int n = 0; n < kFiles; ++n)
        writeLargeFile(path(QStringLiteral("src/tree/%1.bin").arg(n)), kSize);
    const auto targetEntries = [&] {
        return QDir(path(QStringLiteral("dst")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    copy({item(path(QStringLiteral("src/tree")))});
    const auto sheet = runningSheet();
    ASSERT_TRUE(sheet);
    // Cancelled as soon as the copy writes (or once it ended, should it be
    // quicker than this loop).
    ASSERT_TRUE(mivtest::waitUntil([&] { return !targetEntries().isEmpty() || refresh->stops.load() == 1; }, 60s));
    sheet->cancelButton()->click();
    ASSERT_TRUE(mivtest::waitUntil([&] { return refresh->stops.load() == 1; }));
    EXPECT_FALSE(sheet->window()->isVisible());

    // The engine's worker may still be tidying up after the cancel: what
    // stays at the target is nothing, or the whole tree.
    const auto whole = [&] {
        for (int n = 0; n < kFiles; ++n)
            if (QFileInfo(path(QStringLiteral("dst/tree/%1.bin").arg(n))).size() != kSize)
                return false;
        return true;
    };
    EXPECT_TRUE(mivtest::waitUntil(
        [&] {
            const QStringList entries = targetEntries();
            return entries.isEmpty() || (entries == QStringList{"tree"} && whole());
        },
        60s))
        << targetEntries().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(errors.empty());
}

} // namespace
