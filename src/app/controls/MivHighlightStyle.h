#pragma once

#include <QtGlobal>

class QAbstractItemView;

// The selection-highlight styles the user picks for the program's tables
// and outlines (the settings' tableHighlight). None draws selected rows as
// any other row; the others draw the palette's highlight. GUI thread.
class MivHighlightStyle
{
public:
    static constexpr int kNone = -1;
    static constexpr int kRegular = 0;
    static constexpr int kSourceList = 1;

    // Gives the view the style's look, in every state of its window.
    static void apply(QAbstractItemView* view, qint64 style);
    // The style the settings ask for (regular without settings).
    static void applyFromSettings(QAbstractItemView* view);
};
