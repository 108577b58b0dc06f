/*
 * Checks how the cells of the files table are measured and painted, and how the name editor
 * answers keys. Sizes are tested through the delegates' static functions, the editor in a real
 * window that has the focus, and colours by grabbing the viewport and reading single pixels. The
 * settings are shared by all tests, so the fixture resets them before and after each one. Focus
 * arrives through the event loop, so tests wait for it before they check anything that depends on
 * it.
 */
#include "FilesTableTestSupport.h"

#include "app/files-table/MivNameCellDelegate.h"
#include "app/files-table/MivTextCellDelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace tabletest;

namespace {

class FilesTableCellsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        // The rows' order and looks read the settings, as in the program.
        MivContext::context();
        MivIconRenderer::installIconTheme();
    }
    void TearDown() override { MivContext::resetForTesting(); }
};

TEST_F(FilesTableCellsTest, TheIconSquareCentresWithTruncatedOffsets)
{
    // The icon stays 16 by 16 whatever the cell's size. In a 21 by 21 cell the offset is (21 - 16)
    // / 2 = 2.5, cut to 2, so x is 4 + 2 = 6. In a 10 by 10 cell the offset is 0 and not negative,
    // so the icon sticks out to the right and below.
    const struct
    {
        QRectF rect;
        QRectF icon;
    } cases[] = {
        {{0, 10, 16, 20}, {0, 12, 16, 16}},   // 20 high: 2 lower
        {{0, 10, 16, 15}, {0, 10, 16, 16}},   // 15 high: same y, overlapping the edge
        {{4, 0, 21, 21}, {6, 2, 16, 16}},     // odd room: offsets truncate
        {{0, 0, 10, 10}, {0, 0, 16, 16}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MivNameCellDelegate::iconRect(c.rect), c.icon);
}

TEST_F(FilesTableCellsTest, TheRowMarginIsReadAtEachUse)
{
    // The margin comes off the top and the bottom: y is 10 + 3 = 13 and the height 20 - 2 * 3 =
    // 14, while x and width stay. The second call passes the same rectangle, so a remembered
    // margin would show.
    MivContext::context()->setTableRowHeightMargin(3);
    EXPECT_EQ(MivTextCellDelegate::textRect(QRect(0, 10, 100, 20)), QRect(0, 13, 100, 14));
    MivContext::context()->setTableRowHeightMargin(0);
    EXPECT_EQ(MivTextCellDelegate::textRect(QRect(0, 10, 100, 20)), QRect(0, 10, 100, 20));
}

TEST_F(FilesTableCellsTest, RowsAreALineOfTheFontAndTwoMarginsHigh)
{
    MivContext::context()->setTableRowHeightMargin(4);
    MivFilesTableView view;
    // Section sizes are whole pixels, so the line spacing is rounded up. The margin of 4 counts
    // twice, hence the 8 below.
    const int line = int(std::ceil(QFontMetricsF(view.font()).lineSpacing()));
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), line + 8);
    EXPECT_EQ(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_TRUE(view.verticalHeader()->isHidden());
}

