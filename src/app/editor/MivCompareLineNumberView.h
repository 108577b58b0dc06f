#pragma once

#include "app/editor/TallyLineNumberView.h"

#include <QTextFormat>

// The ruler of the compare window: lines that the window inserts to line
// the two texts up (filler lines: a block whose format carries
// kExtraLineProperty, or a line whose first character does) get no number,
// and the real lines are numbered on without gaps. The first line is
// numbered unless its block is a filler.
class MivCompareLineNumberView : public TallyLineNumberView
{
    Q_OBJECT

public:
    // The character-format property that marks a filler line ("extraline").
    static constexpr int kExtraLineProperty = QTextFormat::UserProperty + 0x6578;

    using TallyLineNumberView::TallyLineNumberView;

protected:
    bool countsLineAt(const QTextBlock& block, qsizetype start) const override;
    bool numbersFirstLine(const QTextBlock& block) const override;
    bool skipsLines() const override { return true; }
};
