/*
 * Checks when rows load their data and how labels, tags, marks and rule colours then show. Tests
 * write labels and tags as extended attributes on real files, list the folder, show the table at a
 * fixed size and let pending loads settle. They then ask the panel for its values or sample pixels
 * from a grabbed image. The attributes go on before the folder is listed, so the first load finds
 * them. Colours, label style and available tags come from shared settings, which the tests set
 * before drawing.
 */
#include "PanelTestSupport.h"

#include "app/colors/MivColorDef.h"
#include "app/filetools/MivColorLabelMenuItemView.h"
#include "app/search/MivColorLabelDrawer.h"
#include "app/search/MivTagQueryResolver.h"
#include "platform/Color.h"
#include "platform/Path.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWidgetAction>

#include <sys/xattr.h>

namespace {

using namespace mivtest;

class MivPanelLabelsTest : public PanelTest
{
protected:
    void TearDown() override
    {
        // The resolver is shared by the whole process, so tags set by one test would otherwise
        // reach the next.
        MivTagQueryResolver::sharedInstance().setAvailableTags(std::nullopt);
        PanelTest::TearDown();
    }

    // Creates or replaces an extended attribute, which needs a file system that accepts them for
    // the test folder. The assertion leaves only this helper: the calling test goes on, marked as
    // failed.
    void setAttribute(const QString& name, const char* attribute, const QByteArray& value)
    {
        const QByteArray native = plat::Path::toNative(path(name));
        ASSERT_EQ(::setxattr(native.constData(), attribute, value.constData(), size_t(value.size()), 0), 0);
    }
    // Builds a new item from the path instead of asking the panel's row, so it shows what was
    // really stored. A file without a label counts as 0.
    static qint64 labelOnDisk(const QString& file) { return item(file)->labelNumber().value_or(0); }
    // The rows the view drew have had their data loaded and applied.
    void settle()
    {
        // Painting is what asks for row data, so events run first; otherwise the count could be 0
        // simply because nothing had been drawn yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return m_panel->pendingRowDataLoads() == 0;
        }));
        // Lets work queued for the main thread finish, so that loaded data is also applied.
        flushMainThread();
    }
    // The fixed size bounds how many rows are drawn and keeps sampled positions steady. Returns
    // null when there is no table, so callers assert on it.
    MivFilesTableView* showTable(bool focused)
    {
        MivFilesTableView* table = focused ? showFocusedTable() : m_panel->filesTable();
        if (!table)
            return nullptr;
        table->resize(400, 300);
        table->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table));
        return table;
    }
    QImage grab(MivFilesTableView* table)
    {
        // Loads settle before the repaint, or the image could show rows without their labels.
        // Tests use view coordinates as image pixels, which holds at a device pixel ratio of 1.
        settle();
        table->viewport()->repaint();
        return table->viewport()->grab().toImage();
    }
    // The vertical middle of a row in viewport coordinates, the same ones the grabbed image uses.
    int midY(MivFilesTableView* table, const QString& name) const
    {
        const int r = rowOf(name);
        return table->rowViewportPosition(r) + table->rowHeight(r) / 2;
    }
    // Green is not looked at. For example, (255, 200, 150) passes, with a red to blue gap of 105,
    // while white fails because its blue is 255.
    static bool orangeBand(QColor c) { return c.red() > 200 && c.blue() < 170 && c.red() - c.blue() > 60; }
    // The share of a row's line (from x 3 to the last 3) in a band's orange.
    static double orangeShare(const QImage& image, int y, int from = 3)
    {
        // In an image 400 wide the default start samples x 3 to 396, which is 394 pixels. An image
        // too narrow to sample gives 0 instead of dividing by zero.
        int count = 0, total = 0;
        for (int x = from; x < image.width() - 3; ++x, ++total)
            count += orangeBand(image.pixelColor(x, y)) ? 1 : 0;
        return total ? double(count) / total : 0;
    }
    // Each channel is compared by itself and the limit is included: red 200 and 240 are near, 200
    // and 241 are not.
    static bool near(QColor a, QColor b, int tolerance = 40)
    {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
               && qAbs(a.blue() - b.blue()) <= tolerance;
    }
};

