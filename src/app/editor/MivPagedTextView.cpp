/*
 * Shows a paged text by holding the rows on the screen and their layouts, and nothing else of the
 * text. The vertical scroll bar says which row is on top; refreshScreen reads the rows from there,
 * and painting and mouse hits work on that copy. Setting m_screenTop to -1 makes the next
 * refreshScreen read again, so whatever changes the text, the tab width or the size does so. Keys
 * and mouse go through moveCursor, which clamps the place, and setSelection, which scrolls to it
 * and tells listeners. While the text is being indexed, a timer widens the scroll range and, if
 * asked, keeps the cursor at the growing end.
 */
#include "app/editor/MivPagedTextView.h"

#include "FileData/MivErrorPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QWheelEvent>

#include <limits>

namespace {

// How often the scroll range follows a text still being indexed (the
// first screen waits for the first turn).
constexpr int kGrowthMilliseconds = 25;
// Pixels on either side of the line numbers and of the text.
constexpr int kTextMargin = 4;
// The scroll bar's range is an int; a larger count of rows is scaled.
constexpr qint64 kMaxScrollSteps = std::numeric_limits<int>::max() / 2;

} // namespace

MivPagedTextView::MivPagedTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    m_growth.setInterval(kGrowthMilliseconds);
    connect(&m_growth, &QTimer::timeout, this, [this] {
        // Read before the range is updated: if the walk ended in between and this were read
        // afterwards, the timer would stop without having taken in the last rows.
        const bool indexed = !m_text || m_text->isIndexed();
        updateScrollRange();
        // Runs on the last turn too, so the cursor lands on the final end before following is
        // switched off.
        if (m_followEnd)
            moveToEnd(false);
        if (indexed) {
            m_growth.stop();
            m_followEnd = false;
        }
    });
}

MivPagedTextView::~MivPagedTextView() = default;

// The text may be null, which shows an empty view. The bars go back to 0 before the range is
// worked out, because updateScrollRange keeps the top row it finds there.
void MivPagedTextView::setText(std::shared_ptr<MivPagedText> text)
{
    m_text = std::move(text);
    m_cursor = m_anchor = Position();
    m_followEnd = false;
    // The new text starts at row 0 as well, so without this a screen left at row 0 would pass for
    // current and keep showing the old rows.
    m_screenTop = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollRange();
    // A timer left running from an earlier text needs no stop here: it stops itself at its first
    // turn with a text that is indexed or null.
    if (m_text && !m_text->isIndexed())
        m_growth.start();
    viewport()->update();
    Q_EMIT cursorPositionChanged();
}

void MivPagedTextView::setLineNumbersVisible(bool visible)
{
    m_lineNumbers = visible;
    viewport()->update();
}

// Zero or less means 8. The tab stops are built into the layouts, so these have to be made anew.
void MivPagedTextView::setTabWidth(int spaces)
{
    m_tabWidth = spaces > 0 ? spaces : 8;
    m_screenTop = -1;
    viewport()->update();
}

// At least 1, since visibleRows and positionAt divide by it.
int MivPagedTextView::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// Whole rows that fit; a row cut off at the bottom edge is not counted, which is why refreshScreen
// reads one more.
int MivPagedTextView::visibleRows() const { return std::max(1, viewport()->height() / lineHeight()); }

int MivPagedTextView::gutterWidth() const
{
    if (!m_lineNumbers)
        return 0;
    // Wide enough for every row's number, so it does not jump while the
    // text is being indexed past another power of ten.
    const qint64 rows = m_text ? std::max<qint64>(m_text->rowCount(), 1) : 1;
    // Rows are at least as many as lines, so the count of rows gives enough digits for each line
    // number: 12000 rows take five. The floor of three keeps the gutter steady for short texts.
    const int digits = std::max(3, int(QString::number(rows).size()));
    return fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('9'))) + 2 * kTextMargin;
}

// 0 for a missing text or one without rows, so that clamping to 0..lastRow() keeps a valid range.
qint64 MivPagedTextView::lastRow() const { return m_text ? std::max<qint64>(m_text->rowCount() - 1, 0) : 0; }

void MivPagedTextView::updateScrollRange()
{
    const qint64 rows = m_text ? m_text->rowCount() : 0;
    // Taken before m_rowsPerStep changes, because topRow multiplies by it; the bar's old value
    // with a new step would mean another row.
    const qint64 top = topRow();
    const qint64 maxTop = std::max<qint64>(0, rows - visibleRows());
    // Rounded up so that the steps fit the bar's int range. A maxTop of 3000000000 gives 3 rows
    // per step and a range of 1000000000; up to 1073741823 a step is one row.
    m_rowsPerStep = std::max<qint64>(1, (maxTop + kMaxScrollSteps - 1) / kMaxScrollSteps);
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker blocker(bar);
    bar->setRange(0, int((maxTop + m_rowsPerStep - 1) / m_rowsPerStep));
    bar->setPageStep(int(std::max<qint64>(1, visibleRows() / m_rowsPerStep)));
    bar->setSingleStep(1);
    bar->setValue(int(std::min(top, maxTop) / m_rowsPerStep));
    // A screen that was not full fills as rows arrive; the gutter widens
    // with the count of rows.
    const int gutter = gutterWidth();
    if (qint64(m_screen.size()) < visibleRows() + 1 || gutter != m_paintedGutter) {
        m_screenTop = -1;
        viewport()->update();
    }
}

