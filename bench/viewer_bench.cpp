// The built-in viewer on a large text file (100 MB by default), beside the
// text view taking the whole text at once and beside `cp` in the same run:
//  - the time until the first screen of text is drawn (aim <= 0.3 s), and
//    the GUI thread's worst gap until the whole text is in (aim <= 50 ms),
//    beside one `setPlainText` of the same text into the same kind of view;
//  - saving the file unchanged beside `cp` plus `sync` of it (the peer's
//    time over ours: aim >= 0.5), and after an edit of its first line;
//  - a revert of it: the GUI thread's worst gap until the text is in again;
//  - a file of one 50 MB line: first screen and the worst gap the same way.
// Usage: viewer_bench [megabytes] [line megabytes]
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivTextView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"
#include "platform/TextEncoding.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextCursor>

#include <cstdio>
#include <cstdlib>

namespace {

// Lines of varied length with a few characters beyond ASCII, CR LF ends.
QByteArray makeText(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size + 256);
    for (qint64 line = 0; bytes.size() < size; ++line) {
        bytes += "line ";
        bytes += QByteArray::number(line);
        bytes += line % 7 == 0 ? " caf\xc3\xa9 \xe2\x82\xac " : " plain text ";
        bytes += QByteArray(int(line % 61), 'x');
        bytes += "\r\n";
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

void turnUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Opens the file as the main window does and prints the time to the first
// screen and until the whole text is in, with the GUI thread's worst gap
// meanwhile. The document stays open.
MivFileContentController* openMeasured(const QString& file, const char* label, double peer, const char* peerLabel)
{
    QElapsedTimer clock;
    clock.start();
    bench::GuiGapProbe probe;
    probe.start();
    plat::Error error;
    auto owned = MivFileContentController::create(plat::Path::toFileQUrl(file), QStringLiteral("text/plain"), &error);
    if (!owned) {
        std::printf("cannot open: %s\n", qPrintable(error.localizedDescription()));
        return nullptr;
    }
    MivFileContentController* document = owned.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(owned));
    document->setViewEditable(true);
    document->setSaveAsEnabled(true);
    document->showWindows();
    turnUntil([&] { return !document->isLoading() || !document->textView()->document()->isEmpty(); });
    (void)document->window()->grab();
    const double firstScreen = bench::seconds(clock);
    turnUntil([&] { return !document->isLoading(); });
    const double complete = bench::seconds(clock);
    probe.stop();
    const QString first = QString::fromLatin1(label) + QStringLiteral("first screen");
    if (peerLabel) {
        std::printf("  %-34s %8.3f s   %-28s %8.3f s   (aim <= 0.3)\n", qPrintable(first), firstScreen, peerLabel,
                    peer);
    } else {
        std::printf("  %-34s %8.3f s   (aim <= 0.3)\n", qPrintable(first), firstScreen);
    }
    const QString whole = QString::fromLatin1(label) + QStringLiteral("whole text in the view after");
    std::printf("  %-34s %8.3f s   GUI thread's worst gap %.1f ms, its own longest step %.1f ms (aim <= 50)\n",
                qPrintable(whole), complete, probe.worstMs(), probe.worstOwnMs());
    std::printf("  (%d slices%s)\n", document->filledSlices(),
                document->hasLongLines() ? ", long lines in pieces" : "");
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    static plat::QtMainDispatcher mainThread;
    plat::MainDispatcher::install(&mainThread);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    const qint64 lineMegabytes = argc > 2 ? std::atoll(argv[2]) : 50;

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("viewer-bench"));
    const QString file = scratch.at(QStringLiteral("large.txt"));
    const QByteArray bytes = makeText(megabytes * 1000 * 1000);
    if (!writeFile(file, bytes)) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    bench::printLoad("before");
    std::printf("viewer_bench: %lld MB of text with CR LF ends\n", megabytes);

