#pragma once

#include "app/editor/TallyLineNumberView.h"

#include <QTextFormat>

// The ruler of the compare window: lines that the window inserts to line
// the two texts up (filler lines, whose first character carries
// kExtraLineProperty) get no number, and the real lines are numbered on
// without gaps. The first line is always numbered.
class MivCompareLineNumberView : public TallyLineNumberView
{
    Q_OBJECT

public:
    // The character-format property that marks a filler line ("extraline").
    static constexpr int kExtraLineProperty = QTextFormat::UserProperty + 0x6578;

    using TallyLineNumberView::TallyLineNumberView;

protected:
    bool countsLineAt(const QTextBlock& block, qsizetype start) const override;
    bool skipsLines() const override { return true; }
};
