#include "app/controls/MivWrappedLabel.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

// Large enough for any text, small enough to add margins to.
constexpr int kUnbounded = 1 << 24;
// The narrowest a layout may make the label, in average characters.
constexpr int kNarrowestCharacters = 20;

// Blanks end runs; a no-break space holds its neighbours together.
bool isBlank(QChar c) { return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F); }

// Where a path or a name made of parts reads well when cut.
bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('_'); }

// How much of the run's start fits the width: all of it, or the longest
// start that ends between two characters (never inside one drawn as one,
// an accent on its letter), at least one character. A cut just after a
// separator is preferred when the line stays at least half full; a path
// holds one every few characters.
qsizetype fittingLength(const QString& run, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(run) <= width)
        return run.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
    std::vector<qsizetype> ends;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
        ends.push_back(end);
    if (ends.empty())
        return run.size();
    // Estimated from the characters' own advances, then measured as a
    // whole: kerning and rounding make the two differ by a few pixels.
    const QFontMetricsF exact(metrics);
    qreal summed = 0;
    std::size_t fits = 0;
    for (qsizetype start = 0; fits < ends.size(); start = ends[fits++]) {
        summed += exact.horizontalAdvance(run.mid(start, ends[fits] - start));
        if (summed > width)
            break;
    }
    while (fits < ends.size() && metrics.horizontalAdvance(run.left(ends[fits])) <= width)
        ++fits;
    while (fits > 0 && metrics.horizontalAdvance(run.left(ends[fits - 1])) > width)
        --fits;
    if (fits == 0)
        return ends.front();
    for (std::size_t end = fits; end > 0; --end) {
        if (isSeparator(run.at(ends[end - 1] - 1))) {
            if (2 * metrics.horizontalAdvance(run.left(ends[end - 1])) >= width)
                return ends[end - 1];
            break;
        }
    }
    return ends[fits - 1];
}

} // namespace

MivWrappedLabel::MivWrappedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QStringList MivWrappedLabel::wrappedLines(const QString& text, const QFontMetrics& metrics, int width)
{
    width = std::max(width, 1);
    QStringList lines;
    for (QStringView paragraph : QStringView(text).split(QLatin1Char('\n'))) {
        if (paragraph.endsWith(QLatin1Char('\r')))
            paragraph.chop(1);
        // Blanks that open a paragraph (an indented line of a reply) are
        // shown; those where a line was wrapped are not.
        QString line;
        qsizetype at = 0;
        while (at < paragraph.size()) {
            qsizetype runStart = at;
            while (runStart < paragraph.size() && isBlank(paragraph.at(runStart)))
                ++runStart;
            if (runStart == paragraph.size())
                break;
            qsizetype runEnd = runStart;
            while (runEnd < paragraph.size() && !isBlank(paragraph.at(runEnd)))
                ++runEnd;
            // A tab or a line feed among blanks draws as a box: a blank.
            const QString gap(runStart - at, QLatin1Char(' '));
            const QString run = paragraph.sliced(runStart, runEnd - runStart).toString();
            at = runEnd;
            const QString candidate = line + gap + run;
            if (metrics.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            // The run starts the next line; only when it does not fit there
            // either is it broken inside.
            line = run;
            for (qsizetype cut = fittingLength(line, metrics, width); cut < line.size();
                 cut = fittingLength(line, metrics, width)) {
                lines << line.left(cut);
                line.remove(0, cut);
            }
        }
        lines << line;
    }
    return lines;
}

QStringList MivWrappedLabel::lines(int width) const
{
    width = std::max(width, 1);
    if (m_wrappedText != text() || m_wrappedFont != font()) {
        m_wrappedText = text();
        m_wrappedFont = font();
        m_wrapped.clear();
    }
    for (const auto& [keptWidth, kept] : std::as_const(m_wrapped)) {
        if (keptWidth == width)
            return kept;
    }
    QStringList wrapped = wrappedLines(m_wrappedText, fontMetrics(), width);
    if (m_wrapped.size() == kWidthsKept)
        m_wrapped.removeFirst();
    m_wrapped.append({width, wrapped});
    return wrapped;
}

QSize MivWrappedLabel::frameExtent() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 2 * margin(), margins.top() + margins.bottom() + 2 * margin());
}

QSize MivWrappedLabel::textSize(int width) const
{
    if (text().isEmpty())
        return QSize(0, 0);
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    const QStringList shown = lines(width);
    for (const QString& line : shown)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return QSize(widest, int(shown.size()) * metrics.lineSpacing());
}

int MivWrappedLabel::heightForWidth(int width) const
{
    const QSize frame = frameExtent();
    return textSize(width - frame.width()).height() + frame.height();
}

QSize MivWrappedLabel::sizeHint() const
{
    const int paragraph = fontMetrics().averageCharWidth() * kParagraphCharacters;
    const int width = std::min(textSize(kUnbounded).width(), paragraph) + frameExtent().width();
    return QSize(width, heightForWidth(width));
}

QSize MivWrappedLabel::minimumSizeHint() const
{
    // The height is the one at the narrowest width, so no text is ever cut
    // short: a host that keeps the label wider says so by its minimum width.
    const int narrowest = fontMetrics().averageCharWidth() * kNarrowestCharacters + frameExtent().width();
    const int width = std::max(minimumWidth(), std::min(sizeHint().width(), narrowest));
    return QSize(width, heightForWidth(width));
}

void MivWrappedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int spacing = fontMetrics().lineSpacing();
    QRect line(area.topLeft(), QSize(area.width(), spacing));
    for (const QString& shown : lines(area.width())) {
        style()->drawItemText(&painter, line, Qt::AlignLeft | Qt::AlignTop, palette(), isEnabled(), shown,
                              foregroundRole());
        line.translate(0, spacing);
    }
}
