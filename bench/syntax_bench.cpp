// The viewer's syntax colouring beside a command-line highlighter, in the
// same run:
//  - colouring a C++ file (7 MB by default) with the shipped definition,
//    read and decoded included, beside `source-highlight -s cpp -f esc`;
//  - in a text view holding a 100 MB C++ text: the time until the lines on
//    screen are coloured (the GUI thread's part of attaching the colouring),
//    and the GUI thread's worst gap while the rest is coloured on a worker.
// Usage: syntax_bench [megabytes of the first file] [megabytes in the view]
//        [--defs FOLDER] (default 7 and 100; the program's definitions
//        folders, else the source tree's).
#include "support/BenchHarness.h"
#include "support/GuiGapProbe.h"
#include "support/RunConditions.h"

#include "app/editor/MivTextView.h"
#include "app/editor/syntax/MivSyntaxColorController.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"
#include "app/editor/syntax/MivSyntaxPass.h"
#include "platform/MainDispatcher.h"
#include "platform/QtMainDispatcher.h"
#include "platform/TextEncoding.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A C++ source of every construct the definition colours, repeated.
QByteArray makeCpp(qint64 size)
{
    const QByteArray unit = R"(#include <vector>
#include "widget.h"

/* A block comment
   over several lines, with "quotes" and // slashes inside. */
namespace demo {

// Counts the widgets whose size passes the limit.
template <typename T>
static int countLarge(const std::vector<T>& items, double limit = 0.5e3)
{
    int count = 0;
    for (const auto& item : items) {
        if (item.size() > limit && item.name() != "skip \"this\"")
            ++count; // one more
        else if (item.flags() & 0x1F)
            continue;
    }
    const char* text = "a string with \\ escapes\n";
    return count + static_cast<int>(sizeof(text)) - 'x';
}

} // namespace demo
)";
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

double bestSeconds(int runs, const std::function<void()>& body) { return double(bench::fastestNs(runs, body)) / 1e9; }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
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

    qint64 firstMegabytes = 7;
    qint64 viewMegabytes = 100;
    QStringList folders;
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--defs") == 0 && i + 1 < argc)
            folders << QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        else if (numbers++ == 0)
            firstMegabytes = std::atoll(argv[i]);
        else
            viewMegabytes = std::atoll(argv[i]);
    }
    if (folders.isEmpty()) {
        folders = MivSyntaxDefinitionSet::standardFolders();
        folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../../resources/Syntax Definitions");
    }
    const MivSyntaxDefinitionSet definitions(folders, false);
    const auto cpp = definitions.definitionForSuffix(QStringLiteral("cpp"));
    if (!cpp) {
        std::printf("syntax_bench: no definition takes the suffix cpp (give --defs FOLDER)\n");
        return 1;
    }

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("syntax-bench"));
    const QString file = scratch.at(QStringLiteral("demo.cpp"));
    if (!writeFile(file, makeCpp(firstMegabytes * 1000 * 1000))) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    bench::printLoad("before");
    std::printf("syntax_bench: %lld MB of C++ with %s (ratio: the peer's time over ours; higher is faster)\n",
                firstMegabytes, qPrintable(cpp->fileName()));

    size_t runs = 0;
    const double ours = bestSeconds(3, [&] {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const QString text = plat::TextEncoding::decode(in.readAll(), plat::TextEncoding::kUTF8);
        runs = MivSyntaxPass::colour(*cpp, text).size();
    });
    const double peer = bestSeconds(2, [&] {
        if (!bench::run(QStringLiteral("source-highlight -s cpp -f esc -i %1 -o /dev/null").arg(bench::quoted(file))))
            std::printf("  (source-highlight failed: is it installed?)\n");
    });
    std::printf("  %zu coloured runs\n", runs);
    std::printf("  %-34s %8.3f s   %-28s %8.3f s   ratio %6.2f (aim >= 2)\n", "colour the file", ours,
                "source-highlight -f esc", peer, peer > 0 ? peer / ours : 0.0);

    // A large text in a view: the screen first, the rest on a worker.
    const QString big = plat::TextEncoding::decode(makeCpp(viewMegabytes * 1000 * 1000), plat::TextEncoding::kUTF8);
    MivTextView view;
    view.resize(900, 700);
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    // As the viewer does: the text comes in the editor font.
    view.setFont(MivSyntaxColorController::textFont());
    QElapsedTimer loading;
    loading.start();
    view.setPlainText(big);
    view.show();
    QCoreApplication::processEvents();
    std::printf("  (the text view took %lld MB in %.1f s)\n", viewMegabytes, bench::seconds(loading));

    MivSyntaxColorController controller;
    controller.setSyntaxDefinition(cpp);
    bench::GuiGapProbe probe;
    QElapsedTimer screen;
    screen.start();
    controller.setView(&view);
    const double firstScreen = bench::seconds(screen);
    const bool coloured = !controller.componentNameAt(0).isEmpty();
    probe.start();
    QEventLoop loop;
    QObject::connect(&controller, &MivSyntaxColorController::wholeTextColoured, &loop, &QEventLoop::quit);
    if (controller.isColouringWholeText())
        loop.exec();
    probe.stop();
    std::printf("  %-34s %8.3f s   (aim < 0.1)%s\n", "first coloured screen", firstScreen,
                coloured ? "" : "  (the first line has no mark!)");
    std::printf("  %-34s %8.3f s   GUI thread's worst gap %.1f ms (aim < 50)\n", "the rest coloured after",
                bench::seconds(screen), probe.worstMs());
    bench::printLoad("after");
    return 0;
}
