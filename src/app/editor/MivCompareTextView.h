#pragma once

#include "app/editor/MivTextView.h"

// A pane of the compare window. Its document holds rows the file does not
// have (filler lines and padding rows, blocks flagged with
// MivCompareLineNumberView::kExtraLineProperty) and breaks it does not have
// either (each piece of a long line after the first, flagged with
// kPieceProperty). A copy or a drag of a selection takes the file's text:
// the flagged rows and breaks are left out, the line ends between the
// file's lines are kept (as LF, as in any text view). GUI thread.
class MivCompareTextView : public MivTextView
{
    Q_OBJECT

public:
    using MivTextView::MivTextView;

    // The file's text between two positions of the document.
    QString fileText(int from, int to) const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
};
