/*
 * Drives the quick view controller in a real window and checks its two displays: the panel that
 * takes the place of one splitter side, and the separate preview window. The controller reaches
 * its surroundings through callbacks that read fixture fields, so a test steers it by setting
 * opposite, selected or marked before the call that needs them. Previews are prepared off the
 * test's thread, so tests wait for the controller's signals before looking at widgets. The delay
 * for a moving highlight runs on a manual clock that tests advance themselves. The provider of
 * local files belongs to the controller class, not to an instance, so each test's setup installs
 * it and the teardown takes it back.
 */
#include "app/quickview/MivQuickViewController.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivUpFolderData.h"
#include "app/operations/MivLocalCopies.h"
#include "app/quickview/MivFilePreview.h"
#include "app/quickview/MivPreviewWindow.h"
#include "support/ManualTimerSource.h"
#include "support/MemoryFolder.h"
#include "support/NamedPipe.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Holds a window with two labels as the file sides and a list as the active view, plus the
// controller under test.
class QuickViewTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        auto* layout = new QVBoxLayout(&window);
        split = new QSplitter(Qt::Horizontal, &window);
        left = new QLabel(QStringLiteral("left"), split);
        right = new QLabel(QStringLiteral("right"), split);
        // The order of adding fixes the indexes the tests rely on: left is widget 0 and right is
        // widget 1.
        split->addWidget(left);
        split->addWidget(right);
        layout->addWidget(split);
        view = new QListWidget(&window);
        view->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        // The test of the arrow keys counts on row 0 as the start: one Down must lead to row 1.
        view->setCurrentRow(0);
        layout->addWidget(view);
        window.resize(900, 600);
        // Shown before the sizes are set, so that the splitter has a real width to divide; the
        // visibility checks need a shown window too.
        window.show();
        split->setSizes({300, 600});

        // Stands in for copying: it hands back the same file and counts the request, so copies
        // tells how many items got as far as being prepared.
        MivQuickViewController::setLocalFileProvider([this](const MivFileDataPtr& file) {
            ++copies;
            return file;
        });
        MivQuickViewController::Host host;
        host.filesSplit = split;
        host.window = &window;
        // The callbacks capture the fixture and read its fields when called, so a later assignment
        // to opposite, selected or marked takes effect without building a new controller.
        host.oppositeSideView = [this] { return opposite; };
        host.selectedFile = [this] { return selected; };
        host.selectedContext = [this] { return marked; };
        host.activeView = [this] { return view; };
        controller = std::make_unique<MivQuickViewController>(std::move(host));
    }
    void TearDown() override
    {
        // The controller goes first, while the widgets and fields its callbacks use still exist.
        // The provider captures the fixture as well and would outlast this test if it were not
        // cleared.
        controller.reset();
        MivQuickViewController::setLocalFileProvider({});
        LocalFolderTest::TearDown();
    }
    MivFileDataPtr image(const QString& name, int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        write(path(name), bytes);
        return item(path(name));
    }
    // The content repeats the name, so the text on display shows which file was previewed.
    MivFileDataPtr text(const QString& name)
    {
        write(path(name), "text of " + name.toUtf8());
        return item(path(name));
    }
    // The up row wraps the item of a real folder, made here for the purpose.
    MivFileDataPtr upRow()
    {
        makeFolder(path(QStringLiteral("parent")));
        return MivFileData::makeItem<MivUpFolderData>(item(path(QStringLiteral("parent"))));
    }

    // The window owns the splitter, labels and list as Qt children, so the raw pointers below are
    // never deleted by hand.
    QWidget window;
    QSplitter* split = nullptr;
    QLabel* left = nullptr;
    QLabel* right = nullptr;
    QListWidget* view = nullptr;
    // The side the panel is to cover. It stays null in tests that open just the preview window.
    QWidget* opposite = nullptr;
    MivFileDataPtr selected;
    QList<MivFileDataPtr> marked;
    // Atomic because the provider raises it on the preview's thread while the test reads it.
    std::atomic<int> copies{0};
    mivtest::ManualTimerSource timers;
    std::unique_ptr<MivQuickViewController> controller;
};

