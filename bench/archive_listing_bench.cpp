// Listing large archives the way a user's tool does, each figure beside its
// command-line peer from the same run (process start included on both
// sides): `mivo-probe archive-ls` of a zip of 100,000 entries beside
// `unzip -l`, and of a tar.gz of 100,000 entries beside `bsdtar -tf`. Each
// archive holds its entries at the top (about 50 MB of stored or gzipped
// data), so both sides list every name; the names listed are checked to be
// the same as the peer's before anything is timed. Runs alternate between
// the two sides; the median of each and their ratio are printed with the
// machine's load. Usage:
// archive_listing_bench [entries] [runs] [mivo-probe] (defaults 100000, 3,
// the probe of this build tree). Aims: the probe within 1.3x of its peer.
// Run it under `taskset -c 4,5` on a shared machine.
#include "support/BenchHarness.h"

#include "platform/Path.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern char** environ;

namespace {

constexpr qsizetype kEntryBytes = 500;

QByteArray entryName(int i) { return QStringLiteral("f%1.dat").arg(i, 6, 10, QLatin1Char('0')).toUtf8(); }

// Bytes each entry takes a slice of: random, so neither side gains by
// compression.
QByteArray pool()
{
    std::mt19937_64 random(5);
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

const char* slice(const QByteArray& bytes, int i)
{
    return bytes.constData() + (qsizetype(i) * 7919) % (bytes.size() - kEntryBytes);
}

bool writeZip(const QString& path, int count, const QByteArray& bytes)
{
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (int i = 0; i < count; ++i) {
        zip_source_t* source = zip_source_buffer(archive, slice(bytes, i), kEntryBytes, 0);
        const zip_int64_t index = zip_file_add(archive, entryName(i).constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0100644u) << 16);
    }
    return zip_close(archive) == 0;
}

bool writeTarGz(const QString& path, int count, const QByteArray& bytes)
{
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_options(writer, "gzip:compression-level=1");
    bool ok = archive_write_open_filename(writer, plat::Path::toNative(path).constData()) == ARCHIVE_OK;
    for (int i = 0; ok && i < count; ++i) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, entryName(i).constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, kEntryBytes);
        archive_entry_set_mtime(entry, 1700000000, 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK
             && archive_write_data(writer, slice(bytes, i), kEntryBytes) == kEntryBytes;
        archive_entry_free(entry);
    }
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// One run of the command, its output thrown away: seconds from the spawn
// to its end; negative when it failed.
double timed(const QStringList& command)
{
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(plat::Path::toNative(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

QByteArray outputOf(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// The probe's names: the first field of each line.
QList<QByteArray> probeNames(const QByteArray& output)
{
    QList<QByteArray> names;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            names.append(line.left(line.indexOf('\t')));
    }
    return names;
}

// unzip -l: a header of three lines, then "LENGTH DATE TIME NAME" rows, a
// rule and a total line.
QList<QByteArray> unzipNames(const QByteArray& output)
{
    QList<QByteArray> names;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 3; i + 3 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() >= 4)
            names.append(fields.mid(3).join(' '));
    }
    return names;
}

QList<QByteArray> lineNames(const QByteArray& output)
{
    QList<QByteArray> names;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty())
            names.append(line);
    }
    return names;
}

bool sameNames(QList<QByteArray> ours, QList<QByteArray> theirs, int count)
{
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    return ours.size() == count && ours == theirs;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates the two commands runs times; prints their medians and ratio.
bool compare(const char* what, const QStringList& ours, const QStringList& theirs, const char* peer, int runs,
             double aim)
{
    std::vector<double> ourSeconds;
    std::vector<double> theirSeconds;
    for (int i = 0; i < runs; ++i) {
        const double mine = timed(ours);
        const double peer = timed(theirs);
        if (mine < 0 || peer < 0) {
            std::fprintf(stderr, "%s: a run failed\n", what);
            return false;
        }
        ourSeconds.push_back(mine);
        theirSeconds.push_back(peer);
    }
    const double ourMedian = median(ourSeconds);
    const double theirMedian = median(theirSeconds);
    const double ratio = ourMedian / theirMedian;
    std::printf("%-20s %7.3f s   %-10s %7.3f s   %.2fx (aim: at most %.1fx)%s\n", what, ourMedian, peer, theirMedian,
                ratio, aim, ratio > aim ? "   MISSED" : "");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString here = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString probe =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : here + QStringLiteral("/../tests/tools/mivo-probe");
    if (!QFileInfo(probe).isExecutable()) {
        std::printf("archive listing: %s not built, left out\n", qPrintable(probe));
        return 0;
    }
    bench::ScratchFolder scratch(QDir::tempPath(), QStringLiteral("archive-listing-bench"));
    // The probe's log goes to the scratch folder, not to the user's.
    scratch.holdUserData();
    const QByteArray bytes = pool();
    const QString zipPath = scratch.at(QStringLiteral("listing.zip"));
    const QString tarPath = scratch.at(QStringLiteral("listing.tar.gz"));
    if (!writeZip(zipPath, count, bytes) || !writeTarGz(tarPath, count, bytes)) {
        std::fprintf(stderr, "cannot write the archives in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    std::printf("%d entries at the top: zip %.1f MB, tar.gz %.1f MB\n", count, QFileInfo(zipPath).size() / 1e6,
                QFileInfo(tarPath).size() / 1e6);

    const QStringList probeZip{probe, QStringLiteral("archive-ls"), zipPath};
    const QStringList unzip{QStringLiteral("unzip"), QStringLiteral("-l"), zipPath};
    const QStringList probeTar{probe, QStringLiteral("archive-ls"), tarPath};
    const QStringList bsdtar{QStringLiteral("bsdtar"), QStringLiteral("-tf"), tarPath};
    if (!sameNames(probeNames(outputOf(probeZip)), unzipNames(outputOf(unzip)), count)) {
        std::fprintf(stderr, "the zip's names listed differ from unzip's\n");
        return 1;
    }
    if (!sameNames(probeNames(outputOf(probeTar)), lineNames(outputOf(bsdtar)), count)) {
        std::fprintf(stderr, "the tar.gz's names listed differ from bsdtar's\n");
        return 1;
    }
    std::printf("names listed: the same as the peers' (%d each)\n", count);

    bench::printLoad("before");
    const bool ok = compare("list the zip", probeZip, unzip, "unzip -l", runs, 1.3)
                    && compare("list the tar.gz", probeTar, bsdtar, "bsdtar -tf", runs, 1.3);
    bench::printLoad("after");
    return ok ? 0 : 1;
}