TEST_F(MivPanelLabelsTest, OnlyRowsTheViewDrawsLoadTheirDataAndRuleColour)
{
    makeFolder("f");
    // Zero-padded names keep name order and number order the same, so n000.pdf comes first.
    for (int i = 0; i < 300; ++i)
        makeFile(QStringLiteral("f/n%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(list(item(path("f"))));
    const auto settings = MivContext::context();
    QColor pdf;
    // The expected colour is read from the current rules, resolved against the application
    // palette, so the test does not depend on a fixed value.
    for (const QVariant& value : settings->currentColors().value(QStringLiteral("colorArray")).toList()) {
        if (value.value<MivColorDef>().definition == QLatin1String("*.pdf"))
            pdf = value.value<MivColorDef>().color.resolved(QGuiApplication::palette());
    }
    ASSERT_TRUE(pdf.isValid());

    MivFilesTableView* table = showTable(false);
    ASSERT_TRUE(table);
    settle();
    const auto at = [&](int r) { return m_panel->arrayController()->dataObjectAtIndex(r); };
    // The row at the bottom pixel may be cut off, but it is drawn and so must be loaded. rowAt
    // gives -1 below the last row, which the next assertion would catch.
    const int lastVisible = table->rowAt(table->viewport()->height() - 1);
    ASSERT_GT(lastVisible, 3);
    for (int r = 0; r <= lastVisible; ++r) {
        EXPECT_TRUE(at(r)->loaded()) << r;
        // The parent row has to be loaded as well, but it is no pdf and so is left out of the
        // colour check.
        if (!at(r)->isUpFolderData()) {
            EXPECT_EQ(at(r)->defColor(), pdf) << r;
        }
    }
    // Far below what a 300 pixel high table can show. ASSERT stops at the first wrong row instead
    // of reporting each of them.
    for (int r = 100; r < 300; ++r) {
        ASSERT_FALSE(at(r)->loaded()) << r;
        ASSERT_FALSE(at(r)->defColor().isValid()) << r;
    }
    // The rule colour is the row's text colour.
    const MivFileDataPtr first = row(QStringLiteral("n000.pdf"));
    EXPECT_EQ(m_panel->textColorForItem(table, first, false).rgb(), pdf.rgb());

    // A jump to the end loads the rows shown there, and none in between.
    table->scrollToBottom();
    EXPECT_TRUE(waitUntil([&] { return at(m_panel->arrayController()->rowCount() - 1)->loaded(); }));
    settle();
    // Rows 200 and up are left out because the end of the list is now in view.
    for (int r = 100; r < 200; ++r)
        ASSERT_FALSE(at(r)->loaded()) << r;
}

TEST_F(MivPanelLabelsTest, DataForARowThatShowsAnotherItemByNowIsDropped)
{
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c"})
        makeFile(QLatin1String(name));
    // The table is not shown in this test, so the explicit calls below are what ask for data.
    ASSERT_TRUE(list(item(path("f"))));
    const MivFileDataPtr a = row(QStringLiteral("a"));
    const MivFileDataPtr b = row(QStringLiteral("b"));
    const int rowOfA = rowOf(QStringLiteral("a"));

    // Sorted the other way while a's data was loading for row 0.
    m_panel->arrayController()->setSortCriteria({plat::SortCriterion{QStringLiteral("name"), false}});
    // b sits between the other two, so reversing the order moves a for certain; the wait ends once
    // it has left its old row.
    m_panel->arrayController()->rearrangeObjects();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return rowOf(QStringLiteral("a")) != rowOfA;
    }));
    // Passes the row a had before the sort. The load is asked for, but its result must not be
    // applied.
    m_panel->refreshLazyLoadData(a, nullptr, rowOfA);
    flushMainThread();
    EXPECT_FALSE(a->loaded()) << "a's old row shows another item now";
    // The item now in that row must not receive a's data either.
    EXPECT_FALSE(m_panel->arrayController()->dataObjectAtIndex(rowOfA)->loaded());

    m_panel->refreshLazyLoadData(a, nullptr, rowOf(QStringLiteral("a")));
    // A row of -1 skips the check of item against row.
    m_panel->refreshLazyLoadData(b, nullptr, -1);
    flushMainThread();
    EXPECT_TRUE(a->loaded());
    EXPECT_TRUE(b->loaded()) << "no row: wherever the item is";
}

