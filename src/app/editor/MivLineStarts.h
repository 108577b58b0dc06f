#pragma once

#include <QStringView>

#include <vector>

// Where the lines of a text start. A line ends at LF, CR, CR LF (one end),
// NEL (U+0085), LINE SEPARATOR (U+2028) or PARAGRAPH SEPARATOR (U+2029);
// the first line starts at 0, and a text ending with a line end has an
// empty last line of its own, so an empty text has one line.
class MivLineStarts
{
public:
    MivLineStarts() = delete;

    static bool isLineEnd(char16_t c)
    {
        // Everything above CR but below NEL, and most above NEL, ends no
        // line: one comparison decides for nearly every character.
        if (c > u'\r' && c != 0x85 && (c & 0xFFFE) != 0x2028)
            return false;
        return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
    }

    // The start of every line of the text, in ascending order.
    static std::vector<qsizetype> lineStarts(QStringView text);
    // Appends offset + the index after each line end of the text: the
    // starts of the lines that follow them.
    static void appendStartsAfterLineEnds(QStringView text, qsizetype offset, std::vector<qsizetype>& starts);
};
