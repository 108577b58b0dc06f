/*
 * Searches a paged text by joining a batch of rows into one string, running the expression over it
 * and turning the offsets of a match back into rows and columns. Forwards, find waits for the walk
 * to reach the rows it needs; backwards it reads what is already known, so a search from the end
 * of the text takes its start from endOf. A match, an empty match or a time-out ends the search;
 * otherwise it goes on with an overlapping window.
 */
#include "app/editor/MivPagedTextSearch.h"

#include "platform/RegularExpression.h"
#include "platform/RegularExpressionMatcher.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using Row = MivPagedText::Row;
using Position = MivPagedText::Position;

// Rows joined as the text shows them: the pieces of a line as the line,
// each line end as LF.
struct Window
{
    qint64 firstRow = 0;
    QString text;
    // starts[i] is where row firstRow + i begins in text, and lengths[i] leaves out its LF. The
    // starts are in rising order, which the binary search in positionOf relies on.
    std::vector<qsizetype> starts;
    std::vector<qsizetype> lengths;

    explicit Window(qint64 first, const std::vector<Row>& rows)
        : firstRow(first)
    {
        qsizetype size = 0;
        for (const Row& row : rows)
            size += row.text.size() + 1;
        text.reserve(size);
        starts.reserve(rows.size());
        lengths.reserve(rows.size());
        for (const Row& row : rows) {
            starts.push_back(text.size());
            lengths.push_back(row.text.size());
            text += row.text;
            if (row.next > row.end)
                text += QLatin1Char('\n');
        }
    }

    // Needs a window of at least one row. For the lines "ab" and "cd" the starts are 0 and 3:
    // offset 3 gives the second row, column 0, while offset 2, the LF itself, gives the first row,
    // column 2, which is its end.
    Position positionOf(qsizetype offset) const
    {
        const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
        const size_t i = size_t(std::max<std::ptrdiff_t>(after - starts.begin() - 1, 0));
        return Position{firstRow + qint64(i), std::min<qint64>(offset - starts[i], lengths[i])};
    }
};

MivPagedTextSearch::Match matchIn(const Window& window, const plat::RegularExpressionMatcher::Match& match)
{
    return {window.positionOf(match.start), window.positionOf(match.start + match.length)};
}

} // namespace

MivPagedTextSearch::Position MivPagedTextSearch::endOf(const MivPagedText& text, const std::atomic<bool>& cancelled)
{
    // Asking for the row just past the known ones gives true each time the walk has found more, so
    // the loop ends with the walk. When cancelled, the result is the end of the rows known so far.
    while (text.waitForRow(text.rowCount(), cancelled)) {}
    const qint64 last = std::max<qint64>(text.rowCount() - 1, 0);
    return Position{last, text.row(last).text.size()};
}