TEST_F(MivPanelLabelsTest, ADroppedItemLoadsAgainForItsNewRow)
{
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c"})
        makeFile(QLatin1String(name));
    ASSERT_TRUE(list(item(path("f"))));
    MivFilesTableView* table = showTable(false);
    ASSERT_TRUE(table);
    // The first load has to be over, so that the one checked below comes from the reset and not
    // from the first drawing.
    settle();
    const MivFileDataPtr a = row(QStringLiteral("a"));
    ASSERT_TRUE(a->loaded());
    // As after a refresh: the item needs its data again.
    a->setLoaded(false);
    // The row given is b's, so this load is dropped. Nothing below asks again, so a can only
    // become loaded if the drop itself leads to a load for its real row.
    m_panel->refreshLazyLoadData(a, nullptr, rowOf(QStringLiteral("b")));
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return a->loaded();
    }));
}

TEST_F(MivPanelLabelsTest, TheThumbnailViewLoadsTheFocusedItem)
{
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c"})
        makeFile(QLatin1String(name));
    setAttribute(QStringLiteral("f/c"), "user.mivo.label", "5");
    ASSERT_TRUE(list(item(path("f"))));
    // Switched before anything is focused; the next assertion shows that the switch alone does not
    // load c.
    m_panel->setViewType(MivFilesViewController::kViewTypeThumbnails);
    const MivFileDataPtr c = row(QStringLiteral("c"));
    ASSERT_FALSE(c->loaded());
    focusRow(rowOf(QStringLiteral("c")));
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return c->loaded();
    }));
    // Shows that the load read the label from disk, beyond setting the loaded flag.
    EXPECT_EQ(c->pureLabelNumber(), 5);
}

TEST_F(MivPanelLabelsTest, APickedLabelGoesToTheRightClickedRowOnly)
{
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c"})
        makeFile(QLatin1String(name));
    // Only c has a label, so reading 3 later can come from no other row.
    setAttribute(QStringLiteral("f/c"), "user.mivo.label", "3");
    ASSERT_TRUE(list(item(path("f"))));
    MivFilesTableView* table = showTable(true);
    ASSERT_TRUE(table);
    // Three rows take three parts: b is marked, a is highlighted and c is right-clicked. A label
    // that lands on the wrong one shows which rule was broken.
    ASSERT_TRUE(m_panel->addToSelection(row(QStringLiteral("b"))));
    focusRow(rowOf(QStringLiteral("a")));
    const int clicked = rowOf(QStringLiteral("c"));
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, QPoint(30, midY(table, QStringLiteral("c"))));
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, QPoint(30, midY(table, QStringLiteral("c"))));
    ASSERT_EQ(table->clickedRow(), clicked);
    // The highlight stays where it was, as the menu opens over it.
    focusRow(rowOf(QStringLiteral("a")));

    QMenu menu;
    m_panel->addColorLabelMenuItems(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    auto* labelItem = qobject_cast<QWidgetAction*>(menu.actions().first());
    ASSERT_TRUE(labelItem);
    EXPECT_EQ(labelItem->text(), QStringLiteral("Label"));
    auto* picker = qobject_cast<MivColorLabelMenuItemView*>(labelItem->defaultWidget());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->size(), QSize(178, 50));
    // The picker is passed in, but the answer comes from the clicked row.
    EXPECT_EQ(m_panel->currentlySelectedLabel(picker), 3) << "the clicked row's label, not the highlighted one's";

    picker->show();
    // The same point serves hover and click, so both must find label 6.
    const QPoint red = MivColorLabelMenuItemView::rectForColorViewAtIndex(6).center();
    // Sent by hand with no button down, as a plain hover. The position is given both in the
    // picker's own and in global coordinates.
    QMouseEvent hover(QEvent::MouseMove, red, picker->mapToGlobal(red), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &hover);
    EXPECT_EQ(picker->selectedLabel(), 6);
    QTest::mouseClick(picker, Qt::LeftButton, {}, red);
    // The label reaches the disk some time after the click, so the file is polled.
    EXPECT_TRUE(waitUntil([&] { return labelOnDisk(path("f/c")) == 6; }));
    // After a pick the picker drops its hover choice.
    EXPECT_EQ(picker->selectedLabel(), MivColorLabelMenuItemView::kNoLabel);
    EXPECT_EQ(labelOnDisk(path("f/a")), 0) << "the highlighted row keeps its label";
    EXPECT_EQ(labelOnDisk(path("f/b")), 0) << "a marked row keeps its label";
    EXPECT_EQ(m_panel->labelColorForRow(clicked), 6) << "the row draws the new label at once";

    // Without a right click the highlighted row is the one.
    QTest::keyClick(table, Qt::Key_Shift);
    // A key press ends the right click's hold on the row. The label then comes from highlighted a,
    // which has none, hence 0.
    EXPECT_EQ(table->clickedRow(), -1);
    EXPECT_EQ(m_panel->currentlySelectedLabel(picker), 0);
}

