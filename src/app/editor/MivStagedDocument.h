#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

class QTextDocument;

// A text document written whole on one thread and put into a view on
// another a piece at a time, without the second thread growing the
// document's storage.
//
// A document keeps its text and its tables of blocks and fragments in
// arrays that grow by doubling: the append that passes a power of two
// copies all of the array into memory never touched before, several times
// per side of a long comparison, each a long step of the GUI thread.
// stage() takes the text of a written document
// out again from its end, a piece per step that the document can undo;
// the document keeps its storage (the text stays in its buffer for those
// steps, and the blocks and fragments freed are used again) and is left
// with one empty block, which a view takes at once. restoreSome() undoes
// the steps in turn: each puts the next piece back at the end as an edit
// of its own, from storage already in place. Restored, the document is
// the one written, undo off.
//
// The document belongs to one thread at a time (it may be moved to
// another between stage() and the first restoreSome()).
class MivStagedDocument
{
public:
    MivStagedDocument() = delete;

    // At most this many characters go back with one step.
    static constexpr qsizetype kPieceUnits = 4 * 1024;

    // Takes all the text out of the document, from its end, in steps of
    // pieceUnits characters; undo is on until it is restored. A document
    // with undo steps of its own loses them. An empty document is left as
    // it is. Best staged before it has a layout (give it one after): a
    // layout follows each removal, and a plain-text one walks every block
    // whenever the widest shrinks.
    static void stage(QTextDocument* document, qsizetype pieceUnits = kPieceUnits);
    // Whether pieces are still to be put back.
    static bool isStaged(const QTextDocument* document);
    // Puts pieces back, at least one, until all are back or the deadline
    // has passed; true once the document is whole again (its steps then
    // dropped and undo off).
    static bool restoreSome(QTextDocument* document, const QDeadlineTimer& deadline);
};
