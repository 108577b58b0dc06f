// The expansion of a bash-mode tool's "${source selected paths}" over many
// marked items (each path a value handed to the shell beside the command
// text, which refers to it; the value check included) beside bash's own `set -- "${paths[@]}"` of the
// same paths, timed inside one bash run so its start is no part of the
// figure. Best of several runs each; aim: ours/bash <= 1x.
// Usage: tool_params_bench [items] [runs]   (defaults 100,000 and 7)
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "app/tools/MivToolParamExpander.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The fastest of the runs of bash's setting of its positional parameters,
// in nanoseconds; -1 when bash cannot be run. Each run prints its start and
// end ($EPOCHREALTIME).
qint64 bashPositionalNs(const QString& listFile, int runs, qint64* bytes)
{
    const QString script = QStringLiteral("mapfile -d '' -t paths < \"$1\"\n"
                                          "for ((i = 0; i < %1; i++)); do\n"
                                          "  s=$EPOCHREALTIME; set -- \"${paths[@]}\"; e=$EPOCHREALTIME\n"
                                          "  echo \"$s $e\"\n"
                                          "done\n"
                                          "out=\"$*\"; echo \"${#out}\"\n")
                               .arg(runs);
    QProcess bash;
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), listFile});
    if (!bash.waitForFinished(-1) || bash.exitStatus() != QProcess::NormalExit || bash.exitCode() != 0)
        return -1;
    const QList<QByteArray> lines = bash.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() != runs + 1)
        return -1;
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        const QList<QByteArray> times = lines.at(i).split(' ');
        if (times.size() != 2)
            return -1;
        const double elapsed = times.at(1).toDouble() - times.at(0).toDouble();
        best = std::min(best, qint64(elapsed * 1e9));
    }
    *bytes = lines.last().toLongLong();
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("mivo-tool-params-bench"));
    const QString folder = scratch.at(QStringLiteral("marked"));
    if (!bench::makeEmptyFiles(folder, count)) {
        std::printf("could not make %d files in %s\n", count, qPrintable(folder));
        return 1;
    }
    MivToolPanelSelection source;
    source.context = bench::localItem(folder, false);
    QByteArray list;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const auto item = bench::localItem(folder + u'/' + name, false);
        source.selected << item;
        list += item->pathKey().toUtf8();
        list += '\0';
    }
    const QString listFile = scratch.at(QStringLiteral("paths"));
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(list) != list.size())
            return 1;
    }

    bench::printLoad("before");
    const QStringList params = {QStringLiteral("${source selected paths}")};
    MivToolArguments arguments;
    const qint64 ours = bench::fastestNs(runs, [&] {
        arguments = MivToolParamExpander::expandForShell(QStringLiteral("\"$0\""), params, source, std::nullopt);
    });
    const qsizetype ourLength = arguments.shellArguments.join(u' ').size();
    qint64 bashLength = 0;
    const qint64 bash = bashPositionalNs(listFile, runs, &bashLength);
    if (bash <= 0) {
        std::printf("bash's set could not be timed\n");
        return 1;
    }
    const double ratio = double(ours) / double(bash);
    std::printf("%d marked paths, bash-mode expansion  ours %8.1f ms (%lld chars) | bash set -- %8.1f ms (%lld "
                "chars) | ours/bash %.2fx, aim <= 1x: %s\n",
                int(source.selected.size()), ours / 1e6, qlonglong(ourLength), bash / 1e6, qlonglong(bashLength), ratio,
                ratio <= 1.0 ? "met" : "MISSED");
    bench::printLoad("after");
    return 0;
}
