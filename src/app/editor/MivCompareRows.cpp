#include "app/editor/MivCompareRows.h"

#include <algorithm>

namespace {

using Break = MivCompareRows::Break;

bool endsBlock(char16_t c)
{
    // Nearly every character is above CR and below the separators.
    if (c > u'\r' && c < 0x2029)
        return false;
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// One side's pieces, and the rows each line in pieces takes beyond its
// first: (line, rows) by line, lines counted by their line feeds as the
// alignment counts them.
struct Pieces
{
    MivCompareRows::Side breaks;
    std::vector<std::pair<qsizetype, qsizetype>> extraRows;
};

Pieces piecesOf(QStringView text, qsizetype longestLine, qsizetype pieceLength)
{
    Pieces pieces;
    const qsizetype size = text.size();
    if (size <= longestLine)
        return pieces;
    const char16_t* const units = text.utf16();
    qsizetype line = 0;
    qsizetype blockStart = 0;
    for (;;) {
        qsizetype end = blockStart;
        while (end < size && !endsBlock(units[end]))
            ++end;
        qsizetype next = end + 1;
        if (end < size && units[end] == u'\r' && next < size && units[next] == u'\n')
            ++next;
        if (end - blockStart > longestLine) {
            qsizetype added = 0;
            for (qsizetype at = blockStart + pieceLength; at < end; at += pieceLength) {
                // A pair stays whole.
                if (QChar::isLowSurrogate(units[at]) && QChar::isHighSurrogate(units[at - 1]) && ++at >= end)
                    break;
                pieces.breaks.push_back({at, Break::Kind::Piece, 0});
                ++added;
            }
            if (!pieces.extraRows.empty() && pieces.extraRows.back().first == line)
                pieces.extraRows.back().second += added;
            else
                pieces.extraRows.emplace_back(line, added);
            if (end < size)
                pieces.breaks.push_back({next, Break::Kind::Line, 0});
        }
        if (end >= size)
            break;
        if (units[next - 1] == u'\n')
            ++line;
        blockStart = next;
    }
    return pieces;
}

// Where each of the lines (ascending, each with a count) starts in the text,
// as paddings.
void addPaddings(QStringView text, const std::vector<std::pair<qsizetype, qsizetype>>& lines,
                 MivCompareRows::Side& into)
{
    qsizetype line = 0;
    qsizetype start = 0;
    for (const auto& [target, count] : lines) {
        while (line < target) {
            start = text.indexOf(u'\n', start) + 1;
            ++line;
        }
        into.push_back({start, Break::Kind::Padding, count});
    }
}

} // namespace

std::pair<MivCompareRows::Side, MivCompareRows::Side> MivCompareRows::build(const MivCompareAlignment::Side& left,
                                                                            const MivCompareAlignment::Side& right,
                                                                            qsizetype longestLine,
                                                                            qsizetype pieceLength)
{
    if (longestLine <= 0)
        return {};
    if (pieceLength <= 0 || pieceLength > longestLine)
        pieceLength = longestLine;
    Pieces one = piecesOf(left.text, longestLine, pieceLength);
    Pieces two = piecesOf(right.text, longestLine, pieceLength);
    // The lines whose rows differ, with the rows the side with fewer lacks
    // (lines are paired by their index: the alignment puts line i of both
    // sides level), padded after the line, before the next one: a side's
    // last line has nothing below it to keep level.
    std::vector<std::pair<qsizetype, qsizetype>> padOne, padTwo;
    const auto pad = [](std::vector<std::pair<qsizetype, qsizetype>>& into, const MivCompareAlignment::Side& side,
                        qsizetype line, qsizetype rows) {
        if (rows > 0 && line + 1 < side.lines)
            into.emplace_back(line + 1, rows);
    };
    auto a = one.extraRows.begin();
    auto b = two.extraRows.begin();
    while (a != one.extraRows.end() || b != two.extraRows.end()) {
        const qsizetype line =
            b == two.extraRows.end() || (a != one.extraRows.end() && a->first < b->first) ? a->first : b->first;
        const qsizetype rowsOne = a != one.extraRows.end() && a->first == line ? (a++)->second : 0;
        const qsizetype rowsTwo = b != two.extraRows.end() && b->first == line ? (b++)->second : 0;
        pad(padOne, left, line, rowsTwo - rowsOne);
        pad(padTwo, right, line, rowsOne - rowsTwo);
    }
    addPaddings(left.text, padOne, one.breaks);
    addPaddings(right.text, padTwo, two.breaks);
    for (Side* side : {&one.breaks, &two.breaks}) {
        std::stable_sort(side->begin(), side->end(), [](const Break& x, const Break& y) {
            return x.at != y.at ? x.at < y.at : int(x.kind) < int(y.kind);
        });
    }
    return {std::move(one.breaks), std::move(two.breaks)};
}
