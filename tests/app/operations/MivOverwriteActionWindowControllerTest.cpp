#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivFileDataManager.h"
#include "OperationTestSupport.h"
#include "app/operations/MivFileOperationData.h"
#include "app/operations/MivOverwriteActionWindowController.h"
#include "app/shell/MivApplication.h"
#include "support/WaitUntil.h"
#include "support/widgets/OverwriteResponder.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Dialog = MivOverwriteActionWindowController;

// Records, when the record runs its step again, the option and merge flag
// the step runs with.
class ApplyDelegate : public optest::StepDelegate
{
public:
    struct Run
    {
        qint64 option;
        bool merge;
    };
    std::vector<Run> runs;

    void executeCurrentFileAction() override
    {
        const auto owner = record.lock();
        runs.push_back({owner->option(), owner->mergeFolders()});
    }
};

class OverwriteDialogTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        makeFolder(path(QStringLiteral("a")));
        makeFolder(path(QStringLiteral("b")));
        newRecord();
    }

    // A copy under option 1 that has not asked yet.
    void newRecord()
    {
        m_delegate = std::make_shared<ApplyDelegate>();
        m_record = MivFileOperationData::create(m_delegate);
        m_delegate->record = m_record;
        m_record->setOperation(MivFileOperationData::kCopy);
        m_record->setShowProgress(false);
        m_record->setOption(MivFileOperationData::kOptionAsk);
    }

    // A conflict of the record: the source and the existing destination.
    void conflict(const MivFileDataPtr& source, const MivFileDataPtr& destination)
    {
        m_record->setSource({source});
        m_record->setCurrentSourceIndex(0);
        m_record->setOverwriteDestCtx(destination);
    }

    std::shared_ptr<ApplyDelegate> m_delegate;
    std::shared_ptr<MivFileOperationData> m_record;
    QWidget m_owner;
};

// Merging needs two folders; overwriting an item with itself, or every
// later item of one folder with its own, is not offered. The same dialog
// offers them again for the next conflict.
TEST_F(OverwriteDialogTest, TheButtonsFollowTheConflict)
{
    write(path(QStringLiteral("a/x.txt")), "a");
    write(path(QStringLiteral("a/y.txt")), "a");
    write(path(QStringLiteral("b/x.txt")), "b");
    makeFolder(path(QStringLiteral("a/F")));
    makeFolder(path(QStringLiteral("b/F")));
    struct Case
    {
        const char* name;
        QString source;
        QString destination;
        bool merge;
        bool overwrite;
        bool overwriteAll;
    };
    const Case cases[] = {
        {"two files", QStringLiteral("a/x.txt"), QStringLiteral("b/x.txt"), false, true, true},
        {"the same item", QStringLiteral("a/x.txt"), QStringLiteral("a/x.txt"), false, false, false},
        {"same parent", QStringLiteral("a/x.txt"), QStringLiteral("a/y.txt"), false, true, false},
        {"two folders", QStringLiteral("a/F"), QStringLiteral("b/F"), true, true, true},
        {"file onto folder", QStringLiteral("a/x.txt"), QStringLiteral("b/F"), false, true, true},
        {"two files again", QStringLiteral("a/y.txt"), QStringLiteral("b/x.txt"), false, true, true},
    };
    Dialog dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conflict(item(path(c.source)), item(path(c.destination)));
        bool called = false;
        dialog.showAlertSheetForWindow(&m_owner, m_record, path(c.destination), true,
                                       [&](auto&&...) { called = true; });
        ASSERT_TRUE(dialog.isAsking());
        // Every question starts as "skip this one".
        EXPECT_EQ(dialog.status(), Dialog::kStatusSkip);
        EXPECT_FALSE(dialog.forAll());
        EXPECT_FALSE(dialog.merge());
        EXPECT_EQ(dialog.mergeButton()->isEnabled(), c.merge);
        EXPECT_EQ(dialog.mergeAllButton()->isEnabled(), c.merge);
        EXPECT_EQ(dialog.overwriteButton()->isEnabled(), c.overwrite);
        EXPECT_EQ(dialog.overwriteAllButton()->isEnabled(), c.overwriteAll);
        EXPECT_EQ(dialog.srcNameLabel()->text(), path(c.source));
        EXPECT_EQ(dialog.destNameLabel()->text(), path(c.destination));
        EXPECT_EQ(dialog.window()->windowModality(), Qt::WindowModal);
        // Folders show no size.
        EXPECT_EQ(dialog.srcSizeLabel()->text().isEmpty(), c.source.endsWith(QLatin1Char('F')));
        // A handled answer for all, so the next show must reset it.
        dialog.doOverwriteAll();
        EXPECT_TRUE(called);
        EXPECT_FALSE(dialog.isAsking());
    }
}