TEST_F(QuickViewTest, ItReplacesTheOtherSideAndGivesItBack)
{
    // The right side is active: the quick view covers the left one.
    opposite = left;
    selected = image(QStringLiteral("shown.png"), 64, 48);
    // The spy exists before the panel is shown, so the first update cannot be missed.
    QSignalSpy updated(controller.get(), &MivQuickViewController::quickViewUpdated);
    const QList<int> before = split->sizes();
    controller->showQuickViewPanel();
    ASSERT_TRUE(controller->isQuickViewShown());
    MivFilePreview* panel = controller->quickViewPanel();
    // The panel takes the covered side's index and that side leaves the splitter, so the count
    // stays 2 and the right side does not move.
    EXPECT_EQ(split->widget(0), panel);
    EXPECT_EQ(split->widget(1), right);
    EXPECT_EQ(split->count(), 2);
    EXPECT_TRUE(left->isHidden());
    EXPECT_EQ(left->window(), &window) << "the side stays in the window";
    // A covered side is answered with the panel, an uncovered one with itself.
    EXPECT_EQ(controller->standInFor(left), panel);
    EXPECT_EQ(controller->standInFor(right), right);
    EXPECT_EQ(split->sizes(), before);

    // The highlighted item is previewed at once, without the delay.
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; }));
    EXPECT_EQ(panel->currentPage(), QStringLiteral("picture"));
    EXPECT_EQ(panel->resolutionInfo()->text(), QStringLiteral("64px x 48px"));
    EXPECT_FALSE(panel->isBusy());

    // Shown a second time, the side comes back with the quick view's frame.
    split->setSizes({400, 500});
    // Read back instead of compared with 400 and 500, because the splitter fits requested sizes to
    // the width it has.
    const QList<int> moved = split->sizes();
    controller->showQuickViewPanel();
    EXPECT_FALSE(controller->isQuickViewShown());
    EXPECT_EQ(split->widget(0), left);
    EXPECT_FALSE(left->isHidden());
    EXPECT_EQ(split->sizes(), moved);
    EXPECT_EQ(controller->standInFor(left), left);
    // Closing has to take the panel out of the splitter too; merely hidden, it would still count
    // as one of its widgets.
    EXPECT_NE(panel->parentWidget(), split);

    // With the left side active it covers the right one.
    opposite = right;
    controller->showQuickViewPanel();
    EXPECT_EQ(split->widget(1), controller->quickViewPanel());
    controller->showQuickViewPanel();
    EXPECT_EQ(split->widget(1), right);
}

TEST_F(QuickViewTest, ABurstOfHighlightsPreviewsOnlyWhereItRests)
{
    opposite = left;
    controller->showQuickViewPanel();
    QSignalSpy updated(controller.get(), &MivQuickViewController::quickViewUpdated);
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; })) << "the empty first highlight";
    // No file is selected here, yet showing the panel reports one update. That update is waited
    // for and cleared, so the counts below belong to the burst alone.
    updated.clear();
    copies = 0;

    QList<MivFileDataPtr> rows;
    for (int i = 0; i < 10; ++i)
        rows << text(QStringLiteral("row%1.txt").arg(i));
    for (const MivFileDataPtr& row : rows) {
        controller->updateQuickView(row);
        // Each step must stay shorter than kUpdateDelay, or a row in the middle would count as
        // rested and be copied.
        timers.advance(100ms);
    }
    EXPECT_EQ(copies.load(), 0) << "no row rested for the delay";
    // The last row has already waited 100 ms, so a full delay on top is certain to let its preview
    // start.
    timers.advance(MivQuickViewController::kUpdateDelay);
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; }));
    EXPECT_EQ(updated.first().at(0).value<MivFileDataPtr>(), rows.last());
    EXPECT_EQ(controller->qvdata(), rows.last());
    // A single copy shows that rows 0 to 8 were skipped altogether, not prepared and then thrown
    // away.
    EXPECT_EQ(copies.load(), 1);
    EXPECT_EQ(controller->quickViewPanel()->textView()->toPlainText(), QStringLiteral("text of row9.txt"));
}

TEST_F(QuickViewTest, TheUpRowClearsThePreview)
{
    opposite = left;
    selected = text(QStringLiteral("a.txt"));
    QSignalSpy updated(controller.get(), &MivQuickViewController::quickViewUpdated);
    controller->showQuickViewPanel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; }));
    EXPECT_EQ(controller->quickViewPanel()->currentPage(), QStringLiteral("text"));

    // The preview of a.txt has already asked for a copy, so the counter starts again for the up
    // row.
    copies = 0;
    controller->updateQuickView(upRow());
    timers.advance(MivQuickViewController::kUpdateDelay);
    // The spy was not cleared, so the second entry belongs to the up row: clearing the preview is
    // reported like any other update.
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 2; }));
    EXPECT_EQ(controller->quickViewPanel()->currentPage(), QStringLiteral("empty"));
    EXPECT_EQ(copies.load(), 0) << "the up row is never copied";
}

