/*
 * Checks that Select All redraws the rows that were already marked along with the others. An event
 * filter adds up the regions the viewport paints; the test marks two of five files, lets pending
 * drawing finish, clears the record and sends Ctrl+A. It then looks at the recorded region and, in
 * a grabbed image, at the colour of each row's name cell.
 */
#include "app/panel/PanelTestSupport.h"

#include "app/files-table/MivFilesTableView.h"
#include "app/panel/MivFilesTableDataController.h"
#include "platform/Color.h"

#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

using namespace mivtest;

namespace {

// The region the viewport painted since the last clear.
class PaintRecorder : public QObject
{
public:
    // The viewport must outlive the recorder, because the destructor takes the filter off again.
    explicit PaintRecorder(QWidget* viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    ~PaintRecorder() override { m_viewport->removeEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False passes the event on, so the viewport still paints as usual.
        return false;
    }

private:
    QWidget* m_viewport;
};

class SelectAllRepaintTest : public PanelTest
{
};

// Select All marks every row, the ones marked before included, and the table
// draws them all in the mark colour at once, without anything else moving.
TEST_F(SelectAllRepaintTest, RowsMarkedBeforeAreDrawnMarkedAtOnce)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        makeFile(QString::fromLatin1(name), 10);
    ASSERT_TRUE(list(item(m_dir.path())));
    MivFilesTableView* table = showFocusedTable();
    ASSERT_TRUE(table);
    PaintRecorder recorder(table->viewport());
    const int nameColumn = table->columnForIdentifier(QStringLiteral("kol_name"));
    QList<QRect> rows;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        rows << table->visualRect(table->dataController()->index(rowOf(QString::fromLatin1(name)), nameColumn));
    const auto paintedAll = [&] {
        for (const QRect& row : rows) {
            if (!recorder.painted.contains(row))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(paintedAll)) << "the table on screen";

    focusRow(rowOf("b.txt"));
    QTest::keyClick(table, Qt::Key_Space);
    focusRow(rowOf("d.txt"));
    QTest::keyClick(table, Qt::Key_Space);
    ASSERT_EQ(markedNames(), (QStringList{"b.txt", "d.txt"}));
    // Takes the highlight off the marked rows, and the calls below let the resulting repaint
    // finish before recording starts anew.
    focusRow(0);
    flushMainThread();
    QCoreApplication::processEvents();

    // What the command asks to be drawn is drawn on the loop's next turn.
    recorder.painted = QRegion();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(markedNames().size(), 5);
    // A single pass and no waitUntil(), since a later unrelated repaint could otherwise satisfy
    // the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(paintedAll()) << "every row, the ones marked before too, is drawn anew";

    const QColor mark =
        MivContext::context()->currentColors().value(QStringLiteral("markColor")).value<plat::Color>().resolved(table->palette());
    ASSERT_TRUE(mark.isValid());
    const QImage shot = table->viewport()->grab().toImage();
    const auto drawnInMark = [&](const QRect& cell) {
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // The image is in device pixels and the cell in logical ones: at a ratio of 2, x =
                // 10 reads pixel 20. One matching pixel is enough, as text and icon cover part of
                // the cell.
                if (shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()) == mark)
                    return true;
            }
        }
        return false;
    };
    for (const QRect& row : rows)
        EXPECT_TRUE(drawnInMark(row)) << row.y();
    expectBalanced();
}

} // namespace
