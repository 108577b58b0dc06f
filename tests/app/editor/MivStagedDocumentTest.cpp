#include "app/editor/MivStagedDocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kMark = QTextFormat::UserProperty + 3;

// Each block as its text, its format and its runs of formats, so two
// documents compare as a whole.
QStringList describe(const QTextDocument& document)
{
    QStringList blocks;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        const QTextBlockFormat kind = block.blockFormat();
        QString line = block.text().toHtmlEscaped()
                       + QStringLiteral(" |%1 %2").arg(kind.boolProperty(kMark)).arg(kind.background().color().name());
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            line += QStringLiteral(" [%1 %2 %3]")
                        .arg(it.fragment().length())
                        .arg(format.foreground().color().name(), format.background().color().name());
        }
        blocks << line;
    }
    return blocks;
}

// Lines in two colours, marked blocks with a background, empty blocks and
// a line separator inside a block, as the compare window writes them.
void writeMixed(QTextDocument* document)
{
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    QTextCharFormat marked;
    marked.setForeground(Qt::red);
    marked.setBackground(Qt::yellow);
    QTextBlockFormat markedBlock;
    markedBlock.setProperty(kMark, true);
    markedBlock.setBackground(Qt::yellow);
    QTextCursor cursor(document);
    // One edit: the cursor gives the document no layout.
    cursor.beginEditBlock();
    for (int line = 0; line < 300; ++line) {
        if (line % 7 == 3) {
            cursor.setBlockFormat(markedBlock);
            cursor.insertText(QStringLiteral("\n\n"), marked);
            cursor.setBlockFormat(QTextBlockFormat());
        }
        cursor.insertText(QStringLiteral("line %1 ").arg(line), plain);
        cursor.insertText(line % 5 ? QStringLiteral("same") : QStringLiteral("changed\u2028here"),
                          line % 5 ? plain : marked);
        cursor.insertText(QStringLiteral("\n"), plain);
    }
    cursor.endEditBlock();
}

} // namespace

// Taken out in pieces of any size and put back a piece per call, a
// document comes out as it was written: text, blocks, their formats and
// the runs of each format; undo is off again once it is whole.
TEST(MivStagedDocument, PutBackAPieceAtATimeTheDocumentIsTheOneWritten)
{
    struct Case
    {
        const char* name;
        std::function<void(QTextDocument*)> write;
    };
    const Case cases[] = {
        {"lines, colours, marked and empty blocks", writeMixed},
        {"one long block",
         [](QTextDocument* document) { QTextCursor(document).insertText(QString(10000, QLatin1Char('x'))); }},
        {"marked first and last blocks",
         [](QTextDocument* document) {
             QTextBlockFormat marked;
             marked.setProperty(kMark, true);
             QTextCursor cursor(document);
             cursor.setBlockFormat(marked);
             cursor.insertText(QStringLiteral("first\n"));
             cursor.setBlockFormat(QTextBlockFormat());
             cursor.insertText(QStringLiteral("middle\n"));
             cursor.setBlockFormat(marked);
             cursor.insertText(QStringLiteral("last"));
         }},
        {"a marked block alone",
         [](QTextDocument* document) {
             QTextBlockFormat format;
             format.setProperty(kMark, true);
             QTextCursor(document).setBlockFormat(format);
         }},
        {"empty", [](QTextDocument*) {}},
    };
    for (const Case& c : cases) {
        QTextDocument written;
        written.setUndoRedoEnabled(false);
        c.write(&written);
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(700), MivStagedDocument::kPieceUnits}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            QTextDocument document;
            document.setUndoRedoEnabled(false);
            c.write(&document);
            const qsizetype length = document.characterCount() - 1;
            MivStagedDocument::stage(&document, piece);
            EXPECT_EQ(document.characterCount(), 1) << "staged, the document is one empty block";
            EXPECT_EQ(MivStagedDocument::isStaged(&document), length > 0);
            int calls = 0;
            while (!MivStagedDocument::restoreSome(&document, QDeadlineTimer(0)))
                ASSERT_LT(++calls, 20000);
            EXPECT_EQ(calls + 1, length > 0 ? (length + piece - 1) / piece : 1) << "one piece per call when late";
            EXPECT_EQ(document.toRawText(), written.toRawText());
            EXPECT_EQ(describe(document), describe(written));
            EXPECT_FALSE(MivStagedDocument::isStaged(&document));
            EXPECT_FALSE(document.isUndoRedoEnabled());
            EXPECT_FALSE(document.isRedoAvailable());
            // Whole again, it takes edits as a document written directly.
            QTextCursor(&document).insertText(QStringLiteral("more"));
            EXPECT_EQ(document.toRawText(), QStringLiteral("more") + written.toRawText());
        }
    }
}

// A document staged on a worker is restored on another thread, all in one
// call when there is time.
TEST(MivStagedDocument, StagedOnOneThreadRestoredOnAnother)
{
    QTextDocument written;
    written.setUndoRedoEnabled(false);
    writeMixed(&written);
    std::unique_ptr<QTextDocument> staged;
    std::thread worker([&] {
        staged = std::make_unique<QTextDocument>();
        staged->setUndoRedoEnabled(false);
        writeMixed(staged.get());
        MivStagedDocument::stage(staged.get(), 64);
        staged->moveToThread(nullptr);
    });
    worker.join();
    staged->moveToThread(QThread::currentThread());
    EXPECT_TRUE(MivStagedDocument::restoreSome(staged.get(), QDeadlineTimer(QDeadlineTimer::Forever)));
    EXPECT_EQ(describe(*staged), describe(written));
}