TEST_F(QuickViewTest, APreviewForAnItemTheHighlightLeftIsDropped)
{
    opposite = left;
    controller->showQuickViewPanel();
    QSignalSpy updated(controller.get(), &MivQuickViewController::quickViewUpdated);
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; }));
    updated.clear();

    // The copy of the first item takes until the test lets it go.
    const MivFileDataPtr slow = text(QStringLiteral("slow.txt"));
    const MivFileDataPtr fast = text(QStringLiteral("fast.txt"));
    // These flags pass between the test and the preview's thread: entered says the copy has begun,
    // release lets it finish.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    MivQuickViewController::setLocalFileProvider([&](const MivFileDataPtr& file) {
        if (file == slow) {
            entered = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        }
        return file;
    });
    // Asks for the preview directly, without the highlight delay, so this test never has to
    // advance the clock.
    controller->updateQuickViewPanel(slow);
    // The slow copy must be running before the next item is asked for. Otherwise it might be
    // dropped while still queued, and a result that comes back late would not be tested.
    ASSERT_TRUE(mivtest::waitUntil([&] { return entered.load(); }));
    controller->updateQuickViewPanel(fast);
    release = true;
    ASSERT_TRUE(mivtest::waitUntil([&] { return updated.size() == 1; }));
    EXPECT_EQ(updated.first().at(0).value<MivFileDataPtr>(), fast);
    // Both results have come back by now: the queue runs them in order.
    QTest::qWait(20);
    // Still one update: the slow item's result came back but was neither shown nor reported.
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(controller->quickViewPanel()->textView()->toPlainText(), QStringLiteral("text of fast.txt"));
}

TEST_F(QuickViewTest, ThePreviewWindowListsTheSelectedItemsButTheUpRow)
{
    struct Case
    {
        const char* what;
        QList<MivFileDataPtr> marks;
        // The number of items expected in the window's list, without the up row: marks of up row,
        // a and b give 2.
        int listed;
    };
    const MivFileDataPtr a = text(QStringLiteral("a.txt"));
    const MivFileDataPtr b = image(QStringLiteral("b.png"), 8, 8);
    const MivFileDataPtr c = text(QStringLiteral("c.txt"));
    const Case cases[] = {
        {"three items", {a, b, c}, 3},
        {"two items and the up row", {upRow(), a, b}, 2},
        {"nothing selected", {}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        marked = test.marks;
        // A new spy for each case, so that waiting for one reload cannot be satisfied by an
        // earlier case.
        QSignalSpy reloaded(controller.get(), &MivQuickViewController::previewArrayReloaded);
        controller->quickPreview();
        ASSERT_TRUE(controller->previewWindow()->isVisible());
        ASSERT_TRUE(mivtest::waitUntil([&] { return reloaded.size() == 1; }));
        // An open window has a list even when nothing is selected, and then its size is 0. After
        // closing there is no list at all, which is a different answer.
        ASSERT_TRUE(controller->previewArray());
        EXPECT_EQ(controller->previewArray()->size(), test.listed);
        // Escape reaches the window's close while it is open, and only then.
        EXPECT_TRUE(controller->closeQuickViewPanel());
        EXPECT_FALSE(controller->previewWindow()->isVisible());
        EXPECT_FALSE(controller->previewArray());
        // The first call closed the window and answered true. With nothing left to close the
        // answer is false, so the caller can tell that the key was not used.
        EXPECT_FALSE(controller->closeQuickViewPanel());
    }
}

// A remote file is previewed from a local copy in a temporary folder of its
// own; at quit (the window's shutdown runs MivLocalCopies::removeAll) the
// copy and its folder go, as edited copies do. A local file is previewed
// as itself and stays.
TEST_F(QuickViewTest, ARemoteFilesPreviewCopyGoesAtQuit)
{
    // With the fixture's provider removed, the controller falls back to its own way of getting a
    // local file, which makes real copies.
    MivQuickViewController::setLocalFileProvider({});
    const auto server = mivtest::MemoryFolder::create();
    const MivFileDataPtr remote = server->add(QStringLiteral("remote.txt"), "remote text");
    const MivFileDataPtr here = text(QStringLiteral("here.txt"));
    marked = {remote, here};
    QSignalSpy reloaded(controller.get(), &MivQuickViewController::previewArrayReloaded);
    controller->quickPreview();
    ASSERT_TRUE(mivtest::waitUntil([&] { return reloaded.size() == 1; }));
    ASSERT_TRUE(controller->previewArray());
    // The list keeps the order of the selection, so index 0 is the remote file and index 1 the
    // local one.
    ASSERT_EQ(controller->previewArray()->size(), 2);
    const QString copy = controller->previewArray()->at(0)->realPath();
    EXPECT_NE(copy, remote->realPath());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("remote text"));
    file.close();
    EXPECT_EQ(controller->previewArray()->at(1)->realPath(), path(QStringLiteral("here.txt")));
    EXPECT_TRUE(controller->closeQuickViewPanel());

    // Taken from the path before removal, so that the folder can be checked once the copy is gone.
    const QString folder = QFileInfo(copy).absolutePath();
    // Closing the window does not remove the copy; it stays registered until removeAll runs.
    EXPECT_TRUE(MivLocalCopies::copies().contains(copy));
    MivLocalCopies::removeAll();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("here.txt"))));
}

