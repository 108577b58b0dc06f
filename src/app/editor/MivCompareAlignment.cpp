/*
 * Builds two texts whose shared lines match up, from a list of diff runs. build walks the runs in
 * order; append adds a run to a side and keeps its line count and last line start in step with the
 * text, and addFillers uses those two to pad the shorter side. Spans must stay in text order and
 * filler indices ascending, since lineNumbers walks the fillers only once.
 */
#include "app/editor/MivCompareAlignment.h"

namespace {

using Side = MivCompareAlignment::Side;
using Span = MivCompareAlignment::Span;
using Style = MivCompareAlignment::Style;

void append(Side& side, const QString& text, bool marked)
{
    if (text.isEmpty())
        return;
    // Taken before the text grows, as the run's start. Appending "ab\ncd" to an empty side gives 2
    // lines and a last line start of 3.
    const qsizetype at = side.text.size();
    if (marked)
        side.spans.append({at, text.size(), Style::OneSide});
    side.text += text;
    const qsizetype feeds = text.count(QLatin1Char('\n'));
    if (feeds > 0) {
        side.lines += feeds;
        side.lastLineStart = at + text.lastIndexOf(QLatin1Char('\n')) + 1;
    }
}

void addFillers(Side& side, qsizetype count)
{
    const qsizetype firstFiller = side.lines - 1;
    if (side.lastLineStart == side.text.size()) {
        side.spans.append({side.text.size(), count, Style::Filler});
        side.text += QString(count, QLatin1Char('\n'));
        side.lastLineStart = side.text.size();
    } else {
        // Before the unfinished last line, which moves down past them; a
        // marked run that reaches into that line is cut there.
        const qsizetype at = side.lastLineStart;
        side.text.insert(at, QString(count, QLatin1Char('\n')));
        QList<Span> moved;
        // Spans are in text order, so the walk goes backwards and stops at the first one that ends
        // before the insertion.
        for (qsizetype i = side.spans.size() - 1; i >= 0; --i) {
            Span& span = side.spans[i];
            if (span.start + span.length <= at)
                break;
            if (span.start >= at) {
                span.start += count;
            } else {
                // For "a\nbc" marked as {0, 4} and one filler at 2, the tail is 2: the span
                // shrinks to {0, 2} and the rest becomes {3, 2}, leaving {2, 1} for the filler.
                const qsizetype tail = span.start + span.length - at;
                span.length -= tail;
                moved.prepend({at + count, tail, span.style});
            }
        }
        // Finds the place after the spans before the insertion and ahead of those just shifted,
        // which keeps the list in text order.
        qsizetype insertAt = side.spans.size();
        while (insertAt > 0 && side.spans[insertAt - 1].start >= at + count)
            --insertAt;
        side.spans.insert(insertAt, {at, count, Style::Filler});
        for (const Span& span : moved)
            side.spans.insert(insertAt + 1, span);
        side.lastLineStart += count;
    }
    for (qsizetype i = 0; i < count; ++i)
        side.fillerLines.append(firstFiller + i);
    side.lines += count;
}

} // namespace

std::pair<MivCompareAlignment::Side, MivCompareAlignment::Side> MivCompareAlignment::build(
    const MivTextDiff::Diffs& diffs)
{
    Side left;
    Side right;
    // Each side's text grows by every run it shows: reserved at once, it
    // is not copied again and again as it grows.
    qsizetype leftLength = 0, rightLength = 0;
    // Uses the same split as the loop below, but leaves out fillers, so padding can still make a
    // text grow past its reserve.
    for (const MivTextDiff::Diff& diff : diffs) {
        leftLength += diff.operation != MivTextDiff::Operation::Insert ? diff.text.size() : 0;
        rightLength += diff.operation != MivTextDiff::Operation::Delete ? diff.text.size() : 0;
    }
    left.text.reserve(leftLength);
    right.text.reserve(rightLength);
    for (const MivTextDiff::Diff& diff : diffs) {
        switch (diff.operation) {
        case MivTextDiff::Operation::Delete:
            append(left, diff.text, true);
            break;
        case MivTextDiff::Operation::Insert:
            append(right, diff.text, true);
            break;
        case MivTextDiff::Operation::Equal:
            // An equal run without a line feed is added unpadded. Delete "x\n" then equal "y\n"
            // leaves left at 2 lines and right at 1, so right gets one filler and "y" is on line
            // index 1 on both sides.
            if (diff.text.contains(QLatin1Char('\n'))) {
                if (left.lines < right.lines)
                    addFillers(left, right.lines - left.lines);
                else if (right.lines < left.lines)
                    addFillers(right, left.lines - right.lines);
            }
            append(left, diff.text, false);
            append(right, diff.text, false);
            break;
        }
    }
    // No padding follows the last run, so the sides may end with different line counts.
    return {std::move(left), std::move(right)};
}

QList<qsizetype> MivCompareAlignment::lineNumbers(const Side& side)
{
    QList<qsizetype> numbers;
    numbers.reserve(side.lines);
    qsizetype filler = 0;
    qsizetype next = 1;
    for (qsizetype line = 0; line < side.lines; ++line) {
        // Four lines with fillers 1 and 2 give 1, 0, 0, 2: a filler does not use up a number.
        if (filler < side.fillerLines.size() && side.fillerLines[filler] == line) {
            numbers.append(0);
            ++filler;
        } else {
            numbers.append(next++);
        }
    }
    return numbers;
}
