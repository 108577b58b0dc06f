/*
 * Drives a file panel in its thumbnail view over real files in a folder called "top", and checks
 * what the grid and the panel each report afterwards. A test usually writes its files first, then
 * lists the folder and switches to thumbnails, because the rows come from that listing. Input goes
 * in as key presses, clicks or direct calls, and the results are read from the panel's focus and
 * marks, the pixels drawn, the loader's counters or the disk. Painting, opening and renaming
 * finish on later turns of the event loop or on other threads, so such checks poll with waitUntil.
 * Files opened on the panel's queues are recorded in a list guarded by a lock.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/files-table/MivEditTextField.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/settings/IMivSavedTab.h"
#include "app/tabs/MivFileTabViewItem.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "app/thumbnails/MivThumbnailLoader.h"
#include "app/window/MivFilesPanelForwarding.h"

#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <mutex>

using namespace mivtest;

namespace {

// Compares channel by channel and ignores alpha. With the default tolerance, a blue of 255 matches
// 215 but not 214, so scaling and blending may shift a colour a little.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A panel over "top" shown as thumbnails, with the keyboard focus.
class MivThumbnailViewTest : public PanelTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the folder and the panel exist
        // for as long as this class uses them.
        PanelTest::SetUp();
        makeFolder("top");
        // Openings run on the panel's queues.
        MivFilesViewController::setFileOpener([this](const MivFileDataPtr& file) {
            // The opener can run on another thread while the test reads the list through opened().
            std::lock_guard lock(m_openedLock);
            m_opened.append(file->name());
            return true;
        });
    }
    void TearDown() override
    {
        // An editor still open is dropped before the panel goes. The checks cover a test that
        // ended before the panel or its grid existed.
        if (m_panel && m_panel->imageBrowser())
            m_panel->imageBrowser()->abortEditing();
        // Openings still under way call the recorder, which writes to this fixture, so they must
        // finish before it is removed.
        EXPECT_TRUE(waitForOpenings());
        // The opener is static and holds this fixture's address. Left in place, it would be called
        // with a dangling pointer in a later test.
        MivFilesViewController::setFileOpener({});
        PanelTest::TearDown();
    }
    void savePicture(const QString& name, const QColor& color)
    {
        // One flat colour, stored without loss, so any point inside the scaled thumbnail can be
        // sampled. A failed save stops this helper but not the calling test, as ASSERT returns
        // from the current function alone.
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(color);
        ASSERT_TRUE(picture.save(path(name), "PNG"));
    }
    // Shows the panel's view with the thumbnails focused.
    MivImageBrowserView* showGrid(QSize size = QSize(460, 520))
    {
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(list(item(path("top"))));
        QWidget* view = m_panel->panelView();
        view->resize(size);
        view->show();
        view->activateWindow();
        // The view type is set before the grid is fetched, so the pointer is taken once the panel
        // has switched to thumbnails.
        m_panel->setViewType(MivFilesViewController::kViewTypeThumbnails);
        MivImageBrowserView* grid = m_panel->imageBrowser();
        grid->setFocus();
        // The window system grants the focus later. Tests that send keys or forward commands to
        // the focused view depend on this wait.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == grid; }));
        return grid;
    }
    // Every thumbnail the viewport draws has arrived.
    bool picturesIn(MivImageBrowserView* grid)
    {
        // Drawing asks for what is missing; the pictures arrive on later turns.
        return waitUntil([&] {
            // The grab paints at once and thereby queues the requests. Asking idle() first could
            // succeed before anything had been requested.
            grid->viewport()->grab();
            return grid->loader()->idle();
        });
    }

    QStringList opened() const
    {
        // Returns a copy made under the lock, so the caller can compare it while further openings
        // arrive.
        std::lock_guard lock(m_openedLock);
        return m_opened;
    }

    // Mutable because opened() is const and still has to lock it.
    mutable std::mutex m_openedLock;
    QStringList m_opened;
};

TEST_F(MivThumbnailViewTest, MovesAreClampedAndPagesGoByRowsTimesColumns)
{
    // Makes f00 to f39, padded to two digits. With the ".." row that gives 41 rows, so the last
    // index is 40.
    for (int i = 0; i < 40; ++i)
        makeFile(QStringLiteral("top/f%1").arg(i, 2, 10, QLatin1Char('0')));
    MivImageBrowserView* grid = showGrid();
    ASSERT_TRUE(grid);
    const int last = m_panel->arrayController()->rowCount() - 1;
    ASSERT_EQ(last, 40);
    const int page = grid->pageSize();
    // More than one column and more than one row make a page of at least four items, so Page Up
    // from row 2 and Page Down from the row before the last must both be clamped.
    ASSERT_GT(grid->columnCount(), 1);
    ASSERT_GT(grid->visibleRowCount(), 1);
    ASSERT_EQ(page, grid->columnCount() * grid->visibleRowCount());
    // Page Up is tried from row 2 * page, which has to exist.
    ASSERT_LT(page * 2, last) << "the folder must be more than two pages";

    struct Case
    {
        const char* name;
        int from;
        std::function<void()> act;
        int expected;
    };
    // The actions capture the locals by reference and run in the loop below, while those are still
    // alive.
    const Case cases[] = {
        {"-1 on the first item stays", 0, [&] { grid->gotoRowByOffset(-1); }, 0},
        {"+1 on the last item stays", last, [&] { grid->gotoRowByOffset(1); }, last},
        {"an index past the end is the last", 3, [&] { grid->gotoElement(last + 10); }, last},
        {"a negative index is the first", 3, [&] { grid->gotoElement(-4); }, 0},
        {"Page Down moves one page", 1, [&] { QTest::keyClick(grid, Qt::Key_PageDown); }, 1 + page},
        {"Page Down near the end stops at the last", last - 1, [&] { QTest::keyClick(grid, Qt::Key_PageDown); }, last},
        {"Page Up moves one page back", 2 * page, [&] { QTest::keyClick(grid, Qt::Key_PageUp); }, page},
        {"Page Up near the top stops at the first", 2, [&] { QTest::keyClick(grid, Qt::Key_PageUp); }, 0},
        {"End goes to the last", 5, [&] { QTest::keyClick(grid, Qt::Key_End); }, last},
        {"Home goes to the first", 5, [&] { QTest::keyClick(grid, Qt::Key_Home); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own starting row, so none depends on where the one before it ended.
        focusRow(c.from);
        c.act();
        // The focus is held in two places, the panel and the grid's current index, and a move has
        // to update both.
        EXPECT_EQ(m_panel->selectionIndex(), c.expected);
        EXPECT_EQ(grid->currentIndex().row(), c.expected) << "the grid shows the model's focus";
    }
    // Shift+Page Down marks the range it passed, as in the list.
    m_panel->clearSelection();
    // Starts just below the ".." row. With a page of 9 the focus lands on row 10 and rows 1 to 10
    // are marked.
    focusRow(1);
    QTest::keyClick(grid, Qt::Key_PageDown, Qt::ShiftModifier);
    EXPECT_EQ(m_panel->selectionIndex(), 1 + page);
    // Both ends of the range count, hence page + 1 names.
    EXPECT_TRUE(waitUntil([&] { return markedNames().size() == page + 1; })) << markedNames().join(',').toStdString();
}

TEST_F(MivThumbnailViewTest, PicturesTheParentRowAndTheMarkFrame)
{
    savePicture("top/pic.png", Qt::blue);
    savePicture("top/other.png", Qt::blue);
    makeFile("top/notes.txt", 5);
    MivImageBrowserView* grid = showGrid();
    ASSERT_TRUE(grid);
    // Puts the focus on a file whose pixels are not sampled, so its highlight cannot disturb the
    // colours compared below.
    focus("notes.txt");
    m_panel->addToSelection(row("pic.png"));
    m_panel->redisplay();
    ASSERT_TRUE(picturesIn(grid));
    // Grid coordinates are used directly as image pixels, which holds at a device pixel ratio of
    // 1.
    const QImage shot = grid->viewport()->grab().toImage();
    // The bottom right corner lies past the four items, so it shows the bare background.
    const QColor background = shot.pixelColor(shot.width() - 2, shot.height() - 2);

    // The ".." row: no picture, only its name.
    ASSERT_TRUE(m_panel->files().first()->isUpFolderData());
    const QRect upImage = grid->imageFrameAtIndex(0);
    ASSERT_FALSE(upImage.isEmpty());
    // Sampling every fourth pixel is enough to find a picture or an icon, and the loops stop at
    // the first pixel that differs.
    bool plain = true;
    for (int y = upImage.top(); y <= upImage.bottom() && plain; y += 4)
        for (int x = upImage.left(); x <= upImage.right() && plain; x += 4)
            plain = shot.pixelColor(x, y) == background;
    EXPECT_TRUE(plain) << "the \"..\" row draws no picture";
    const QRect upTitle = grid->titleFrameAtIndex(0);
    // Searched pixel by pixel, because the thin strokes of the letters could fall between coarser
    // samples.
    bool text = false;
    for (int y = upTitle.top(); y <= upTitle.bottom() && !text; ++y)
        for (int x = upTitle.left(); x <= upTitle.right() && !text; ++x)
            text = shot.pixelColor(x, y) != background;
    EXPECT_TRUE(text) << "but its name";

    // A local image shows its own pixels; the marked one lies under a
    // translucent fill and a frame in the mark colour, the unmarked one has none.
    const QRect marked = grid->imageFrameAtIndex(rowOf("pic.png"));
    const QRect unmarked = grid->imageFrameAtIndex(rowOf("other.png"));
    const QColor mark = grid->markColor();
    // The mark colour at 30 percent over pure blue at 70 percent. For a mark of (200, 100, 0) this
    // gives (60, 30, 178).
    const QColor tinted(int(mark.red() * 0.3), int(mark.green() * 0.3), int(255 * 0.7 + mark.blue() * 0.3));
    EXPECT_TRUE(near(shot.pixelColor(unmarked.center()), Qt::blue));
    EXPECT_TRUE(near(shot.pixelColor(marked.center()), tinted))
        << shot.pixelColor(marked.center()).name().toStdString() << " vs " << tinted.name().toStdString();
    // Three pixels left of the picture at half its height, where the mark's frame runs.
    const QPoint frame(marked.left() - 3, marked.center().y());
    const QPoint noFrame(unmarked.left() - 3, unmarked.center().y());
    EXPECT_TRUE(near(shot.pixelColor(frame), grid->markColor(), 60))
        << shot.pixelColor(frame).name().toStdString() << " vs " << grid->markColor().name().toStdString();
    // Compared exactly, since nothing may be drawn beside an unmarked picture.
    EXPECT_EQ(shot.pixelColor(noFrame), background);

    // A changed file is pictured again.
    savePicture("top/pic.png", Qt::red);
    // The time is moved two minutes ahead so that it differs from the first save even if both fall
    // within one tick of the file system's clock. Qt sets a file time only on an open file.
    QFile file(path("top/pic.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(120), QFileDevice::FileModificationTime));
    file.close();
    // The item has to read the new file time before a repaint can tell that its thumbnail is out
    // of date.
    row("pic.png")->refresh();
    // The file is still marked, so the new red also shows through the 30 percent fill.
    const QColor redTinted(int(255 * 0.7 + mark.red() * 0.3), int(mark.green() * 0.3), int(mark.blue() * 0.3));
    EXPECT_TRUE(
        waitUntil([&] { return near(grid->viewport()->grab().toImage().pixelColor(marked.center()), redTinted); }));
}

TEST_F(MivThumbnailViewTest, OnlyWhatIsShownIsPictured)
{
    // With the broken file and ".." there are 62 rows, far more than the small viewport shows.
    for (int i = 0; i < 60; ++i)
        savePicture(QStringLiteral("top/p%1.png").arg(i, 2, 10, QLatin1Char('0')), Qt::green);
    makeFile("top/broken.png", 40); // not an image at all
    MivImageBrowserView* grid = showGrid(QSize(300, 330));
    ASSERT_TRUE(grid);
    ASSERT_TRUE(picturesIn(grid));
    // Guards the limit below, which would also hold if no thumbnail had been made at all.
    EXPECT_GT(grid->loader()->madeCount(), 0);
    // The extra columns allow for one more row than the page counts. A page of 2 by 2 may make 6
    // thumbnails, not 61.
    EXPECT_LE(grid->loader()->madeCount(), grid->pageSize() + grid->columnCount())
        << "a viewport of " << grid->pageSize() << " items";
    // The broken file draws its type icon like any other file and is not asked for again.
    grid->gotoElement(rowOf("broken.png"));
    ASSERT_TRUE(picturesIn(grid));
    bool found = false;
    // A null picture is accepted here. The check after it requires found, which tells a file
    // already dealt with from one still missing.
    EXPECT_TRUE(grid->loader()
                    ->thumbnailFor(row("broken.png"), QSize(grid->pictureSide(), grid->pictureSide()), &found)
                    .isNull()
                || found);
    EXPECT_TRUE(found);
}

TEST_F(MivThumbnailViewTest, ViewTypeAndZoomComeBackWithTheTab)
{
    makeFile("top/a.txt");
    ASSERT_TRUE(list(item(path("top"))));
    struct Case
    {
        const char* name;
        QVariantMap profile;
        int viewType;
        float zoom;
    };
    // A zoom counts from 0 up to but not including 1, and anything else becomes 0 instead of the
    // nearest limit. The text "grid" would convert to the number 0, which is the thumbnails' type,
    // so a failed conversion has to be noticed. That case follows a zoom of 0.25, so it also shows
    // that a missing zoom resets the old one.
    const Case cases[] = {
        {"thumbnails at half zoom", {{"viewType", 0}, {"zoom", 0.5}}, 0, 0.5f},
        {"a zoom of 1 is the smallest, and no type the list", {{"zoom", 1.0}}, 1, 0.0f},
        {"a zoom of 1.5 is the smallest", {{"viewType", 0}, {"zoom", 1.5}}, 0, 0.0f},
        {"a negative zoom is the smallest", {{"viewType", 0}, {"zoom", -0.25}}, 0, 0.0f},
        {"an unknown view type is the list", {{"viewType", 7}, {"zoom", 0.25}}, 1, 0.25f},
        {"a view type that is no number is the list", {{"viewType", "grid"}}, 1, 0.0f},
        {"nothing saved", {}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from thumbnails so that falling back to the list is a real change.
        m_panel->setViewType(MivFilesViewController::kViewTypeThumbnails);
        m_panel->setProfileData(c.profile);
        EXPECT_EQ(m_panel->viewType(), c.viewType);
        EXPECT_FLOAT_EQ(m_panel->thumbnailZoom(), c.zoom);
        EXPECT_FLOAT_EQ(m_panel->imageBrowser()->zoomInfo(), c.zoom);
    }

    // The tab saves its panel's profile; a new panel given it shows the same.
    m_panel->setProfileData({{"viewType", 0}, {"zoom", 0.75}});
    MivFileTabViewItem tab(m_panel, QStringLiteral("ctx"));
    const auto saved = MivContextEntry::savedDataForTabItem(&tab, item(path("top")), QString(), false);
    ASSERT_TRUE(saved);
    const QVariantMap profile = saved->value(QStringLiteral("panelProfileData")).toMap();
    EXPECT_EQ(profile.value("viewType").toInt(), 0);
    // A fresh panel that has listed nothing, so its view type and zoom can come from the profile
    // alone.
    auto restored = MivFilesViewController::create();
    restored->setProfileData(profile);
    EXPECT_EQ(restored->viewType(), MivFilesViewController::kViewTypeThumbnails);
    EXPECT_FLOAT_EQ(restored->thumbnailZoom(), 0.75f);
    // The side grows in a straight line with the zoom. If the limits were 40 and 240, a zoom of
    // 0.75 would give 40 + 150 = 190.
    EXPECT_EQ(restored->imageBrowser()->pictureSide(),
              MivImageBrowserView::kMinSide
                  + int(std::lround(0.75 * (MivImageBrowserView::kMaxSide - MivImageBrowserView::kMinSide))));
}

TEST_F(MivThumbnailViewTest, SwitchingCarriesFocusAndSelectionOver)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        makeFile(QStringLiteral("top/") + QLatin1String(name));
    ASSERT_TRUE(list(item(path("top"))));
    QWidget* view = m_panel->panelView();
    view->resize(460, 520);
    view->show();
    view->activateWindow();
    MivFilesTableView* table = m_panel->filesTable();
    table->setFocus();
    // The list must really hold the focus before the switch, or there would be nothing to hand
    // over to the grid.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; }));
    focus("b.txt");

    int activations = 0;
    // Observed after the list took the focus, to count what the switch causes. The cast to void
    // yields the address of the whole object, whichever base class the pointer has.
    const auto token = plat::NotificationBus::defaultBus().observe(
        QStringLiteral("FilesComponentActivatedNotification"), dynamic_cast<const void*>(m_panel.get()),
        [&](const plat::Notification&) { ++activations; });
    m_panel->setViewType(MivFilesViewController::kViewTypeThumbnails);
    MivImageBrowserView* grid = m_panel->imageBrowser();
    EXPECT_FALSE(table->isVisible());
    EXPECT_TRUE(grid->isVisible());
    auto* slider = view->findChild<QSlider*>(QStringLiteral("imageSizeSlider"));
    ASSERT_TRUE(slider);
    EXPECT_TRUE(slider->isVisible());
    // Asks the window for its focus child, which does not depend on the window being the active
    // one.
    EXPECT_TRUE(waitUntil([&] { return view->window()->focusWidget() == grid; }));
    EXPECT_GE(activations, 1) << "the grid announces its panel when it takes the focus";
    EXPECT_EQ(grid->currentIndex().row(), rowOf("b.txt"));
    EXPECT_EQ(m_panel->currentView(), grid);

    // The slider zooms.
    slider->setValue(50);
    // The slider's value is a percentage of the zoom range, so 50 is 0.5, a value a float holds
    // exactly.
    EXPECT_FLOAT_EQ(m_panel->thumbnailZoom(), 0.5f);
    EXPECT_EQ(m_panel->profileData().value("zoom").toFloat(), 0.5f);

    // The same type again changes nothing; back to the list.
    m_panel->setViewType(MivFilesViewController::kViewTypeThumbnails);
    EXPECT_TRUE(grid->isVisible());
    // A direct call with an unknown type keeps the current view, whereas an unknown type in a
    // profile falls back to the list.
    m_panel->setViewType(3);
    EXPECT_EQ(m_panel->viewType(), MivFilesViewController::kViewTypeThumbnails) << "an unknown type is refused";
    m_panel->setViewType(MivFilesViewController::kViewTypeList);
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(slider->isVisible());
    EXPECT_TRUE(waitUntil([&] { return view->window()->focusWidget() == table; }));
}

TEST_F(MivThumbnailViewTest, ClicksMarkAsInTheList)
{
    for (const char* name : {"a.txt", "b.txt"})
        makeFile(QStringLiteral("top/") + QLatin1String(name));
    MivImageBrowserView* grid = showGrid();
    ASSERT_TRUE(grid);
    focus("a.txt");
    // Shift on empty space past the items marks nothing.
    const QPoint empty(grid->viewport()->width() - 5, grid->viewport()->height() - 5);
    // A negative index means no item there, which the click below relies on.
    ASSERT_LT(grid->itemIndexAt(empty), 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, empty);
    EXPECT_TRUE(markedNames().isEmpty());
    // Control toggles the clicked item's mark, after the focus moved to it.
    const QPoint b = grid->imageFrameAtIndex(rowOf("b.txt")).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, b);
    EXPECT_EQ(m_panel->selectionIndex(), rowOf("b.txt"));
    // The item that had the focus before, a.txt, stays unmarked.
    EXPECT_EQ(markedNames(), QStringList{"b.txt"});
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, b);
    EXPECT_TRUE(markedNames().isEmpty());
}

TEST_F(MivThumbnailViewTest, ANameEditRenamesAndADoubleClickOnThePictureOpens)
{
    makeFile("top/a.txt");
    makeFile("top/b.txt");
    // Collects the outcome of each finished rename, so its size also shows whether a dropped edit
    // started one.
    QList<bool> results;
    QObject::connect(m_panel.get(), &MivFilesViewController::renameFinished, m_panel.get(),
                     [&](const MivFileDataPtr&, bool renamed) { results.append(renamed); });
    MivImageBrowserView* grid = showGrid();
    ASSERT_TRUE(grid);

    // On the name: the editor opens over it with the base name selected.
    focus("a.txt");
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->titleFrameAtIndex(rowOf("a.txt")).center());
    MivEditTextField* editor = grid->activeEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(grid->activeIndex(), rowOf("a.txt"));
    EXPECT_EQ(editor->text(), QStringLiteral("a.txt"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("a"));
    EXPECT_TRUE(editor->geometry().contains(grid->titleFrameAtIndex(rowOf("a.txt"))));
    editor->setText(QStringLiteral("renamed.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(grid->activeEditor());
    // The editor closes at once, but the rename finishes later and reports through the signal.
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    EXPECT_TRUE(results.first());
    EXPECT_TRUE(QFileInfo::exists(path("top/renamed.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("top/a.txt")));
    EXPECT_TRUE(opened().isEmpty()) << "the Return that ended the edit opened nothing";
    // The listing catches up after the rename and the rows may move, so b.txt is looked up
    // afterwards.
    ASSERT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("renamed.txt")); }));

    // Escape drops an edit.
    focus("b.txt");
    m_panel->editCurrentFileName();
    editor = grid->activeEditor();
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("never.txt"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(grid->activeEditor());
    EXPECT_TRUE(QFileInfo::exists(path("top/b.txt")));
    // Still the one result of the first edit, so Escape started no rename.
    EXPECT_EQ(results.size(), 1);

    // The ".." row's name is not edited.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->titleFrameAtIndex(0).center());
    EXPECT_FALSE(grid->activeEditor());

    // On the picture: the item opens.
    const int b = rowOf("b.txt");
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->imageFrameAtIndex(b).center());
    EXPECT_FALSE(grid->activeEditor());
    // The whole list is compared, so the earlier double clicks on names must not have opened
    // anything either.
    EXPECT_TRUE(waitUntil([&] { return opened() == QStringList{"b.txt"}; })) << opened().join(',').toStdString();
}

TEST_F(MivThumbnailViewTest, MenuCommandsReachThePanelOfTheFocusedThumbnails)
{
    for (const char* name : {"a.txt", "b.txt"})
        makeFile(QStringLiteral("top/") + QLatin1String(name));
    MivImageBrowserView* grid = showGrid();
    ASSERT_TRUE(grid);
    m_panel->addToSelection(row("a.txt"));
    m_panel->addToSelection(row("b.txt"));
    ASSERT_EQ(markedNames().size(), 2);
    // The cast selects the interface part of the panel, so that both sides are pointers of the
    // same type.
    EXPECT_EQ(MivFilesPanelForwarding::resolveDataSource(grid), static_cast<IFilesViewDataSource*>(m_panel.get()));
    // A command nobody knows returns false and leaves the marks as they were.
    EXPECT_FALSE(MivFilesPanelForwarding::forward(QStringLiteral("noSuchCommand:")));
    EXPECT_EQ(markedNames().size(), 2);
    EXPECT_TRUE(MivFilesPanelForwarding::forward(QStringLiteral("selectNone:")));
    EXPECT_TRUE(markedNames().isEmpty());

    // With the focus outside the file views the commands do nothing.
    m_panel->addToSelection(row("a.txt"));
    // A window of its own, so activating it takes the focus away from the panel's window.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &elsewhere; }));
    EXPECT_FALSE(MivFilesPanelForwarding::forward(QStringLiteral("selectNone:")));
    EXPECT_FALSE(MivFilesPanelForwarding::forward(QStringLiteral("invertSelection:")));
    // With a.txt marked and b.txt not, either command would have changed this list had it reached
    // the panel.
    EXPECT_EQ(markedNames(), QStringList{"a.txt"});
}

} // namespace
