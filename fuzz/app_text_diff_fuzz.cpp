// The compare window's differences and aligned texts, over two texts of any
// content. Whatever they hold: the script spells both texts, in line mode
// and by characters, before and after the semantic clean-up; no two runs of
// one kind stand side by side; and in the aligned texts each equal run that
// holds a line feed starts on the same line on both sides, and each side is
// its text again once its filler lines are taken out. The rows the window
// shows them in (long lines in pieces, padding) keep every line that has
// one after it on both sides as many rows high on both.
//
// Input: the two texts (UTF-8) separated by the byte 0x1E.

#include "FuzzSupport.h"

#include "app/editor/MivCompareAlignment.h"
#include "app/editor/MivCompareRows.h"
#include "app/editor/MivTextDiff.h"

#include <map>

namespace {

void checkScript(const MivTextDiff::Diffs& diffs, const QString& a, const QString& b)
{
    FUZZ_CHECK(MivTextDiff::text1(diffs) == a, show(a), show(MivTextDiff::text1(diffs)));
    FUZZ_CHECK(MivTextDiff::text2(diffs) == b, show(b), show(MivTextDiff::text2(diffs)));
    for (qsizetype i = 0; i < diffs.size(); ++i) {
        FUZZ_CHECK(!diffs[i].text.isEmpty(), "an empty run", std::to_string(i));
        if (i > 0)
            FUZZ_CHECK(diffs[i].operation != diffs[i - 1].operation, "two runs of one kind", std::to_string(i));
    }
}

// The rows each line of a side takes, by line, for its lines that end with
// a line feed.
std::map<qsizetype, qsizetype> rowsByLine(const MivCompareAlignment::Side& side, const MivCompareRows::Side& breaks)
{
    std::map<qsizetype, qsizetype> rows;
    qsizetype line = 0;
    qsizetype start = 0;
    size_t next = 0;
    for (;;) {
        const qsizetype end = side.text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            break;
        qsizetype count = 1;
        for (; next < breaks.size() && breaks[next].at <= end; ++next) {
            FUZZ_CHECK(breaks[next].kind != MivCompareRows::Break::Kind::Padding || breaks[next].at == start,
                       "padding inside a line", std::to_string(breaks[next].at));
            count += breaks[next].kind == MivCompareRows::Break::Kind::Piece;
        }
        // The padding goes before the next line.
        for (size_t k = next; k < breaks.size() && breaks[k].at == end + 1; ++k)
            count += breaks[k].kind == MivCompareRows::Break::Kind::Padding ? breaks[k].count : 0;
        rows[line++] = count;
        start = end + 1;
    }
    return rows;
}

void checkRows(const MivCompareAlignment::Side& left, const MivCompareAlignment::Side& right)
{
    const auto [leftRows, rightRows] = MivCompareRows::build(left, right, 8, 3);
    for (const auto& [side, breaks] : {std::pair{&left, &leftRows}, std::pair{&right, &rightRows}}) {
        for (size_t i = 0; i < breaks->size(); ++i) {
            const MivCompareRows::Break& b = (*breaks)[i];
            FUZZ_CHECK(b.at >= 0 && b.at <= side->text.size(), "a break outside the text", std::to_string(b.at));
            if (i > 0)
                FUZZ_CHECK((*breaks)[i - 1].at <= b.at, "breaks out of order", std::to_string(b.at));
            if (b.kind == MivCompareRows::Break::Kind::Piece)
                FUZZ_CHECK(b.at > 0 && b.at < side->text.size() && !side->text[b.at].isLowSurrogate(),
                           "a piece in a pair or at an end", std::to_string(b.at));
        }
    }
    const auto one = rowsByLine(left, leftRows);
    const auto two = rowsByLine(right, rightRows);
    for (const auto& [line, rows] : one) {
        const auto other = two.find(line);
        if (other != two.end())
            FUZZ_CHECK(rows == other->second, "a line not level", std::to_string(line));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\x1e');
    const QString a = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString b = cut < 0 ? QString() : QString::fromUtf8(bytes.mid(cut + 1));
    MivTextDiff differ;
    for (bool lineMode : {true, false}) {
        MivTextDiff::Diffs diffs = differ.diff(a, b, lineMode);
        checkScript(diffs, a, b);
        MivTextDiff::cleanupSemantic(diffs);
        checkScript(diffs, a, b);
        if (!lineMode)
            continue;
        const auto [left, right] = MivCompareAlignment::build(diffs);
        for (const auto& [side, text] : {std::pair{left, a}, std::pair{right, b}}) {
            QString without = side.text;
            for (qsizetype i = side.spans.size() - 1; i >= 0; --i) {
                if (side.spans[i].style == MivCompareAlignment::Style::Filler)
                    without.remove(side.spans[i].start, side.spans[i].length);
            }
            FUZZ_CHECK(without == text, show(text), show(without));
        }
        checkRows(left, right);
        // Each equal run with a line feed, appended last, leaves both sides
        // with as many lines.
        if (diffs.size() <= 200) {
            for (qsizetype k = 0; k < diffs.size(); ++k) {
                if (diffs[k].operation != MivTextDiff::Operation::Equal || !diffs[k].text.contains(QLatin1Char('\n')))
                    continue;
                const auto [l, r] = MivCompareAlignment::build(diffs.mid(0, k + 1));
                FUZZ_CHECK(l.lines == r.lines, "an equal run starts on different lines", std::to_string(k));
            }
        }
    }
    return 0;
}