TEST_F(MivPanelLabelsTest, MarkedRowsTakeTheMarkBackgroundOnlyUnderNegativeSelection)
{
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c"})
        makeFile(QLatin1String(name));
    ASSERT_TRUE(list(item(path("f"))));
    MivFilesTableView* table = showTable(true);
    ASSERT_TRUE(table);
    ASSERT_TRUE(m_panel->addToSelection(row(QStringLiteral("a"))));
    ASSERT_TRUE(m_panel->addToSelection(row(QStringLiteral("b"))));
    focusRow(rowOf(QStringLiteral("a")));
    const auto settings = MivContext::context();
    const QColor mark(200, 10, 10);
    settings->setCurrentColorsValue(QStringLiteral("markColor"), QVariant::fromValue(plat::Color::fromRgba(mark)));

    // Rows 0 to 3 exist (the parent row, a, b and c), so -1 and 4 also check that rows outside the
    // list give no colour.
    for (int r = -1; r < 5; ++r)
        EXPECT_FALSE(m_panel->rowSelectedBgColor(r).isValid()) << r;

    settings->setCurrentColorsValue(QStringLiteral("negativeSelection"), true);
    // a is marked as well, but the highlight wins over the mark background.
    EXPECT_FALSE(m_panel->rowSelectedBgColor(rowOf(QStringLiteral("a"))).isValid()) << "highlighted";
    EXPECT_EQ(m_panel->rowSelectedBgColor(rowOf(QStringLiteral("b"))), mark);
    EXPECT_FALSE(m_panel->rowSelectedBgColor(rowOf(QStringLiteral("c"))).isValid()) << "not marked";

    // The view fills the row with it, right to its far end.
    const QImage image = grab(table);
    // Near the row's top edge and the image's right edge, away from the name. c is sampled at the
    // same place as the unmarked counterpart.
    const int y = table->rowViewportPosition(rowOf(QStringLiteral("b"))) + 2;
    EXPECT_EQ(image.pixelColor(image.width() - 3, y).rgb(), mark.rgb());
    EXPECT_NE(image.pixelColor(image.width() - 3, table->rowViewportPosition(rowOf(QStringLiteral("c"))) + 2).rgb(),
              mark.rgb());
}

TEST_F(MivPanelLabelsTest, LabelsDrawBandsAndTheHighlightedRowATab)
{
    // Selects bands; the other style draws circles in the name column.
    MivContext::context()->setShowLabelAsCircle(false);
    makeFolder("f");
    for (const char* name : {"f/a", "f/b", "f/c", "f/d"})
        makeFile(QLatin1String(name));
    setAttribute(QStringLiteral("f/a"), "user.mivo.label", "7");
    setAttribute(QStringLiteral("f/c"), "user.mivo.label", "42");
    setAttribute(QStringLiteral("f/d"), "user.mivo.label", "orange");
    ASSERT_TRUE(list(item(path("f"))));
    MivFilesTableView* table = showTable(true);
    ASSERT_TRUE(table);
    // Keeps the highlight off a, so that its full band can be measured first.
    focusRow(rowOf(QStringLiteral("b")));

    QImage image = grab(table);
    const int a = midY(table, QStringLiteral("a"));
    EXPECT_FALSE(orangeBand(image.pixelColor(1, a))) << "the band starts at 3";
    EXPECT_GT(orangeShare(image, a), 0.6);
    // Junk values draw nothing.
    EXPECT_EQ(orangeShare(image, midY(table, QStringLiteral("b")), 0), 0);
    // Sampling from 0 instead of 3 also covers the strip where a band would not start. Neither a
    // number out of range nor a word counts as a label.
    EXPECT_EQ(orangeShare(image, midY(table, QStringLiteral("c")), 0), 0);
    EXPECT_EQ(orangeShare(image, midY(table, QStringLiteral("d")), 0), 0);

    // Highlighted in the active table: a tab at the left, the highlight beyond.
    focusRow(rowOf(QStringLiteral("a")));
    image = grab(table);
    // The tab still covers x 21 and has ended by 25. Beyond it under 5 percent may look orange, so
    // the highlight has replaced the band.
    EXPECT_TRUE(orangeBand(image.pixelColor(21, a))) << image.pixelColor(21, a).name().toStdString();
    EXPECT_FALSE(orangeBand(image.pixelColor(25, a)));
    EXPECT_LT(orangeShare(image, a, 24), 0.05);

    // In the inactive table the band stays.
    table->clearFocus();
    // a is still the current row here; what brings the band back is that the table no longer draws
    // a highlight.
    ASSERT_EQ(table->highlightStyle(), MivFilesTableView::kHighlightNone);
    image = grab(table);
    EXPECT_GT(orangeShare(image, a), 0.6);
}

