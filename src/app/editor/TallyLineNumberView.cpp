/*
 * Keeps an ascending list of the document positions at which numbered lines start, and paints and
 * hit-tests from it. The list is scanned on demand, patched by contentsChanged or handed over
 * through setLineIndices; m_computed tells whether it stands. Its size gives the number of digits
 * and so the thickness needed, which setRuleThickness applies and announces. Painting and hit
 * testing ask the client for the text position at a height and find the line by binary search.
 */
#include "app/editor/TallyLineNumberView.h"

#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextView.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// The label font of the smallest controls.
QFont defaultFont()
{
    QFont font;
    font.setPointSizeF(9.0);
    return font;
}

} // namespace

TallyLineNumberView::TallyLineNumberView(MivTextView* client, QWidget* parent)
    : QWidget(parent)
    , m_font(defaultFont())
    , m_textColor(QColor::fromRgbF(0.42f, 0.42f, 0.42f, 1.0f))
    , m_alternateTextColor(Qt::white)
{
    setObjectName(QStringLiteral("lineNumberView"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // This only drops the starts, so the thickness taken next is that of a single digit; the first
    // call of lineIndices() brings the real one. Both thickness fields are set directly, since a
    // virtual setRuleThickness would not reach a subclass from here.
    setClientView(client);
    m_thickness = calculateThickness();
    m_ruleThickness = m_thickness;
}

TallyLineNumberView::~TallyLineNumberView() = default;

void TallyLineNumberView::setClientView(MivTextView* client)
{
    // The old connection goes first, or edits of the former document would patch the starts of the
    // new one.
    QObject::disconnect(m_documentConnection);
    m_client = client;
    if (client) {
        m_documentConnection =
            connect(client->document(), &QTextDocument::contentsChange, this, &TallyLineNumberView::contentsChanged);
    }
    invalidateLineIndices();
}

const std::vector<qsizetype>& TallyLineNumberView::lineIndices()
{
    if (!m_computed)
        calculateLines();
    return m_lineIndices;
}

void TallyLineNumberView::invalidateLineIndices()
{
    // Neither scans nor redraws: the next lineIndices() scans. Until then contentsChanged has no
    // list to patch and just asks for a redraw.
    m_lineIndices.clear();
    m_computed = false;
}

void TallyLineNumberView::setLineIndices(std::vector<qsizetype> indices)
{
    // The list is not checked here. It has to be ascending, as the look-ups are binary searches.
    m_lineIndices = std::move(indices);
    m_computed = true;
    const double before = m_thickness;
    m_thickness = calculateThickness();
    // The thickness is applied when the need changed at all, or when the ruler is off by more than
    // a point for another reason.
    if (m_thickness != before || std::abs(m_ruleThickness - m_thickness) > 1.0)
        setRuleThickness(m_thickness);
    update();
}

void TallyLineNumberView::refresh()
{
    invalidateLineIndices();
    calculateLines();
    update();
}

void TallyLineNumberView::refresh(bool apply)
{
    // Taken before refresh(), which overwrites m_thickness. That call leaves differences of up to
    // a point alone; the lines below apply those too.
    const double before = m_thickness;
    refresh();
    if (apply && m_thickness != before)
        setRuleThickness(m_thickness);
}

bool TallyLineNumberView::countsLineAt(const QTextBlock&, qsizetype) const { return true; }

void TallyLineNumberView::scanBlocks(const QTextBlock& first, const QTextBlock& last, std::vector<qsizetype>& out) const
{
    const bool filtering = skipsLines();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // Starts of earlier blocks are already in the list, so the filter below works from this
        // index on and leaves them alone.
        const qsizetype begin = qsizetype(out.size());
        out.push_back(block.position());
        // Lines that end inside a block (U+2028, NEL).
        MivLineStarts::appendStartsAfterLineEnds(block.text(), block.position(), out);
        if (filtering) {
            // Compacts in place: `kept` trails `it` and takes over the starts that pass. With 10,
            // 14 and 20 found and 14 refused, 20 moves into the second place and the leftover
            // third entry is erased.
            auto kept = out.begin() + begin;
            for (auto it = out.begin() + begin; it != out.end(); ++it) {
                // Position 0 is the first line of the document, which is asked about separately so
                // that it can keep its number when countsLineAt refuses it.
                if ((*it == 0 && numbersFirstLine(block)) || countsLineAt(block, *it))
                    *kept++ = *it;
            }
            out.erase(kept, out.end());
        }
        // Tested after the block was scanned, so `last` is included.
        if (block == last)
            break;
    }
}

void TallyLineNumberView::calculateLines()
{
    m_lineIndices.clear();
    if (m_client) {
        QTextDocument* document = m_client->document();
        if (!skipsLines()) {
            // One pass over the raw text, whose block separators are U+2029.
            m_lineIndices = MivLineStarts::lineStarts(document->toRawText());
        } else {
            scanBlocks(document->firstBlock(), document->lastBlock(), m_lineIndices);
        }
    }
    // Set ahead of setRuleThickness, whose signal may lead a handler back to lineIndices(): it
    // then gets the finished list instead of starting another scan. Without a client the empty
    // list counts as computed until setClientView drops it.
    m_computed = true;
    m_thickness = calculateThickness();
    if (std::abs(m_ruleThickness - m_thickness) > 1.0)
        setRuleThickness(m_thickness);
}

void TallyLineNumberView::contentsChanged(int position, int removed, int added)
{
    // A ruler that follows no edits is redrawn with its view: the compare
    // window's fill appends mostly below the screen.
    if (!m_followsEdits)
        return;
    // Missing starts are scanned by the paint that follows, so there is nothing to patch.
    if (!m_computed || !m_client) {
        update();
        return;
    }
    QTextDocument* document = m_client->document();
    // The document already holds the new text here: `first` is the block where the edit begins,
    // and `last` the one where the inserted text ends. A position past the end falls back to the
    // last block.
    QTextBlock first = document->findBlock(position);
    if (!first.isValid())
        first = document->lastBlock();
    QTextBlock last = document->findBlock(position + added);
    if (!last.isValid())
        last = document->lastBlock();
    if (!first.previous().isValid() && !last.next().isValid()) {
        // The whole text changed (a new text): one pass over the raw text.
        invalidateLineIndices();
        calculateLines();
        update();
        return;
    }
    const qsizetype from = first.position();
    // Positions behind the edit move by this much. With starts 0, 10, 20 and three characters
    // typed at 12, delta is 3 and the next block now starts at 23; 23 less 3 finds the old entry
    // 20, which becomes 23, while the entry 10 is scanned afresh.
    const qsizetype delta = qsizetype(added) - qsizetype(removed);

    std::vector<qsizetype> middle;
    scanBlocks(first, last, middle);

    auto& starts = m_lineIndices;
    // Entries before `head` lie ahead of the first touched block and stay as they are.
    const auto head = std::lower_bound(starts.begin(), starts.end(), from);
    if (!last.next().isValid()) {
        // The edit reaches the end: nothing after it to keep.
        starts.erase(head, starts.end());
        starts.insert(starts.end(), middle.begin(), middle.end());
    } else {
        // The block after the edit starts at the same place in the old text,
        // less the change in length: its start and all after it are shifted.
        const qsizetype oldNext = qsizetype(last.next().position()) - delta;
        // What lies between `head` and `tail` are the old starts of the edited blocks, which
        // `middle` replaces.
        const auto tail = std::lower_bound(head, starts.end(), oldNext);
        const qsizetype headIndex = head - starts.begin();
        const qsizetype tailCount = starts.end() - tail;
        const qsizetype tailIndex = tail - starts.begin();
        const qsizetype middleCount = qsizetype(middle.size());
        const qsizetype newTailIndex = headIndex + middleCount;
        // The tail is moved so that `middle` fits exactly. A line break typed at 12 into starts 0,
        // 10, 20 gives middle 10, 13, so the tail goes from index 2 to 3 and the result is 0, 10,
        // 13, 21.
        if (newTailIndex != tailIndex) {
            if (newTailIndex > tailIndex) {
                // Growing needs the room first and then a move from the back, because source and
                // target overlap; shrinking moves from the front and cuts off the rest afterwards.
                starts.resize(size_t(newTailIndex + tailCount));
                std::move_backward(starts.begin() + tailIndex, starts.begin() + tailIndex + tailCount, starts.end());
            } else {
                std::move(starts.begin() + tailIndex, starts.end(), starts.begin() + newTailIndex);
                starts.resize(size_t(newTailIndex + tailCount));
            }
        }
        std::copy(middle.begin(), middle.end(), starts.begin() + headIndex);
        if (delta != 0) {
            for (auto it = starts.begin() + newTailIndex; it != starts.end(); ++it)
                *it += delta;
        }
    }

    const double before = m_thickness;
    m_thickness = calculateThickness();
    // Both conditions must hold, so an edit that leaves the needed width alone does not undo a
    // thickness somebody set on the ruler.
    if (m_thickness != before && std::abs(m_ruleThickness - m_thickness) > 1.0)
        setRuleThickness(m_thickness);
    update();
}

qsizetype TallyLineNumberView::lineIndexOf(qsizetype position) const
{
    // The last line whose start is not beyond the position.
    const auto& starts = m_lineIndices;
    // Looks at the list as it stands and does not compute it, so callers fetch lineIndices()
    // first. An empty list and a position before the first start both give 0.
    if (starts.empty())
        return 0;
    // With starts 0, 10, 20, position 19 finds the entry 20 and steps back to index 1; position 20
    // itself gives index 2.
    const auto it = std::upper_bound(starts.begin(), starts.end(), position);
    return it == starts.begin() ? 0 : (it - starts.begin()) - 1;
}

QPoint TallyLineNumberView::positionForCharacterIndex(qsizetype index)
{
    const auto& starts = lineIndices();
    if (starts.empty())
        return QPoint(int(index), 0);
    const qsizetype line = lineIndexOf(index);
    return QPoint(int(index - starts[size_t(line)]), int(line));
}

qsizetype TallyLineNumberView::lineNumberForCharacterIndex(qsizetype index)
{
    // This number is 0-based, unlike the one lineNumberForLocation gives.
    return positionForCharacterIndex(index).y();
}

QRectF TallyLineNumberView::lineRect(qsizetype start) const
{
    // The starts may run ahead of the text (the compare window hands over
    // those of the whole text before it is written): a line not there yet
    // has no place.
    if (!m_client || start < 0 || start >= m_client->document()->characterCount())
        return {};
    QTextCursor cursor(m_client->document());
    cursor.setPosition(int(start));
    return QRectF(m_client->cursorRect(cursor));
}

qsizetype TallyLineNumberView::lineNumberForLocation(double y)
{
    const auto& starts = lineIndices();
    if (!m_client || starts.empty())
        return kNotFound;
    // The left edge of the viewport gives the start of the row at that height. Rounding down keeps
    // heights just above the top negative instead of turning them into 0.
    const qsizetype position = m_client->cursorForPosition(QPoint(0, int(std::floor(y)))).position();
    const qsizetype line = lineIndexOf(position);
    // Only the first row of a line is its number's place.
    const QRectF rect = lineRect(starts[size_t(line)]);
    // The lower bound belongs to the row and the upper does not, so a height on the border goes to
    // the row below. Wrapped rows fall outside, and so does the empty rectangle lineRect gives for
    // a start beyond the text.
    if (rect.top() <= y && y < rect.top() + rect.height())
        return line + 1;
    return kNotFound;
}

TallyLineNumberMarker* TallyLineNumberView::markerAtLine(quint64 line) const
{
    // Keys are 0-based and unsigned: 0 less 1 would wrap round to the largest key. The pointer
    // returned stays owned by the ruler and lasts until the marker is replaced or removed.
    if (line == 0)
        return nullptr;
    const auto it = m_linesToMarkers.find(line - 1);
    return it == m_linesToMarkers.end() ? nullptr : it->second.get();
}

void TallyLineNumberView::addMarker(std::unique_ptr<TallyLineNumberMarker> marker)
{
    if (!marker || marker->lineNumber() == 0)
        return;
    // Read before the move, which leaves `marker` empty. A marker already at the key is destroyed
    // by the assignment.
    const quint64 key = marker->lineNumber() - 1;
    m_linesToMarkers[key] = std::move(marker);
    update();
}

void TallyLineNumberView::removeMarker(quint64 line)
{
    if (line == 0)
        return;
    m_linesToMarkers.erase(line - 1);
    update();
}

void TallyLineNumberView::setMarkers(std::vector<std::unique_ptr<TallyLineNumberMarker>> markers)
{
    m_linesToMarkers.clear();
    // When several markers name one line, the last of them stays.
    for (auto& marker : markers)
        addMarker(std::move(marker));
    // addMarker asks for a redraw only when it accepts a marker; an empty list still has to wipe
    // the old ones from the screen.
    update();
}

double TallyLineNumberView::calculateThickness() const
{
    // No lines (no client yet) measure as one digit.
    const qsizetype lines = qMax<qsizetype>(qsizetype(m_lineIndices.size()), 1);
    // 999 lines give 3 digits and 1000 give 4, so the width moves in steps at powers of ten and
    // not with each new line.
    const int digits = int(std::floor(std::log10(double(lines)))) + 1;
    const double width = QFontMetricsF(m_font).horizontalAdvance(QString(digits, QLatin1Char('8')));
    // A text width of 21.3 needs 29.3 and ends at the minimum of 36; one of 31.2 needs 39.2 and is
    // rounded up to 40.
    return std::ceil(std::max(width + 8.0, kMinimumThickness));
}

void TallyLineNumberView::setRuleThickness(double thickness)
{
    // An unchanged value ends here, which also stops a handler of the signal that sets the same
    // thickness from going round in circles.
    if (m_ruleThickness == thickness)
        return;
    // Stored before the signal, so that handlers reading ruleThickness() or sizeHint() see the new
    // value.
    m_ruleThickness = thickness;
    updateGeometry();
    Q_EMIT ruleThicknessChanged(thickness);
    update();
}

void TallyLineNumberView::setFont(const QFont& font)
{
    m_font = font;
    update();
}

void TallyLineNumberView::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void TallyLineNumberView::setAlternateTextColor(const QColor& color)
{
    m_alternateTextColor = color;
    update();
}

void TallyLineNumberView::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    update();
}

