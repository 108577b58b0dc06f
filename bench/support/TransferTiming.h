#pragma once

// Timed transfers through the stream copier beside the same transfer by
// another program (curl), for the network back-ends' benchmarks. Header
// only: the benchmarks that use it link the application layer, the shared
// harness does not.

#include "FileData/IMivCopyFile.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "support/BenchHarness.h"

#include <QElapsedTimer>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench {

// One file through the stream copier, each side with its own context,
// closed afterwards as an operation closes them.
inline bool copyThroughCopier(const MivFileDataPtr& from, const MivFileDataPtr& to)
{
    const auto copier = MivCopyFileStreamProcessor::create({});
    const auto sourceContext = MivCopyContext::create();
    const auto destContext = MivCopyContext::create();
    plat::Error error;
    const qint64 result = copier->copy(from, to, sourceContext, destContext, 0, &error);
    for (const auto& [item, context] : {std::pair{from, sourceContext}, std::pair{to, destContext}}) {
        if (auto* file = dynamic_cast<IMivCopyFile*>(item.get()))
            file->closeContext(context);
    }
    if (result < 0)
        std::fprintf(stderr, "copy failed: %s\n", error.description().toUtf8().constData());
    return result >= 0;
}

inline bool sameFiles(const QString& a, const QString& b)
{
    return run(QStringLiteral("cmp -s %1 %2").arg(quoted(a), quoted(b)));
}

// The shortest of two transfers, each after clean() and a sync(), each
// result compared with cmp outside the timing; a transfer that fails or
// differs ends the run (its figure would mislead).
inline double bestTransferSeconds(const std::function<bool()>& transfer, const QString& from, const QString& to,
                                  const std::function<void()>& clean)
{
    double best = -1;
    for (int pass = 0; pass < 2; ++pass) {
        clean();
        ::sync();
        QElapsedTimer timer;
        timer.start();
        const bool done = transfer();
        const double took = seconds(timer);
        if (!done || !sameFiles(from, to)) {
            std::fprintf(stderr, "the transfer failed or its copy differs\n");
            std::exit(1);
        }
        best = best < 0 ? took : std::min(best, took);
    }
    clean();
    return best;
}

inline void printTransfer(const char* what, qint64 size, double seconds)
{
    std::printf("%-44s %8.3f s  %8.1f MB/s\n", what, seconds, double(size) / 1e6 / seconds);
    std::fflush(stdout);
}

} // namespace bench