TEST_F(MivPanelLabelsTest, CirclesShowTheLabelOrUpToThreeTagColours)
{
    ASSERT_TRUE(MivContext::context()->showLabelAsCircle());
    // Red and Crimson share number 6 to test merging, and Plain has 0, a tag without colour.
    // Violet is left out on purpose until later.
    MivTagQueryResolver::sharedInstance().setAvailableTags(QList<MivTagData>{{6, QStringLiteral("Red")},
                                                                                   {6, QStringLiteral("Crimson")},
                                                                                   {4, QStringLiteral("Blue")},
                                                                                   {2, QStringLiteral("Green")},
                                                                                   {0, QStringLiteral("Plain")}});
    makeFolder("f");
    for (const char* name : {"f/j", "f/l", "f/t", "f/v"})
        makeFile(QLatin1String(name));
    setAttribute(QStringLiteral("f/l"), "user.mivo.label", "7");
    setAttribute(QStringLiteral("f/j"), "user.mivo.label", "42");
    setAttribute(QStringLiteral("f/t"), "user.xdg.tags", "Red,Crimson,Blue,Green");
    setAttribute(QStringLiteral("f/v"), "user.xdg.tags", "Plain,Violet");
    ASSERT_TRUE(list(item(path("f"))));
    MivFilesTableView* table = showTable(false);
    ASSERT_TRUE(table);
    const int name = table->columnForIdentifier(QStringLiteral("kol_name"));
    // Circles are placed from the right edge of the name column, so the samples count back from
    // it.
    const int right = table->columnViewportPosition(name) + table->columnWidth(name);

    QImage image = grab(table);
    // Dereferences the result, so it may be called just for labels that have a colour.
    const auto colour = [](qint64 label) { return *MivColorLabelDrawer::colorForLabel(label); };
    const int l = midY(table, QStringLiteral("l"));
    EXPECT_TRUE(near(image.pixelColor(right - 10, l), colour(7)))
        << image.pixelColor(right - 10, l).name().toStdString();

    // Red, red again (one dot), blue; the fourth tag is beyond the three.
    const int t = midY(table, QStringLiteral("t"));
    // The dots lie 7 apart, at 9 and 16 from the edge. A third would cover 22, where neither the
    // fourth tag's green nor a second red may appear.
    EXPECT_TRUE(near(image.pixelColor(right - 9, t), colour(6)));
    EXPECT_TRUE(near(image.pixelColor(right - 16, t), colour(4)));
    EXPECT_FALSE(near(image.pixelColor(right - 22, t), colour(2)));
    EXPECT_FALSE(near(image.pixelColor(right - 22, t), colour(6)));

    // A junk label and tags without colour draw nothing.
    for (const char* plain : {"j", "v"}) {
        // Two points of the same row are compared, one where a dot would be and one well to its
        // left; equal pixels mean bare background.
        const int y = midY(table, QLatin1String(plain));
        EXPECT_EQ(image.pixelColor(right - 10, y), image.pixelColor(right - 40, y)) << plain;
    }

    // A tag defined after the cell cached the list is found after one reload.
    MivTagQueryResolver::sharedInstance().setAvailableTags(
        QList<MivTagData>{{6, QStringLiteral("Red")}, {3, QStringLiteral("Violet")}});
    // A single grab must be enough: its settling lets the reload finish before the image is taken.
    image = grab(table);
    const int v = midY(table, QStringLiteral("v"));
    EXPECT_TRUE(near(image.pixelColor(right - 10, v), colour(3)));
}

} // namespace