QSize TallyLineNumberView::sizeHint() const { return QSize(int(std::ceil(m_ruleThickness)), 0); }

void TallyLineNumberView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    if (m_backgroundColor) {
        painter.fillRect(bounds, *m_backgroundColor);
        painter.setPen(QPen(QColor::fromRgbF(0.58f, 0.58f, 0.58f, 1.0f), 1.0));
        const double x = bounds.right() + 1.0 - 0.5;
        painter.drawLine(QPointF(x, bounds.top()), QPointF(x, bounds.bottom() + 1.0));
    }
    if (!m_client)
        return;
    // The first paint after the starts were dropped does the scan here.
    const auto& starts = lineIndices();
    if (starts.empty())
        return;
    const QRect dirty = event->rect();
    // The positions at the top left and just below the bottom right of the dirty area bound the
    // loop, so the cost follows the visible lines and not the length of the text.
    const qsizetype top = m_client->cursorForPosition(QPoint(0, qMax(0, dirty.top()))).position();
    const qsizetype bottom =
        m_client->cursorForPosition(QPoint(m_client->viewport()->width(), dirty.bottom() + 1)).position();

    painter.setFont(m_font);
    const QFontMetricsF metrics(m_font);
    const double width = bounds.width();
    // The position after the last character. An empty last line starts exactly here and is still
    // numbered; starts beyond it belong to text not written yet.
    const qsizetype textEnd = m_client->document()->characterCount() - 1;
    for (qsizetype line = lineIndexOf(top); line < qsizetype(starts.size()); ++line) {
        const qsizetype start = starts[size_t(line)];
        if (start > bottom + 1 || start > textEnd)
            break;
        const QRectF row = lineRect(start);
        // When the dirty area begins within a wrapped line, the loop starts at that line, whose
        // first row lies above and is passed over.
        if (row.bottom() < dirty.top())
            continue;
        if (row.top() > dirty.bottom())
            break;
        const TallyLineNumberMarker* marker = markerAtLine(quint64(line) + 1);
        if (marker && !marker->image().isNull()) {
            const QImage& image = marker->image();
            const double ratio = image.devicePixelRatio();
            // The size is divided by the pixel ratio because drawing uses logical points. The
            // image sits 1 point from the right edge, and only the height of its origin counts: a
            // row at 40 of height 16 with an origin at 5 puts the image's top at 43.
            const QPointF at(width - image.width() / ratio - 1.0,
                             row.top() + row.height() / 2.0 - marker->imageOrigin().y());
            painter.drawImage(at, image);
        }
        const QString label = QString::number(line + 1);
        const double labelWidth = metrics.horizontalAdvance(label);
        const double labelHeight = metrics.height();
        // A marker without an image still changes the colour of its number. The number is drawn
        // after the image and so lies over it.
        painter.setPen(marker ? m_alternateTextColor : m_textColor);
        painter.drawText(
            QRectF(width - labelWidth - 4.0, row.top() + (row.height() - labelHeight) / 2.0, labelWidth, labelHeight),
            Qt::AlignRight | Qt::AlignVCenter, label);
    }
}
