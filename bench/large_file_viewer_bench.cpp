// The viewer on a text file too large to hold (1 GiB of log by default),
// read on demand, each figure beside its aim:
//  - the time until the first screen is drawn (aim <= 0.2 s);
//  - resident memory over the start, at its peak and at rest once the
//    file is indexed (aim <= 128 MiB whatever the size);
//  - Ctrl+End right after opening until the last line shows, a find of a
//    word near the end (backwards from the end, and forwards from the top
//    through the whole file), Ctrl+Home back to the top (aim <= 0.5 s each),
//    with the GUI thread's worst gap over all of it (aim <= 50 ms);
//  - the editor on a 100 MB file: resident memory over the start, at its
//    peak and at rest, per byte of the file (aim <= 3).
// The files are written just before, so they are read from the page cache.
// Usage: large_file_viewer_bench [MiB viewed] [MB edited]
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/editor/MivDocumentController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/MivPagedTextView.h"
#include "app/editor/MivSearchTextWindowController.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/QtMainDispatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Log lines of varied length, LF ends, written a few MiB at a time; the
// word looked for stands in one line near the end.
bool writeLog(const QString& path, qint64 size, const QByteArray& word)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    qint64 written = 0;
    bool placed = false;
    for (qint64 line = 0; written < size; ++line) {
        chunk += "2026-12-14T10:";
        chunk += QByteArray::number(line % 60).rightJustified(2, '0');
        chunk += " INFO [worker-";
        chunk += QByteArray::number(line % 13);
        chunk += "] request ";
        chunk += QByteArray::number(line);
        chunk += line % 5 == 0 ? " served from the cache" : " served in ";
        chunk += QByteArray::number(line % 997);
        chunk += " ms ";
        chunk += QByteArray(int(line % 37), '.');
        if (!placed && written + chunk.size() > size - size / 1000) {
            chunk += ' ';
            chunk += word;
            placed = true;
        }
        chunk += '\n';
        if (chunk.size() >= 4 * 1024 * 1024) {
            if (out.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    return out.write(chunk) == chunk.size();
}

void turnUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void key(QWidget* to, int code, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QCoreApplication::sendEvent(to, &press);
}

MivFileContentController* open(const QString& file, MivFileContentController::Purpose purpose)
{
    plat::Error error;
    auto owned =
        MivFileContentController::create(plat::Path::toFileQUrl(file), QStringLiteral("text/plain"), &error, purpose);
    if (!owned) {
        std::printf("cannot open: %s\n", qPrintable(error.localizedDescription()));
        return nullptr;
    }
    MivFileContentController* document = owned.get();
    MivDocumentController::sharedDocumentController().addDocument(std::move(owned));
    document->setViewEditable(purpose == MivFileContentController::Purpose::Editing);
    document->setSaveAsEnabled(true);
    document->showWindows();
    document->window()->resize(900, 700);
    return document;
}

void printSeconds(const char* what, double seconds, double aim)
{
    std::printf("  %-44s %9.3f s    (aim <= %.1f)%s\n", what, seconds, aim, seconds <= aim ? "" : "  MISSED");
}

void printMemory(const char* what, double mib, double aim)
{
    std::printf("  %-44s %9.1f MiB  (aim <= %.0f)%s\n", what, mib, aim, mib <= aim ? "" : "  MISSED");
}

// A text file of the first screen: the cost of a window of the viewer
// itself (fonts, the toolbar) is no cost of the file.
void warmUp(const bench::ScratchFolder& scratch)
{
    const QString small = scratch.at(QStringLiteral("small.txt"));
    writeLog(small, 4096, "x");
    MivFileContentController* document = open(small, MivFileContentController::Purpose::Viewing);
    if (document) {
        (void)document->window()->grab();
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
    QCoreApplication::processEvents();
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
    const qint64 mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const qint64 editMegabytes = argc > 2 ? std::atoll(argv[2]) : 100;
    const QByteArray word = "needle-near-the-end";

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("large-file-viewer-bench"));
    const QString file = scratch.at(QStringLiteral("large.log"));
    if (!writeLog(file, mebibytes * 1024 * 1024, word)) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    bench::printLoad("before");
    std::printf("large_file_viewer_bench: viewing %lld MiB of log, read on demand\n", mebibytes);
    warmUp(scratch);

    const long start = bench::residentBytes();
    bench::resetPeakResident();
    bench::GuiGapProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    MivFileContentController* document = open(file, MivFileContentController::Purpose::Viewing);
    if (!document || !document->isPaged()) {
        std::printf("the file was not read on demand\n");
        return 1;
    }
    MivPagedTextView* view = document->pagedView();
    turnUntil([&] { return document->pagedText()->rowCount() > 0; });
    (void)document->window()->grab();
    const double firstScreen = bench::seconds(clock);
    const bool firstShown = !view->screenRows().empty();

    clock.restart();
    key(view, Qt::Key_End, Qt::ControlModifier);
    turnUntil([&] {
        if (!document->pagedText()->isIndexed())
            return false;
        (void)view->viewport()->grab();
        return !view->screenRows().empty() && view->screenRows().back().start >= document->pagedText()->fileSize() - 1;
    });
    const double toEnd = bench::seconds(clock);
    const long indexedRest = bench::residentBytes();

    clock.restart();
    document->findAction()->trigger();
    MivSearchTextWindowController* sheet = document->findController();
    turnUntil([&] { return sheet->isWindowLoaded(); });
    sheet->textToFind()->setText(QString::fromLatin1(word));
    sheet->backwardsButton()->setChecked(true);
    sheet->okAction();
    turnUntil([&] { return !sheet->isSearching(); });
    const double findBack = bench::seconds(clock);
    const bool foundBack = sheet->pagedMatch().found();

    clock.restart();
    document->findAction()->trigger();
    sheet = document->findController();
    turnUntil([&] { return sheet->isWindowLoaded(); });
    sheet->textToFind()->setText(QString::fromLatin1(word));
    sheet->backwardsButton()->setChecked(false);
    sheet->okAction();
    turnUntil([&] { return !sheet->isSearching(); });
    const double findForward = bench::seconds(clock);
    const bool foundForward = sheet->pagedMatch().found();

    clock.restart();
    key(view, Qt::Key_Home, Qt::ControlModifier);
    turnUntil([&] {
        (void)view->viewport()->grab();
        return view->topRow() == 0 && !view->screenRows().empty() && view->screenRows().front().start == 0;
    });
    const double toTop = bench::seconds(clock);
    probe.stop();
    const double peak = double(bench::peakResidentBytes() - start) / kMiB;
    const double rest = double(bench::residentBytes() - start) / kMiB;

    printSeconds("first screen", firstScreen, 0.2);
    if (!firstShown)
        std::printf("  (the first screen showed no rows)\n");
    printSeconds("Ctrl+End at once, the last line shown", toEnd, 0.5);
    printSeconds("find the word near the end, backwards", findBack, 0.5);
    printSeconds("the same forwards from the top", findForward, 0.5);
    if (!foundBack || !foundForward)
        std::printf("  (THE WORD WAS NOT FOUND)\n");
    printSeconds("Ctrl+Home, the first line shown", toTop, 0.5);
    std::printf("  %-44s %9.1f ms   (aim <= 50), its own longest step %.1f ms\n", "GUI thread's worst gap",
                probe.worstMs(), probe.worstOwnMs());
    printMemory("RSS over the start, peak", peak, 128);
    printMemory("RSS over the start, indexed", double(indexedRest - start) / kMiB, 128);
    printMemory("RSS over the start, at rest after finding", rest, 128);
    MivDocumentController::sharedDocumentController().closeAllDocuments();
    QCoreApplication::processEvents();

    if (editMegabytes > 0) {
        const QString edited = scratch.at(QStringLiteral("edited.log"));
        const qint64 size = editMegabytes * 1000 * 1000;
        if (!writeLog(edited, size, word)) {
            std::printf("cannot write %s\n", qPrintable(edited));
            return 1;
        }
        std::printf("editing %lld MB of log, loaded whole\n", editMegabytes);
        const long before = bench::residentBytes();
        bench::resetPeakResident();
        QElapsedTimer loading;
        loading.start();
        MivFileContentController* editor = open(edited, MivFileContentController::Purpose::Editing);
        if (!editor)
            return 1;
        turnUntil([&] { return !editor->isLoading(); });
        const double loaded = bench::seconds(loading);
        const double editPeak = double(bench::peakResidentBytes() - before) / double(size);
        const double editRest = double(bench::residentBytes() - before) / double(size);
        std::printf("  %-44s %9.3f s\n", "whole text in the editor after", loaded);
        std::printf("  %-44s %9.2f B/B  (aim <= 3)%s\n", "RSS over the start per byte, peak", editPeak,
                    editPeak <= 3 ? "" : "  MISSED");
        std::printf("  %-44s %9.2f B/B  (aim <= 3)%s\n", "RSS over the start per byte, at rest", editRest,
                    editRest <= 3 ? "" : "  MISSED");
        MivDocumentController::sharedDocumentController().closeAllDocuments();
    }
    bench::printLoad("after");
    return 0;
}
