#include "app/editor/MivCompareLineNumberView.h"

#include <QTextBlock>

bool MivCompareLineNumberView::numbersFirstLine(const QTextBlock& block) const
{
    return !block.blockFormat().boolProperty(kExtraLineProperty);
}

bool MivCompareLineNumberView::countsLineAt(const QTextBlock& block, qsizetype start) const
{
    const QTextBlockFormat format = block.blockFormat();
    if (format.boolProperty(kExtraLineProperty))
        return false;
    // A piece's block starts no line; a line that ends inside it does.
    if (start == block.position() && format.boolProperty(kPieceProperty))
        return false;
    // The format of the line's first character; an empty line has none.
    const qsizetype end = block.position() + block.length() - 1;
    if (start >= end)
        return true;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (start >= fragment.position() && start < fragment.position() + fragment.length())
            return !fragment.charFormat().boolProperty(kExtraLineProperty);
    }
    return true;
}