qint64 MivPagedTextView::topRow() const { return qint64(verticalScrollBar()->value()) * m_rowsPerStep; }

// Puts the row at the top as far as the text allows. Out-of-range rows are fine, as the page keys
// pass them: with 1000 rows and 40 visible, asking for 990 gives 960, and a negative row gives 0.
void MivPagedTextView::scrollToRow(qint64 row)
{
    // The scroll bar's range follows the index only at the growth timer's
    // turns: rows indexed since then (the last ones, once the index is
    // whole) must be in it first, or the value asked for is clamped to the
    // old end and stays there.
    updateScrollRange();
    const qint64 maxTop = std::max<qint64>(0, (m_text ? m_text->rowCount() : 0) - visibleRows());
    verticalScrollBar()->setValue(int(std::clamp<qint64>(row, 0, maxTop) / m_rowsPerStep));
    viewport()->update();
}

// Scrolls no further than needed. With row 100 on top and 40 visible, row 139 moves nothing, while
// row 140 brings row 101 to the top.
void MivPagedTextView::ensureRowVisible(qint64 row)
{
    const qint64 top = topRow();
    if (row < top)
        scrollToRow(row);
    else if (row >= top + visibleRows())
        scrollToRow(row - visibleRows() + 1);
}

// Must run before anything reads m_screen or m_layouts for the current scroll position. It costs
// nothing while the top row is the same and the screen is full; a short screen is read again each
// time, as more rows may have been found.
void MivPagedTextView::refreshScreen()
{
    const qint64 top = topRow();
    if (top == m_screenTop && qint64(m_screen.size()) >= visibleRows())
        return;
    m_screenTop = top;
    m_screen = m_text ? m_text->rows(top, visibleRows() + 1) : std::vector<MivPagedText::Row>();
    // Layouts belong to the rows at the same index, so both are replaced together, and pointers
    // from layoutOf end here.
    m_layouts.clear();
    m_layouts.resize(m_screen.size());
    // The horizontal range follows the widest row on screen.
    qreal widest = 0;
    for (size_t i = 0; i < m_screen.size(); ++i)
        widest = std::max(widest, layoutOf(i)->maximumWidth());
    QScrollBar* bar = horizontalScrollBar();
    const int room = viewport()->width() - gutterWidth() - 2 * kTextMargin;
    const QSignalBlocker blocker(bar);
    bar->setRange(0, std::max(0, int(widest) - room));
    bar->setPageStep(std::max(1, room));
}

// Builds the layout on first use and keeps it; index must be inside m_screen. The view owns the
// result.
QTextLayout* MivPagedTextView::layoutOf(size_t index)
{
    std::unique_ptr<QTextLayout>& layout = m_layouts[index];
    if (!layout) {
        layout = std::make_unique<QTextLayout>(m_screen[index].text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * m_tabWidth);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid())
            line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout->endLayout();
    }
    return layout.get();
}