    // The peer: the whole decoded text into a text view at once.
    double peerFirstScreen = 0;
    {
        QElapsedTimer clock;
        clock.start();
        const QString text = plat::TextEncoding::decode(readFile(file), plat::TextEncoding::kUTF8);
        MivTextView view;
        view.resize(760, 560);
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.setFont(MivSyntaxColorController::textFont());
        view.setPlainText(text);
        view.show();
        QCoreApplication::processEvents();
        (void)view.grab();
        peerFirstScreen = bench::seconds(clock);
    }

    // Ours: the document opened as the main window opens it.
    MivFileContentController* document = openMeasured(file, "", peerFirstScreen, "setPlainText whole, drawn");
    if (!document)
        return 1;
    plat::Error error;

    // Saving unchanged beside cp + sync.
    const QString copy = scratch.at(QStringLiteral("copy.txt"));
    QElapsedTimer saving;
    saving.start();
    if (!document->save(&error, MivFileContentController::SaveCheck::None)) {
        std::printf("cannot save: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    const double ours = bench::seconds(saving);
    const bool same = readFile(file) == bytes;
    QElapsedTimer copying;
    copying.start();
    bench::run(QStringLiteral("cp %1 %2 && sync %2").arg(bench::quoted(file), bench::quoted(copy)));
    const double peer = bench::seconds(copying);
    std::printf("  %-34s %8.3f s   %-28s %8.3f s   ratio %6.2f (aim >= 0.5)%s\n", "save unchanged", ours, "cp + sync",
                peer, ours > 0 ? peer / ours : 0.0, same ? "" : "  (THE BYTES CHANGED!)");

    // Saving after an edit of the first line: the whole text is written
    // out again.
    document->textView()->moveCursor(QTextCursor::Start);
    document->textView()->insertPlainText(QStringLiteral("edited "));
    QElapsedTimer editedSaving;
    editedSaving.start();
    if (!document->save(&error, MivFileContentController::SaveCheck::None)) {
        std::printf("cannot save: %s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    const double edited = bench::seconds(editedSaving);
    const bool editedSame = readFile(file) == QByteArray("edited ") + bytes;
    std::printf("  %-34s %8.3f s   %-28s %8.3f s   ratio %6.2f%s\n", "save after an edit", edited, "cp + sync", peer,
                edited > 0 ? peer / edited : 0.0, editedSame ? "" : "  (OTHER BYTES CHANGED!)");

    // A revert reads the file again on the worker.
    {
        QElapsedTimer reverting;
        reverting.start();
        bench::GuiGapProbe probe;
        probe.start();
        if (!document->readFromURL(&error)) {
            std::printf("cannot revert: %s\n", qPrintable(error.localizedDescription()));
            return 1;
        }
        turnUntil([&] { return !document->isLoading(); });
        probe.stop();
        std::printf("  %-34s %8.3f s   GUI thread's worst gap %.1f ms, its own longest step %.1f ms (aim <= 50)\n",
                    "revert, text in again after", bench::seconds(reverting), probe.worstMs(), probe.worstOwnMs());
    }
    MivDocumentController::sharedDocumentController().closeAllDocuments();

    // One giant line.
    if (lineMegabytes > 0) {
        const QString giant = scratch.at(QStringLiteral("line.txt"));
        QByteArray line = makeText(lineMegabytes * 1000 * 1000);
        line.replace("\r\n", " ");
        if (!writeFile(giant, line)) {
            std::printf("cannot write %s\n", qPrintable(giant));
            return 1;
        }
        std::printf("viewer_bench: one line of %lld MB\n", lineMegabytes);
        MivFileContentController* oneLine = openMeasured(giant, "one line: ", -1, nullptr);
        if (!oneLine)
            return 1;
        const QString lineCopy = scratch.at(QStringLiteral("line-copy.txt"));
        if (!oneLine->saveTo(lineCopy, &error) || readFile(lineCopy) != line) {
            std::printf("  one line: THE COPY DIFFERS: %s\n", qPrintable(error.localizedDescription()));
            return 1;
        }
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
    bench::printLoad("after");
    return same && editedSame ? 0 : 1;
}
