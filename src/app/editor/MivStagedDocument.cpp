#include "app/editor/MivStagedDocument.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

void MivStagedDocument::stage(QTextDocument* document, qsizetype pieceUnits)
{
    pieceUnits = std::max<qsizetype>(pieceUnits, 1);
    // The end of the text, before the document's closing separator.
    const qsizetype length = qsizetype(document->characterCount()) - 1;
    if (length <= 0)
        return;
    // Only with undo on does a removal leave its text reachable: with it
    // off the document counts the text as garbage and, past half of it,
    // copies the rest into a new buffer.
    document->clearUndoRedoStacks();
    document->setUndoRedoEnabled(true);
    QTextCursor cursor(document);
    for (qsizetype end = length; end > 0; end -= pieceUnits) {
        // Each piece is one step. Inside an edit block, placing the cursor
        // lays out no line (the cursor's x is left unknown).
        cursor.beginEditBlock();
        cursor.setPosition(int(end));
        cursor.setPosition(int(std::max<qsizetype>(end - pieceUnits, 0)), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
    }
}

bool MivStagedDocument::isStaged(const QTextDocument* document) { return document->isUndoAvailable(); }

bool MivStagedDocument::restoreSome(QTextDocument* document, const QDeadlineTimer& deadline)
{
    while (document->isUndoAvailable()) {
        // The last piece taken out is the first of the text: the steps
        // undone in turn append.
        document->undo();
        if (deadline.hasExpired())
            break;
    }
    if (document->isUndoAvailable())
        return false;
    // Nothing of the text is unreachable, so turning undo off copies
    // nothing.
    document->clearUndoRedoStacks();
    document->setUndoRedoEnabled(false);
    return true;
}