TEST_F(FilesTableCellsTest, TheEditorKeyTableWinsOverTheWindow)
{
    QWidget window;
    auto* field = new MivEditTextField(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return field->hasFocus(); }));

    // Hands the event straight to the field instead of sending it through the window, so the
    // result is the field's own answer: true when it handled the key.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return field->performKeyEquivalent(&event);
    };
    field->setText(QStringLiteral("name.txt"));
    // Neither end of the text, so the first End has to move. "name.txt" has 8 characters, which
    // makes 8 the position after the last one.
    field->setCursorPosition(3);
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int cursor;
    } moves[] = {{Qt::Key_End, Qt::NoModifier, 8}, {Qt::Key_Home, Qt::ShiftModifier, 0},
                 {Qt::Key_End, Qt::ControlModifier | Qt::AltModifier, 8}, {Qt::Key_Home, Qt::MetaModifier, 0}};
    // Each row carries on from the cursor of the row before. Home and End alternate, so every row
    // has to move the cursor, whatever the modifiers.
    for (const auto& m : moves) {
        EXPECT_TRUE(press(m.key, m.modifiers)) << m.key;
        EXPECT_EQ(field->cursorPosition(), m.cursor) << m.key;
        EXPECT_FALSE(field->hasSelectedText()) << "Home and End move, they do not select";
    }

    // Nothing selected: Ctrl-X and Ctrl-C are not handled; nothing to undo: nor is Ctrl-Z.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(press(Qt::Key_X, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    field->setText(QStringLiteral("name.txt"));
    EXPECT_FALSE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_V, Qt::NoModifier)) << "V without Ctrl is typing";

    field->setSelection(0, 4);
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("name"));
    // The cut has to go through the field's undo history, because the Ctrl-Z that follows must
    // bring "name" back.
    EXPECT_TRUE(press(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(field->text(), QStringLiteral(".txt"));
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(field->text(), QStringLiteral("name.txt"));

    // Pasting takes the plain text even when the clipboard holds styled text.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("plain"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    field->setText(QString());
    EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(field->text(), QStringLiteral("plain"));

    // Without the focus the field handles nothing.
    field->clearFocus();
    EXPECT_FALSE(press(Qt::Key_End, Qt::NoModifier));
}

// Pictures of the table, sampled where no text or icon is drawn: the left
// edge of the name cell.
class FilesTablePictureTest : public FilesTableCellsTest
{
protected:
    void SetUp() override
    {
        // The base resets the settings first, since the order and looks of the rows shown below
        // depend on them.
        FilesTableCellsTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // One folder and two files give three rows, with the folder in row 0. The tests rely on
        // this.
        makeFixture(m_dir.path(), 1, 2);
        view.setDataController(&model);
        showItems(model, listFolder(m_dir.path()));
        view.setStandardBackgroundColor(kStandard);
        view.setAlternateBackgroundColor(kAlternate);
        window.resize(400, 300);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(&other);
        layout->addWidget(&view, 1);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Finds the row by arithmetic and not through the model, so it also works below the last row.
    // It needs rows of equal height and a table scrolled to the top: with a pitch of 20, row 2 is
    // read at y = 50.
    QColor pixelAtRow(int row)
    {
        const QImage image = view.viewport()->grab().toImage();
        const int pitch = view.verticalHeader()->defaultSectionSize();
        return image.pixelColor(1, row * pitch + pitch / 2);
    }

    static inline const QColor kStandard{250, 250, 250};
    static inline const QColor kAlternate{200, 220, 240};
    QTemporaryDir m_dir{QDir(mivtest::TestEnvironment::root()).filePath(QStringLiteral("pict-XXXXXX"))};
    // Declared before the two widgets that become its children. Members are destroyed in reverse
    // order, so the children go first and leave their parent; the other way round the window would
    // try to delete members of this class. The view also goes before the model it shows.
    QWidget window;
    QLineEdit other;
    MivFilesTableDataController model;
    MivFilesTableView view;
};

TEST_F(FilesTablePictureTest, StripesGoOnBelowTheLastRow)
{
    ASSERT_EQ(model.rowCount(), 3);
    // The division drops a row that is only partly visible, so each sample stays inside the
    // picture.
    const int visibleRows = view.viewport()->height() / view.verticalHeader()->defaultSectionSize();
    // With three rows of items, more than six visible rows leave at least four empty ones to look
    // at.
    ASSERT_GT(visibleRows, 6);
    for (int row = 0; row < visibleRows; ++row)
        EXPECT_EQ(pixelAtRow(row), row % 2 == 0 ? kAlternate : kStandard) << row;

    // An invalid colour turns the stripes off, and even rows get the standard colour too.
    view.setAlternateBackgroundColor(QColor());
    for (int row = 0; row < visibleRows; ++row)
        EXPECT_EQ(pixelAtRow(row), kStandard) << row;
}

TEST_F(FilesTablePictureTest, AnInactiveTableShowsNoHighlight)
{
    // Row 1 is odd, so without a highlight it shows the standard colour and not a stripe.
    view.gotoElement(1);
    // The focus goes to another widget of the same window, so the table is inactive while its
    // window stays active.
    other.setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return other.hasFocus(); }));
    EXPECT_EQ(pixelAtRow(1), kStandard);

    view.setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return view.hasFocus(); }));
    const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(pixelAtRow(1), highlight);
    EXPECT_EQ(pixelAtRow(0), kAlternate);

    // Unless the settings ask to keep it.
    MivContext::context()->setShowHighlightOnInactive(true);
    other.setFocus();
    ASSERT_TRUE(mivtest::waitUntil([&] { return other.hasFocus(); }));
    // The kept highlight uses the palette's inactive group, not the active colour checked above.
    EXPECT_EQ(pixelAtRow(1), view.palette().color(QPalette::Inactive, QPalette::Highlight));
}

TEST_F(FilesTablePictureTest, FoldersAreBoldWhenTheSettingsSaySo)
{
    MivContext::context()->setBoldFolders(true);
    const MivFileDataPtr folder = model.dataObjectAtIndex(0);
    ASSERT_TRUE(folder->isFolder()) << "folders sort first";
    EXPECT_TRUE(MivTextCellDelegate::cellFont(view.font(), folder.get()).bold());
    EXPECT_FALSE(MivTextCellDelegate::cellFont(view.font(), model.dataObjectAtIndex(1).get()).bold());
    MivContext::context()->setBoldFolders(false);
    // Same folder and same base font as before, so only the changed setting can make the
    // difference: it is read at each call.
    EXPECT_FALSE(MivTextCellDelegate::cellFont(view.font(), folder.get()).bold());
}

} // namespace
