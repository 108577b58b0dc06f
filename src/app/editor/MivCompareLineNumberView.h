#pragma once

#include "app/editor/TallyLineNumberView.h"

#include <QTextFormat>

// The ruler of the compare window: lines that the window inserts to line
// the two texts up (filler lines: a block whose format carries
// kExtraLineProperty, or a line whose first character does) get no number,
// nor does a block that goes on with the line before it (a piece of a long
// line: its block format carries kPieceProperty), and the real lines are
// numbered on without gaps. The first line is numbered unless its block is
// a filler.
class MivCompareLineNumberView : public TallyLineNumberView
{
    Q_OBJECT

public:
    // The character-format property that marks a filler line ("extraline").
    static constexpr int kExtraLineProperty = QTextFormat::UserProperty + 0x6578;
    // The block-format property that marks a block going on with the line
    // of the block before it.
    static constexpr int kPieceProperty = QTextFormat::UserProperty + 0x6579;

    using TallyLineNumberView::TallyLineNumberView;

protected:
    bool countsLineAt(const QTextBlock& block, qsizetype start) const override;
    bool numbersFirstLine(const QTextBlock& block) const override;
    bool skipsLines() const override { return true; }
};
