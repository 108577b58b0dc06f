// The text viewer's reading of a large file beside the command-line tools,
// each beside its peer in the same run:
//  - detecting and decoding a 100 MB ISO Latin 2 file (read included)
//    beside `iconv -f ISO-8859-2 -t UTF-16LE`;
//  - detection alone beside the `uchardet` command over the file;
//  - the line starts of its 2.5 million lines beside `wc -l`;
//  - one keystroke in the middle of that text in a text view with its
//    line-number ruler, beside the same keystroke without a ruler.
// Usage: text_encoding_bench [megabytes] (default 100).
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "app/editor/MivLineStarts.h"
#include "app/editor/MivTextView.h"
#include "app/editor/TallyLineNumberView.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

using plat::TextEncoding;

namespace {

// Lines of 40 bytes of Polish text in ISO Latin 2.
QByteArray makeLatin2(qint64 size)
{
    const QString sample = QStringLiteral(
        "Zażółć gęślą jaźń, pchnąć w tę łódź jeża lub ośm skrzyń fig; wszystkie dzieci chodziły do szkoły, "
        "gdzie uczyły się czytać i pisać. Każdy człowiek ma prawo do wolności myśli i sumienia. ");
    QByteArray bytes;
    bytes.reserve(size + 64);
    qsizetype at = 0;
    while (bytes.size() < size) {
        QString line;
        for (int i = 0; i < 39; ++i, ++at)
            line += sample[at % sample.size()];
        bytes += TextEncoding::encode(line, TextEncoding::ISOLatin2);
        bytes += '\n';
    }
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

double bestSeconds(int runs, const std::function<void()>& body) { return double(bench::fastestNs(runs, body)) / 1e9; }

double bestCommandSeconds(const QString& command)
{
    return bestSeconds(3, [&] {
        if (!bench::run(command))
            std::printf("  (the command failed: %s)\n", qPrintable(command));
    });
}

void row(const char* what, double ours, const char* peerName, double peer, const char* aim)
{
    std::printf("  %-34s %8.3f s   %-28s %8.3f s   ratio %6.2f (%s)\n", what, ours, peerName, peer,
                peer > 0 ? peer / ours : 0.0, aim);
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("text-encoding-bench"));
    const QString file = scratch.at(QStringLiteral("latin2.txt"));
    {
        const QByteArray bytes = makeLatin2(megabytes * 1000 * 1000);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::printf("cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    readFile(file); // into the page cache
    bench::printLoad("before");
    std::printf(
        "text_encoding_bench: %lld MB of ISO Latin 2 text (ratio: the peer's time over ours; higher is faster)\n",
        megabytes);

    quint64 detected = 0;
    qsizetype decodedLength = 0;
    const double ours = bestSeconds(3, [&] {
        const QByteArray bytes = readFile(file);
        detected = TextEncoding::detectEncoding(bytes);
        decodedLength = TextEncoding::decode(bytes, detected).size();
    });
    const double iconv =
        bestCommandSeconds(QStringLiteral("iconv -f ISO-8859-2 -t UTF-16LE %1 > /dev/null").arg(bench::quoted(file)));
    std::printf("  detected %llu (%s), %lld characters\n", static_cast<unsigned long long>(detected),
                qPrintable(TextEncoding::ianaNameOfEncoding(detected)), static_cast<long long>(decodedLength));
    row("detect and decode", ours, "iconv to UTF-16LE", iconv, "aim >= 1");

    const QByteArray bytes = readFile(file);
    const double detection = bestSeconds(3, [&] { detected = TextEncoding::detectEncoding(bytes); });
    const double uchardet = bestCommandSeconds(QStringLiteral("uchardet %1 > /dev/null").arg(bench::quoted(file)));
    std::printf("  %-34s %8.3f s   %-28s %8.3f s   share %6.3f (aim <= 0.05)\n", "detection", detection, "uchardet",
                uchardet, uchardet > 0 ? detection / uchardet : 0.0);

    const QString text = TextEncoding::decode(bytes, TextEncoding::ISOLatin2);
    size_t lines = 0;
    const double starts = bestSeconds(3, [&] { lines = MivLineStarts::lineStarts(text).size(); });
    const double wc = bestCommandSeconds(QStringLiteral("wc -l %1 > /dev/null").arg(bench::quoted(file)));
    std::printf("  %zu line starts\n", lines);
    row("line starts", starts, "wc -l", wc, "aim >= 0.3");

    // A keystroke in the middle of the text, with and without the ruler.
    MivTextView view;
    view.setLineWrapMode(QPlainTextEdit::NoWrap);
    QElapsedTimer loading;
    loading.start();
    view.setPlainText(text);
    std::printf("  (the text view took the text in %.1f s)\n", bench::seconds(loading));
    const auto keystrokes = [&view](int count) {
        const int middle = view.document()->characterCount() / 2;
        return bestSeconds(count, [&] {
            QTextCursor cursor(view.document());
            cursor.setPosition(middle);
            cursor.insertText(QStringLiteral("x"));
        });
    };
    const double bare = keystrokes(5);
    TallyLineNumberView ruler(&view);
    QElapsedTimer first;
    first.start();
    ruler.lineIndices();
    std::printf("  (the ruler's first pass over the view's text took %.3f s)\n", bench::seconds(first));
    const double withRuler = keystrokes(5);
    std::printf("  %-34s %8.4f s   %-28s %8.4f s   ruler's share %.4f s (aim <= 0.016)\n", "keystroke with the ruler",
                withRuler, "keystroke without", bare, withRuler - bare);
    bench::printLoad("after");
    return 0;
}
