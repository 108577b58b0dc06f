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
#include <QFile>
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

// A file downloaded from a server and uploaded back, by curl and through
// the stream copier in the same run.
struct RoundTrip
{
    qint64 size = 0;
    // The served file as it lies on the server's disk, the local copy, and
    // where an upload lands on the server's disk.
    QString served;
    QString local;
    QString uploaded;
    // curl's shell commands and how the figures name them.
    QString curlDownload;
    QString curlUpload;
    const char* curlDownloadLabel = "";
    const char* curlUploadLabel = "";
    std::function<bool()> ourDownload;
    std::function<bool()> ourUpload;
};

// Times both ways (the best of two, each compared with cmp) and prints the
// figures beside curl's with their ratios; false when the upload's source
// could not be made.
inline bool compareRoundTrip(const RoundTrip& trip)
{
    const auto removeLocal = [&] { QFile::remove(trip.local); };
    const auto removeUploaded = [&] { QFile::remove(trip.uploaded); };
    const double curlDown =
        bestTransferSeconds([&] { return run(trip.curlDownload); }, trip.served, trip.local, removeLocal);
    const double ourDown = bestTransferSeconds(trip.ourDownload, trip.served, trip.local, removeLocal);
    printTransfer(trip.curlDownloadLabel, trip.size, curlDown);
    printTransfer("download through the stream copier", trip.size, ourDown);
    std::printf("download speed ratio %.2f (aim: at least 0.90)\n", curlDown / ourDown);

    // The upload's source: the file curl and the copier fetched.
    if (!QFile::copy(trip.served, trip.local))
        return false;
    const double curlUp =
        bestTransferSeconds([&] { return run(trip.curlUpload); }, trip.local, trip.uploaded, removeUploaded);
    const double ourUp = bestTransferSeconds(trip.ourUpload, trip.local, trip.uploaded, removeUploaded);
    removeLocal();
    printTransfer(trip.curlUploadLabel, trip.size, curlUp);
    printTransfer("upload through the stream copier", trip.size, ourUp);
    std::printf("upload speed ratio %.2f (aim: at least 0.90)\n", curlUp / ourUp);
    return true;
}

} // namespace bench
