#include "app/editor/MivCompareTextView.h"

#include "app/editor/MivCompareLineNumberView.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

bool isExtraRow(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(MivCompareLineNumberView::kExtraLineProperty);
}

bool isPiece(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(MivCompareLineNumberView::kPieceProperty);
}

// Whether a line of the file stands before the block: only then does the
// block's separator stand for a line end of the file.
bool followsALine(QTextBlock block)
{
    for (block = block.previous(); block.isValid(); block = block.previous()) {
        if (!isExtraRow(block))
            return true;
    }
    return false;
}

} // namespace

QString MivCompareTextView::fileText(int from, int to) const
{
    QString text;
    if (to < from)
        std::swap(from, to);
    const QTextDocument* const document = this->document();
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (isExtraRow(block))
            continue;
        const int start = block.position();
        // The separator before the block, when the selection holds it.
        if (from < start && !isPiece(block) && followsALine(block))
            text += QLatin1Char('\n');
        const int begin = std::max(from, start) - start;
        const int end = std::min(to, start + block.length() - 1) - start;
        if (end > begin)
            text += QStringView(block.text()).mid(begin, end - begin);
    }
    return text;
}

QMimeData* MivCompareTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(fileText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}