// Without a recorded destination the path is the one the source would get,
// with neither date nor merging.
TEST_F(OverwriteDialogTest, WithoutARecordedDestinationThePathComesFromTheSource)
{
    makeFolder(path(QStringLiteral("a/F")));
    m_record->setDest(item(path(QStringLiteral("b"))));
    conflict(item(path(QStringLiteral("a/F"))), nullptr);
    Dialog dialog;
    dialog.showAlertSheetForWindow(&m_owner, m_record, path(QStringLiteral("b/F")), false, [](auto&&...) {});
    EXPECT_EQ(dialog.destNameLabel()->text(), m_record->destPathBySourceComponent());
    EXPECT_TRUE(dialog.destModLabel()->text().isEmpty());
    EXPECT_EQ(dialog.destSizeLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(dialog.mergeButton()->isEnabled());
    dialog.doSkip();
}

// Without a handler the dialog applies the answer itself: for this conflict
// the option goes back to "ask" right after the step was started again, for
// all it stays; skip marks the source done and tells the operation's owner.
TEST_F(OverwriteDialogTest, AnAnswerWithoutAHandlerIsAppliedForOneOrForAll)
{
    write(path(QStringLiteral("a/x.txt")), "a");
    write(path(QStringLiteral("b/x.txt")), "b");
    makeFolder(path(QStringLiteral("a/F")));
    makeFolder(path(QStringLiteral("b/F")));
    struct Case
    {
        const char* name;
        void (Dialog::*action)();
        bool folders;
        std::optional<ApplyDelegate::Run> run;
        qint64 optionAfter;
        bool mergeAfter;
        int completed;
    };
    using R = ApplyDelegate::Run;
    const Case cases[] = {
        {"overwrite", &Dialog::doOverWrite, false, R{2, false}, 1, false, 0},
        {"overwrite all", &Dialog::doOverwriteAll, false, R{2, false}, 2, false, 0},
        {"rename", &Dialog::doRename, false, R{5, false}, 1, false, 0},
        {"rename all", &Dialog::doRenameAll, false, R{5, false}, 5, false, 0},
        {"merge", &Dialog::doMerge, true, R{1, true}, 1, false, 0},
        {"merge all", &Dialog::doMergeAll, true, R{1, true}, 1, true, 0},
        {"skip", &Dialog::doSkip, false, std::nullopt, 1, false, 1},
        {"skip all", &Dialog::doSkipAll, false, std::nullopt, 4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newRecord();
        const QString name = c.folders ? QStringLiteral("F") : QStringLiteral("x.txt");
        conflict(item(path(QStringLiteral("a/") + name)), item(path(QStringLiteral("b/") + name)));
        Dialog dialog;
        dialog.showAlertSheetForWindow(&m_owner, m_record, path(QStringLiteral("b/") + name), true, nullptr);
        (dialog.*c.action)();
        ASSERT_EQ(m_delegate->runs.size(), c.run ? 1u : 0u);
        if (c.run) {
            EXPECT_EQ(m_delegate->runs[0].option, c.run->option);
            EXPECT_EQ(m_delegate->runs[0].merge, c.run->merge);
        }
        EXPECT_EQ(m_record->option(), c.optionAfter);
        EXPECT_EQ(m_record->mergeFolders(), c.mergeAfter);
        EXPECT_EQ(m_delegate->completed.load(), c.completed);
        EXPECT_FALSE(m_record->finished());
    }
}

// Cancel (the button or Escape) cancels the operation and never calls the
// handler.
// Cancel, the window's reject and the Escape key pressed in the dialog (as
// in the program's other questions) all cancel.
TEST_F(OverwriteDialogTest, CancelCancelsTheOperationWithoutAnswering)
{
    write(path(QStringLiteral("a/x.txt")), "a");
    write(path(QStringLiteral("b/x.txt")), "b");
    enum class Way { CancelButton, Reject, EscapeKey };
    for (const Way way : {Way::CancelButton, Way::Reject, Way::EscapeKey}) {
        SCOPED_TRACE(int(way));
        newRecord();
        conflict(item(path(QStringLiteral("a/x.txt"))), item(path(QStringLiteral("b/x.txt"))));
        // The key goes where the user's keyboard is: the question shows
        // over the active window and takes the keyboard.
        if (way == Way::EscapeKey) {
            m_owner.show();
            QApplication::setActiveWindow(&m_owner);
        }
        const auto hide = qScopeGuard([&] { m_owner.hide(); });
        Dialog dialog;
        bool called = false;
        dialog.showAlertSheetForWindow(&m_owner, m_record, path(QStringLiteral("b/x.txt")), true,
                                       [&](auto&&...) { called = true; });
        switch (way) {
        case Way::CancelButton:
            dialog.doCancel();
            break;
        case Way::Reject:
            dialog.window()->reject();
            break;
        case Way::EscapeKey:
            ASSERT_TRUE(mivtest::waitUntil([&] {
                return QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog.window();
            }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        }
        ASSERT_TRUE(mivtest::waitUntil([&] { return !dialog.isAsking(); }));
        EXPECT_FALSE(called);
        EXPECT_FALSE(dialog.isAsking());
        EXPECT_TRUE(m_record->finished());
        EXPECT_TRUE(m_delegate->runs.empty());
    }
}

// A worker asks on the main window when the operation has no window of its
// own and waits for the answer; an answer given before the worker began to
// wait still releases it. Without any window nothing is asked and nothing
// waits.
TEST_F(OverwriteDialogTest, AWorkerWaitsForTheAnswerOnTheMainWindow)
{
    write(path(QStringLiteral("a/x.txt")), "a");
    write(path(QStringLiteral("b/x.txt")), "b");
    conflict(item(path(QStringLiteral("a/x.txt"))), item(path(QStringLiteral("b/x.txt"))));
    {
        QWidget* previous = MivApplication::mainWindow();
        MivApplication::setMainWindow(nullptr);
        std::atomic<bool> done{false};
        std::optional<Dialog::Answer> answer = Dialog::Answer{};
        std::thread worker([&] {
            answer = Dialog::askAndWait(m_record, path(QStringLiteral("b/x.txt")));
            done = true;
        });
        // The worker's hand-off to this thread runs while it waits here.
        const bool returned = mivtest::waitUntil([&] { return done.load(); });
        worker.join();
        MivApplication::setMainWindow(previous);
        ASSERT_TRUE(returned);
        EXPECT_FALSE(answer.has_value());
        EXPECT_FALSE(m_record->finished());
    }

    mivtest::OverwriteResponder responder;
    const struct
    {
        const char* button;
        qint64 status;
        bool forAll;
    } answers[] = {{"overwriteButton", 2, false}, {"renameAllButton", 5, true}, {"skipButton", 4, false}};
    // Many questions, each answered on the turn right after it was shown:
    // some answers come before their worker waits.
    for (int round = 0; round < 10; ++round) {
        for (const auto& expected : answers) {
            SCOPED_TRACE(expected.button);
            responder.answer(QString::fromLatin1(expected.button));
            std::atomic<bool> done{false};
            std::optional<Dialog::Answer> answer;
            std::thread worker([&] {
                answer = Dialog::askAndWait(m_record, path(QStringLiteral("b/x.txt")));
                done = true;
            });
            const bool answered = mivtest::waitUntil([&] { return done.load(); });
            if (!answered)
                responder.answer(std::nullopt);
            worker.join();
            ASSERT_TRUE(answered);
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->status, expected.status);
            EXPECT_EQ(answer->forAll, expected.forAll);
        }
    }
    EXPECT_EQ(responder.asked().size(), 30);
    EXPECT_EQ(responder.asked().front(), path(QStringLiteral("b/x.txt")));
    // The dialogs made for single questions went with them.
    ASSERT_TRUE(mivtest::waitUntil([&] { return responder.mainWindow()->findChildren<Dialog*>().isEmpty(); }));
    EXPECT_FALSE(m_record->finished());
}

// A cancelled question and a dialog that goes while a worker waits both
// release the worker without an answer.
TEST_F(OverwriteDialogTest, AWorkerIsReleasedWithoutAnAnswerByCancelOrWhenTheDialogGoes)
{
    write(path(QStringLiteral("a/x.txt")), "a");
    write(path(QStringLiteral("b/x.txt")), "b");
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        newRecord();
        conflict(item(path(QStringLiteral("a/x.txt"))), item(path(QStringLiteral("b/x.txt"))));
        mivtest::OverwriteResponder responder;
        std::atomic<bool> done{false};
        std::optional<Dialog::Answer> answer = Dialog::Answer{};
        std::thread worker([&] {
            answer = Dialog::askAndWait(m_record, path(QStringLiteral("b/x.txt")));
            done = true;
        });
        ASSERT_TRUE(mivtest::waitUntil([&] { return responder.waiting() == 1; }));
        if (destroy)
            qDeleteAll(responder.mainWindow()->findChildren<Dialog*>());
        else
            responder.answer(std::nullopt);
        const bool released = mivtest::waitUntil([&] { return done.load(); });
        if (!released)
            qDeleteAll(responder.mainWindow()->findChildren<Dialog*>());
        worker.join();
        ASSERT_TRUE(released);
        EXPECT_FALSE(answer.has_value());
        // Cancel cancels the operation; a dialog that merely went does not.
        EXPECT_EQ(m_record->finished(), !destroy);
    }
}

} // namespace
