#include "app/editor/MivStagedDocument.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

// Allocations of a megabyte or more, counted on the thread that asks for
// them while it counts. The staging relies on how a document keeps its
// storage, which no interface promises: a Qt that gives that storage up
// would grow it again while the pieces go back.
namespace {

constexpr std::size_t kLargeAllocation = 1024 * 1024;
constinit thread_local bool t_counting = false;
constinit thread_local int t_largeAllocations = 0;

void noteAllocation(std::size_t size)
{
    if (t_counting && size >= kLargeAllocation)
        ++t_largeAllocations;
}

// Counts while it lives.
class LargeAllocations
{
public:
    LargeAllocations()
    {
        t_largeAllocations = 0;
        t_counting = true;
    }
    ~LargeAllocations() { t_counting = false; }
    LargeAllocations(const LargeAllocations&) = delete;
    LargeAllocations& operator=(const LargeAllocations&) = delete;

    int count() const { return t_largeAllocations; }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIV_TEST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MIV_TEST_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef MIV_TEST_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>

namespace {

// The sanitizer's allocator serves every call, realloc's new block too, and
// tells its hooks of each.
void onSanitizerAllocation(const volatile void*, std::size_t size)
{
    noteAllocation(size);
}

void onSanitizerFree(const volatile void*) {}

const bool g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onSanitizerAllocation, onSanitizerFree) != 0;

} // namespace
#else
// The C library's allocator under its own names, with the counting in
// front: a document's arrays grow by realloc, and operator new ends in
// malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

void* malloc(std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_realloc(block, size);
}
}
#endif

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

// Put back a piece at a time, a staged document of megabytes takes no
// block of a megabyte or more: its text and tables are where they were.
// Written into a new document, the same text does take such blocks, so the
// count sees the document's storage.
TEST(MivStagedDocument, PutBackTheDocumentTakesNoNewLargeBlock)
{
#ifdef MIV_TEST_SANITIZER_ALLOCATOR
    ASSERT_TRUE(g_hooksInstalled);
#endif
    const auto write = [](QTextDocument* document) {
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        for (int line = 0; line < 40000; ++line)
            cursor.insertText(QStringLiteral("line %1 of the left side, as compared\n").arg(line, 6));
        cursor.endEditBlock();
    };
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    write(&document);
    const QString written = document.toRawText();
    ASSERT_GT(written.size() * qsizetype(sizeof(QChar)), qsizetype(kLargeAllocation));
    MivStagedDocument::stage(&document);
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    int restored = 0;
    {
        const LargeAllocations large;
        while (!MivStagedDocument::restoreSome(&document, QDeadlineTimer(0)))
            ASSERT_LT(++restored, 10000);
        EXPECT_EQ(large.count(), 0) << "blocks of a megabyte or more taken while the pieces went back";
    }
    EXPECT_GT(restored, 100);
    EXPECT_EQ(document.toRawText(), written);

    QTextDocument fresh;
    fresh.setUndoRedoEnabled(false);
    const LargeAllocations large;
    write(&fresh);
    EXPECT_GT(large.count(), 0) << "the count does not see a document's storage grow";
}