TEST_F(QuickViewTest, ThePreviewWindowStepsThroughItsItemsAndItsArrowsMoveThePanel)
{
    const MivFileDataPtr a = text(QStringLiteral("a.txt"));
    const MivFileDataPtr b = text(QStringLiteral("b.txt"));
    marked = {a, b};
    // previewShown fires per item displayed, while previewArrayReloaded tells of a new list;
    // stepping with the arrows needs the first.
    QSignalSpy shown(controller.get(), &MivQuickViewController::previewShown);
    controller->quickPreview();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown.size() == 1; }));
    MivPreviewWindow* previewWindow = controller->previewWindow();
    EXPECT_EQ(previewWindow->preview()->textView()->toPlainText(), QStringLiteral("text of a.txt"));
    QTest::keyClick(previewWindow, Qt::Key_Right);
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.last().at(0).value<MivFileDataPtr>(), b);
    QTest::keyClick(previewWindow, Qt::Key_Right);
    // Right on the last of two items leaves the index at 1 and does not wrap around to 0.
    EXPECT_EQ(controller->currentPreviewIndex(), 1) << "the last item stays";

    // Down in the window moves the panel's highlight, which the window follows.
    QTest::keyClick(previewWindow, Qt::Key_Down);
    // The key goes to the view that the activeView callback returns, and its row moves from 0 to
    // 1.
    EXPECT_EQ(view->currentRow(), 1);
    QSignalSpy reloaded(controller.get(), &MivQuickViewController::previewArrayReloaded);
    const MivFileDataPtr c = text(QStringLiteral("c.txt"));
    // The list widget is not connected to the controller, so the test reports the new highlight
    // itself. The window's list becomes that one item, although marked still holds a and b.
    controller->updateQuickView(c);
    ASSERT_TRUE(mivtest::waitUntil([&] { return reloaded.size() == 1; }));
    EXPECT_EQ(*controller->previewArray(), QList<MivFileDataPtr>{c});
    EXPECT_FALSE(timers.pending()) << "the quick view panel is not shown: nothing to delay";

    // Space closes it; the quick view command opens and closes it.
    QTest::keyClick(previewWindow, Qt::Key_Space);
    EXPECT_FALSE(previewWindow->isVisible());
    // quickPreview works as a toggle: this call opens the closed window and the next one closes
    // it.
    controller->quickPreview();
    EXPECT_TRUE(previewWindow->isVisible());
    controller->quickPreview();
    EXPECT_FALSE(previewWindow->isVisible());

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // A plain letter is not one of the preview's keys, so the handler answers false.
    EXPECT_FALSE(MivQuickViewController::handleQLPanelEvent(view, &other));
}

// A named pipe among the previewed items says what it is, unread; the
// preview's queue never waits on it, so the next item shows.
TEST_F(QuickViewTest, ANamedPipeIsPreviewedUnreadAndThePreviewGoesOn)
{
    mivtest::NamedPipe pipe(path(QStringLiteral("pipe.txt")));
    ASSERT_TRUE(pipe.isValid());
    const MivFileDataPtr fifo = item(pipe.path());
    const MivFileDataPtr a = text(QStringLiteral("a.txt"));
    // The pipe comes first on purpose: if preparing it blocked, the text file behind it would
    // never be shown.
    marked = {fifo, a};
    QSignalSpy shown(controller.get(), &MivQuickViewController::previewShown);
    controller->quickPreview();
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown.size() == 1; }));
    MivFilePreview* preview = controller->previewWindow()->preview();
    EXPECT_EQ(preview->currentPage(), QStringLiteral("info"));
    EXPECT_TRUE(preview->infoDetails()->text().contains(QStringLiteral("named pipe")))
        << preview->infoDetails()->text().toStdString();
    // Moving on to the second item proves that the queue is still running after the pipe.
    QTest::keyClick(controller->previewWindow(), Qt::Key_Right);
    ASSERT_TRUE(mivtest::waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(preview->textView()->toPlainText(), QStringLiteral("text of a.txt"));
    // Rules out that the preview got past the pipe just because a timer had released it.
    EXPECT_FALSE(pipe.releasedByTimer());
}

} // namespace