void MivPagedTextView::paintEvent(QPaintEvent*)
{
    refreshScreen();
    QPainter painter(viewport());
    const int height = lineHeight();
    const int gutter = gutterWidth();
    // Remembered so that updateScrollRange can tell when more digits have made the gutter wider
    // and a repaint is due.
    m_paintedGutter = gutter;
    // Scrolling right moves the text left, under the gutter; the clip below keeps it from being
    // drawn there.
    const int left = gutter + kTextMargin - horizontalScrollBar()->value();
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    const QPalette& palette = this->palette();
    painter.setClipRect(QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
    for (size_t i = 0; i < m_screen.size(); ++i) {
        const qint64 row = m_screenTop + qint64(i);
        QTextLayout* layout = layoutOf(i);
        QList<QTextLayout::FormatRange> selections;
        // A selection from row 2, column 5 to row 4, column 3 covers row 2 from column 5 on, all
        // of row 3 and the first three units of row 4.
        if (from != to && row >= from.row && row <= to.row) {
            const qint64 start = row == from.row ? from.column : 0;
            const qint64 end = row == to.row ? to.column : m_screen[i].text.size();
            QTextLayout::FormatRange range;
            range.start = int(start);
            range.length = int(std::max<qint64>(end - start, 0));
            range.format.setBackground(palette.highlight());
            range.format.setForeground(palette.highlightedText());
            selections << range;
            // A selected line end shows as a little room after the text.
            if (row != to.row && m_screen[i].endsLine) {
                const qreal x = left + layout->lineAt(0).naturalTextWidth();
                painter.fillRect(
                    QRectF(x, qreal(i) * height, fontMetrics().horizontalAdvance(QLatin1Char(' ')), height),
                    palette.highlight());
            }
        }
        painter.setPen(palette.color(QPalette::Text));
        layout->draw(&painter, QPointF(left, qreal(i) * height), selections);
        if (row == m_cursor.row && hasFocus())
            layout->drawCursor(&painter, QPointF(left, qreal(i) * height), int(m_cursor.column));
    }
    if (gutter > 0) {
        // The clip left the gutter out, so it has to be lifted before the numbers can be drawn.
        painter.setClipping(false);
        painter.fillRect(QRect(0, 0, gutter, viewport()->height()), palette.window());
        painter.setPen(palette.color(QPalette::PlaceholderText));
        for (size_t i = 0; i < m_screen.size(); ++i) {
            // Further pieces of a long line get no number, so each number stands beside the row
            // where its line starts.
            if (!m_screen[i].startsLine)
                continue;
            painter.drawText(QRect(0, int(i) * height, gutter - kTextMargin, height), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(m_screen[i].line + 1));
        }
    }
}

void MivPagedTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes how many rows are needed, and a new width the horizontal range, which
    // is set when refreshScreen reads again.
    m_screenTop = -1;
    updateScrollRange();
}

// The bars count steps of rows, not pixels, so the old picture is not shifted; the paint that
// follows reads the new top row.
void MivPagedTextView::scrollContentsBy(int, int) { viewport()->update(); }

qint64 MivPagedTextView::rowLength(qint64 row) const
{
    if (row >= m_screenTop && row < m_screenTop + qint64(m_screen.size()))
        return m_screen[size_t(row - m_screenTop)].text.size();
    return m_text ? m_text->row(row).text.size() : 0;
}

// Takes both places as they are; moveCursor is the way in for places that may lie outside the
// text.
void MivPagedTextView::setSelection(const Position& anchor, const Position& cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
    ensureRowVisible(cursor.row);
    viewport()->update();
    Q_EMIT cursorPositionChanged();
}

void MivPagedTextView::moveCursor(const Position& to, bool extend)
{
    Position target = to;
    // The row comes first, because the limit for the column is that row's length. Going down from
    // column 30 to a row of 12 units gives column 12, and the next step starts from there.
    target.row = std::clamp<qint64>(target.row, 0, lastRow());
    target.column = std::clamp<qint64>(target.column, 0, rowLength(target.row));
    setSelection(extend ? m_anchor : target, target);
}

qint64 MivPagedTextView::cursorLine() const
{
    if (!m_text)
        return 0;
    return m_text->row(m_cursor.row).line;
}

// Counts in UTF-16 units from the start of the line, walking back over its pieces. Column 10 in
// the third piece, after two of 4096 units, gives 8202. A result of -1 means the line starts too
// far back to count.
qint64 MivPagedTextView::cursorColumn() const
{
    if (!m_text)
        return 0;
    // The further pieces of a long line count after the ones before them.
    qint64 column = m_cursor.column;
    if (m_text->row(m_cursor.row).startsLine)
        return column;
    constexpr qint64 kBatch = 256;
    for (qint64 row = m_cursor.row; row > 0;) {
        // Counting further would hold the GUI thread for a giant line.
        if (m_cursor.row - row >= kMaxColumnRows)
            return -1;
        const qint64 first = std::max<qint64>(0, row - kBatch);
        const std::vector<MivPagedText::Row> before = m_text->rows(first, row - first);
        if (before.empty())
            break;
        // Backwards, since the nearest row above that starts a line is the one the cursor's piece
        // belongs to.
        for (size_t i = before.size(); i-- > 0;) {
            column += before[i].text.size();
            if (before[i].startsLine)
                return column;
        }
        row = first;
    }
    return column;
}

