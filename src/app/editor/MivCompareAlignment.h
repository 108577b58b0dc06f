#pragma once

#include "app/editor/MivTextDiff.h"

#include <QList>
#include <QString>

// The two texts of the compare window, aligned: what one side has alone is
// marked, and the other side gets empty filler lines in its place, so that
// every equal run that holds a line feed starts on the same line on both
// sides. Fillers go at the end of a side whose last line is empty, else
// before its last, unfinished line, which moves down past them. No widgets:
// a worker builds it.
class MivCompareAlignment
{
public:
    enum class Style { OneSide, Filler };
    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        Style style = Style::OneSide;
        bool operator==(const Span& other) const = default;
    };
    struct Side
    {
        QString text;
        // Marked runs in text order (equal text is not listed).
        QList<Span> spans;
        // Indices of the filler lines, ascending.
        QList<qsizetype> fillerLines;
        // Lines of the text, an empty last one included.
        qsizetype lines = 1;
        qsizetype lastLineStart = 0;
    };

    // left from the deletes and equal runs, right from the inserts and
    // equal runs.
    static std::pair<Side, Side> build(const MivTextDiff::Diffs& diffs);

    // The ruler's number of each line of the side: 1, 2, ... for its real
    // lines, 0 for a filler.
    static QList<qsizetype> lineNumbers(const Side& side);
};