MivPagedTextSearch::Match MivPagedTextSearch::find(const MivPagedText& text, const plat::RegularExpression& expression,
                                                   const Position& from, bool backwards,
                                                   const std::atomic<bool>& cancelled, bool* timedOut,
                                                   qint64 windowUnits)
{
    if (timedOut)
        *timedOut = false;
    if (!expression.isValid())
        return {};
    windowUnits = std::max<qint64>(windowUnits, 1);
    // Three answers: nullopt means go on to the next window, a Match that is not found ends the
    // whole search, and a found one is the result.
    const auto search = [&](const Window& window, qsizetype start, qsizetype end) -> std::optional<Match> {
        plat::RegularExpressionMatcher matcher(expression, window.text,
                                               plat::RegularExpressionMatcher::Bounds::Transparent);
        const auto match = backwards ? matcher.lastMatch(start, end) : matcher.firstMatch(start, end);
        if (matcher.timedOut()) {
            if (timedOut)
                *timedOut = true;
            return Match();
        }
        if (!match)
            return std::nullopt;
        // An empty match is none, and the search ends with it.
        return match->length > 0 ? matchIn(window, *match) : Match();
    };

    if (!backwards) {
        qint64 row = from.row;
        bool first = true;
        for (;;) {
            if (cancelled.load())
                return {};
            // Rows before and after the searched ones only show the
            // expression what lies around them (a word boundary, a line's
            // start or end).
            const qint64 before = std::min(kContextRows, row);
            std::vector<Row> rows = text.rows(row - before, before);
            qint64 count = 0;
            qint64 units = 0;
            // More rows than the overlap, so each window moves on.
            while ((units < windowUnits || count <= kOverlapRows) && !cancelled.load()
                   && text.waitForRow(row + count, cancelled)) {
                std::vector<Row> batch = text.rows(row + count, 1024);
                if (batch.empty())
                    break;
                for (Row& each : batch) {
                    // The 1 stands for the line end, so a run of empty rows fills a window too.
                    units += each.text.size() + 1;
                    rows.push_back(std::move(each));
                    ++count;
                    if (units >= windowUnits && count > kOverlapRows)
                        break;
                }
            }
            if (count == 0 || cancelled.load())
                return {};
            const bool more = text.waitForRow(row + count, cancelled);
            if (more) {
                std::vector<Row> after = text.rows(row + count, kContextRows);
                std::move(after.begin(), after.end(), std::back_inserter(rows));
            }
            const Window window(row - before, rows);
            const size_t firstSearched = size_t(before);
            const size_t afterSearched = size_t(before + count);
            // The column counts in the first window alone: later ones begin at least one row below
            // from.row, so nothing before from can turn up in them.
            const qsizetype start = window.starts[firstSearched]
                                    + (first ? std::min<qsizetype>(from.column, window.lengths[firstSearched]) : 0);
            // Up to the start of the first context row, so the LF of the last searched row can be
            // part of a match.
            const qsizetype end = afterSearched < rows.size() ? window.starts[afterSearched] : window.text.size();
            if (const auto found = search(window, start, end))
                return *found;
            if (!more)
                return {};
            // The next window repeats the last rows of this one, so a match
            // across the edge is whole in it.
            row += count > kOverlapRows ? count - kOverlapRows : count;
            first = false;
        }
    }

    qint64 endRow = from.row;
    bool first = true;
    qint64 batch = 1024;
    for (;;) {
        if (cancelled.load())
            return {};
        // With endRow 5000 and a batch of 1024 this is row 3977. Near the top it is held at 0,
        // which also marks the last window.
        const qint64 firstRow = std::max<qint64>(0, endRow - batch + 1);
        const qint64 before = std::min(kContextRows, firstRow);
        const std::vector<Row> rows = text.rows(firstRow - before, before + endRow - firstRow + 1 + kContextRows);
        if (qint64(rows.size()) <= before)
            return {};
        const qint64 count = std::min(endRow - firstRow + 1, qint64(rows.size()) - before);
        const Window window(firstRow - before, rows);
        const size_t firstSearched = size_t(before);
        const size_t lastSearched = size_t(before + count - 1);
        const qsizetype end =
            first ? window.starts[lastSearched] + std::min<qsizetype>(from.column, window.lengths[lastSearched])
                  : (lastSearched + 1 < rows.size() ? window.starts[lastSearched + 1] : window.text.size());
        if (const auto found = search(window, window.starts[firstSearched], end))
            return *found;
        if (firstRow == 0)
            return {};
        // The next window holds about windowUnits, judged by this one.
        const qint64 units = std::max<qint64>(window.text.size(), 1);
        // 1024 rows that held 102400 units become 10485 rows for a window of 1048576. The lower
        // limit of 64 rows is well above the overlap, so each further window still moves up.
        batch = std::clamp<qint64>(qint64(double(batch) * double(windowUnits) / double(units)), kOverlapRows * 8,
                                   1 << 16);
        // The next window ends eight rows into this one: with firstRow 3977, at row 3984. That row
        // is searched whole, as it lies above from.row.
        endRow = std::min(firstRow + kOverlapRows - 1, endRow - 1);
        first = false;
    }
}