// Nothing selected is no failure: the text is left empty and the result is true. error may be
// null.
bool MivPagedTextView::selectedText(QString* text, plat::Error* error) const
{
    text->clear();
    if (!m_text || !hasSelection())
        return true;
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    // Measured between row starts, so the size is known from two rows before the selection itself
    // is read; the last row's own bytes are not counted.
    const qint64 bytes = m_text->row(to.row).start - m_text->row(from.row).start;
    if (bytes > kMaxCopyBytes) {
        if (error) {
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                kSelectionTooLargeError, tr("The selection is too large to copy."),
                tr("At most %1 MB of a large file can be copied at a time.").arg(kMaxCopyBytes / (1024 * 1024)));
        }
        return false;
    }
    constexpr qint64 kBatch = 4096;
    for (qint64 first = from.row; first <= to.row; first += kBatch) {
        const std::vector<MivPagedText::Row> rows = m_text->rows(first, std::min(kBatch, to.row - first + 1));
        if (rows.empty())
            break;
        for (size_t i = 0; i < rows.size(); ++i) {
            const qint64 row = first + qint64(i);
            const QString& line = rows[i].text;
            const qint64 start = row == from.row ? std::min<qint64>(from.column, line.size()) : 0;
            const qint64 end = row == to.row ? std::min<qint64>(to.column, line.size()) : line.size();
            text->append(QStringView(line).mid(start, std::max<qint64>(end - start, 0)));
            // Pieces of one long line are joined without a break, and each line end, CR LF too, is
            // copied as one LF. The last row adds none, as the selection stops inside it or at its
            // end.
            if (row != to.row && rows[i].endsLine)
                text->append(QLatin1Char('\n'));
        }
    }
    return true;
}

void MivPagedTextView::copy()
{
    QString text;
    plat::Error error;
    if (!selectedText(&text, &error)) {
        MivErrorPresenter::presentError(error);
        return;
    }
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

MivPagedTextView::Position MivPagedTextView::positionAt(const QPoint& point)
{
    // The bar may have moved since the last paint, so the rows are brought up to date before the
    // point is matched to one.
    refreshScreen();
    const qint64 index = std::max(0, point.y()) / lineHeight();
    if (m_screen.empty())
        return Position();
    // A point below the last row takes that row. On a full screen this is the extra, cut-off row,
    // so dragging past the bottom edge scrolls down a row at a time.
    const size_t i = size_t(std::min<qint64>(index, qint64(m_screen.size()) - 1));
    const int left = gutterWidth() + kTextMargin - horizontalScrollBar()->value();
    const int column = layoutOf(i)->lineAt(0).xToCursor(point.x() - left);
    return Position{m_screenTop + qint64(i), std::max(0, column)};
}

void MivPagedTextView::moveToEnd(bool extend)
{
    // Read once, so that row and column belong together even if the walk finds more rows
    // meanwhile.
    const qint64 last = lastRow();
    moveCursor(Position{last, rowLength(last)}, extend);
}

void MivPagedTextView::wheelEvent(QWheelEvent* event)
{
    // Otherwise the timer's next turn would pull the view back to the end while the user scrolls.
    m_followEnd = false;
    QAbstractScrollArea::wheelEvent(event);
}

void MivPagedTextView::mousePressEvent(QMouseEvent* event)
{
    m_followEnd = false;
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MivPagedTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    moveCursor(positionAt(event->position().toPoint()), true);
}

void MivPagedTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        const qint64 last = lastRow();
        // Set directly and not through setSelection, which would scroll to the end. While the text
        // is being indexed, this covers the rows found so far.
        m_anchor = Position();
        m_cursor = Position{last, rowLength(last)};
        viewport()->update();
        Q_EMIT cursorPositionChanged();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    // Keys other than the two handled above end the following; Ctrl+End may turn it on again
    // below.
    m_followEnd = false;
    const qint64 page = visibleRows();
    Position to = m_cursor;
    switch (event->key()) {
    case Qt::Key_Up:
        // May give row -1, or with Down a row past the end; moveCursor clamps both.
        to.row -= 1;
        break;
    case Qt::Key_Down:
        to.row += 1;
        break;
    case Qt::Key_PageUp:
        // View and cursor move by the same count, so the cursor keeps its height on the screen:
        // with 40 rows visible, top 100 and cursor 110 become 60 and 70.
        scrollToRow(topRow() - page);
        to.row -= page;
        break;
    case Qt::Key_PageDown:
        scrollToRow(topRow() + page);
        to.row += page;
        break;
    case Qt::Key_Left:
        if (to.column > 0)
            to.column -= 1;
        else if (to.row > 0)
            to = Position{to.row - 1, rowLength(to.row - 1)};
        break;
    case Qt::Key_Right:
        if (to.column < rowLength(to.row))
            to.column += 1;
        else if (to.row < lastRow())
            to = Position{to.row + 1, 0};
        break;
    case Qt::Key_Home:
        to = control ? Position() : Position{to.row, 0};
        break;
    case Qt::Key_End:
        if (control) {
            // Asked before the row count: a count read just before the index
            // completed, with the index then found whole, would stay the end.
            m_followEnd = m_text && !m_text->isIndexed();
            const qint64 last = lastRow();
            to = Position{last, rowLength(last)};
        } else {
            to.column = rowLength(to.row);
        }
        break;
    default:
        // Keys not handled here go to the base class and leave cursor and selection alone.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    moveCursor(to, extend);
}
