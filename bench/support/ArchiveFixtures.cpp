/*
 * Makes zip and tar.gz archives of small numbered entries, times programs against each other and
 * checks that two unpacked trees match. Both archive writers take names and bytes from the same
 * helpers, so one pool gives entry i the same content in either format. compareCommands()
 * alternates our command with a peer's through timedCommand() and prints the medians against an
 * aim. For the trees the runs leave on disk, unpackedTop() steps into a lone wrapping folder and
 * sameTrees() reads both sides into sorted maps and walks them together.
 */
#include "support/ArchiveFixtures.h"

#include "platform/Path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>

// POSIX leaves this declaration to the program. It is handed to the spawn so that children inherit
// the environment.
extern char** environ;

namespace bench {

// Padded to six digits, so 42 gives f000042.dat and, up to 999,999, name order is number order.
QByteArray archiveEntryName(int i) { return QStringLiteral("f%1.dat").arg(i, 6, 10, QLatin1Char('0')).toUtf8(); }

// The fixed seed gives the same 1 MiB in every run, and random bytes leave a compressor almost
// nothing to gain.
QByteArray archiveEntryPool()
{
    std::mt19937_64 random(5);
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

// Points into the pool without copying, so the pool must outlive the use and be longer than one
// entry. The modulus keeps the whole slice inside it. The product is taken in qsizetype because a
// 32-bit int would overflow from entry 271,182 on.
const char* archiveEntrySlice(const QByteArray& pool, int i)
{
    return pool.constData() + (qsizetype(i) * 7919) % (pool.size() - kArchiveEntryBytes);
}

bool writeEntriesZip(const QString& path, int count, const QByteArray& pool)
{
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (int i = 0; i < count; ++i) {
        // The last argument, 0, leaves the bytes with the pool. libzip reads them only in
        // zip_close(), so the pool must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, archiveEntrySlice(pool, i), kArchiveEntryBytes, 0);
        const zip_int64_t index = zip_file_add(archive, archiveEntryName(i).constData(), source, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free. Discarding drops the archive without writing it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // Stored, not deflated, so reading an entry back costs no decompression.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // Unix attributes keep the file mode in the upper 16 bits: 0100644, a regular file with
        // rw-r--r--, is 0x81A4 and becomes 0x81A40000.
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0100644u) << 16);
    }
    return zip_close(archive) == 0;
}

bool writeEntriesTarGz(const QString& path, int count, const QByteArray& pool, bool emptyFiles)
{
    // The header must announce exactly the bytes that follow, so this one value sets the entry
    // size and decides whether data is written at all.
    const qint64 bytes = emptyFiles ? 0 : kArchiveEntryBytes;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_options(writer, "gzip:compression-level=1");
    bool ok = archive_write_open_filename(writer, plat::Path::toNative(path).constData()) == ARCHIVE_OK;
    for (int i = 0; ok && i < count; ++i) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, archiveEntryName(i).constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, bytes);
        // A fixed time keeps the entry headers the same from run to run.
        archive_entry_set_mtime(entry, 1700000000, 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK
             && (bytes == 0 || archive_write_data(writer, archiveEntrySlice(pool, i), bytes) == bytes);
        archive_entry_free(entry);
    }
    // The close stands first in the condition so that it runs even after a failed entry; its own
    // failure, such as a last block that can't be written, also makes the result false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

// Gives the wall time in seconds, or -1 when the command can't be started, is killed by a signal
// or exits non-zero; the outputs are then left untouched. Any output pointer may be null.
double timedCommand(const QStringList& command, double* processorSeconds, double* systemSeconds, double* peakBytes)
{
    // A process's peak outlives its exec, and a spawned child starts on
    // this process's memory: its own figure would be this benchmark's peak
    // whenever that is the larger (every peer of a large run then showed
    // the benchmark's). GNU time's child starts on time's small memory,
    // and time tells the child's peak alone.
    static const bool measured = ::access("/usr/bin/time", X_OK) == 0;
    QTemporaryFile peakFile;
    // Opening the file also gives it the name passed to time below. If any of the three conditions
    // fails, the peak comes from wait4() instead.
    const bool viaTime = peakBytes && measured && peakFile.open();
    QStringList run = command;
    if (viaTime) {
        run = QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
                          QStringLiteral("-o"), peakFile.fileName()}
              + command;
    }
    std::vector<QByteArray> arguments;
    for (const QString& argument : run)
        arguments.push_back(plat::Path::toNative(argument));
    // These pointers lead into the buffers of arguments, which is complete by now and must not
    // change before the spawn. The closing null ends the list, as exec requires.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; the command's error messages still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so process start-up counts, including that of time when it is used.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    struct rusage usage
    {};
    // A signal can interrupt the wait, which is then repeated. The usage belongs to this child and
    // the descendants it waited for, not to earlier commands.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    const auto end = std::chrono::steady_clock::now();
    // GNU time passes on its command's exit status, so this check holds for both ways of running.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto inSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    if (processorSeconds)
        *processorSeconds = inSeconds(usage.ru_utime) + inSeconds(usage.ru_stime);
    if (systemSeconds)
        *systemSeconds = inSeconds(usage.ru_stime);
    // Both sources report KiB on Linux, hence the factor 1024 to bytes.
    if (peakBytes)
        *peakBytes = viaTime ? peakFile.readAll().trimmed().toDouble() * 1024.0 : double(usage.ru_maxrss) * 1024.0;
    return std::chrono::duration<double>(end - start).count();
}

// Waits without a time limit. A failed command and one that prints nothing both give an empty
// array.
QByteArray commandOutput(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// Expects the table of `unzip -l`: three heading lines, the entries, then a rule and a total. With
// two entries the split gives eight pieces, the last one empty after the final newline, so i takes
// 3 and 4.
QList<QByteArray> unzipListedNames(const QByteArray& output)
{
    QList<QByteArray> names;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 3; i + 3 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Length, date and time come first and the rest is the name, so "a b.txt" is joined again;
        // a run of spaces in a name comes back as one.
        if (fields.size() >= 4)
            names.append(fields.mid(3).join(' '));
    }
    return names;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; an even count gives
// the upper middle value, 3 for 1, 2, 3, 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString probeProgram(int argc, char** argv, int index, const char* what)
{
    // Resolved from the running program, so the default path doesn't depend on the current folder.
    const QString here = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString probe =
        argc > index ? QString::fromLocal8Bit(argv[index]) : here + QStringLiteral("/../tests/tools/mivo-probe");
    if (QFileInfo(probe).isExecutable())
        return probe;
    std::printf("%s: %s not built, left out\n", what, qPrintable(probe));
    return QString();
}

// The two commands take turns, so a slow spell of the machine tends to hit both. False means only
// that a run failed: a missed aim is printed and still gives true. At least one run is needed for
// the medians.
bool compareCommands(const char* what, const QStringList& ours, const QStringList& theirs, const char* peer, int runs,
                     double aim, const std::function<void()>& beforeOurs, const std::function<void()>& beforeTheirs)
{
    std::vector<double> ourSeconds;
    std::vector<double> theirSeconds;
    std::vector<double> ourProcessor;
    std::vector<double> theirProcessor;
    std::vector<double> ourSystem;
    std::vector<double> theirSystem;
    std::vector<double> ourPeak;
    std::vector<double> theirPeak;
    for (int i = 0; i < runs; ++i) {
        // The preparation runs outside the timed call, so its cost stays out of the figures.
        if (beforeOurs)
            beforeOurs();
        double mineProcessor = 0;
        double mineSystem = 0;
        double minePeak = 0;
        const double mine = timedCommand(ours, &mineProcessor, &mineSystem, &minePeak);
        if (beforeTheirs)
            beforeTheirs();
        double otherProcessor = 0;
        double otherSystem = 0;
        double otherPeak = 0;
        const double other = timedCommand(theirs, &otherProcessor, &otherSystem, &otherPeak);
        if (mine < 0 || other < 0) {
            std::fprintf(stderr, "%s: a run failed\n", what);
            return false;
        }
        ourSeconds.push_back(mine);
        theirSeconds.push_back(other);
        ourProcessor.push_back(mineProcessor);
        theirProcessor.push_back(otherProcessor);
        ourSystem.push_back(mineSystem);
        theirSystem.push_back(otherSystem);
        ourPeak.push_back(minePeak);
        theirPeak.push_back(otherPeak);
    }
    const double ourMedian = median(ourSeconds);
    const double theirMedian = median(theirSeconds);
    // Ours over theirs, so below 1 is faster: 0.6 s against 0.5 s prints 1.20x and misses an aim
    // of 1.0.
    const double ratio = ourMedian / theirMedian;
    const auto [ourLeast, ourMost] = std::minmax_element(ourSeconds.begin(), ourSeconds.end());
    const auto [theirLeast, theirMost] = std::minmax_element(theirSeconds.begin(), theirSeconds.end());
    std::printf("%-20s %7.3f s (%.3f-%.3f)   %-10s %7.3f s (%.3f-%.3f)   %.2fx (aim: at most %.1fx)%s\n", what,
                ourMedian, *ourLeast, *ourMost, peer, theirMedian, *theirLeast, *theirMost, ratio, aim,
                ratio > aim ? "   MISSED" : "");
    const double ourCpu = median(ourProcessor);
    const double theirCpu = median(theirProcessor);
    // A peer too short to register any processor time gives 0 here rather than a division by zero.
    const double cpuRatio = theirCpu > 0 ? ourCpu / theirCpu : 0.0;
    std::printf("%-20s processor %.3f s (system %.3f) against %.3f s (system %.3f): %.2fx (aim: at most %.1fx)%s\n", "",
                ourCpu, median(ourSystem), theirCpu, median(theirSystem), cpuRatio, aim,
                cpuRatio > aim ? "   MISSED" : "");
    std::printf("%-20s peak memory %.1f MB against %.1f MB\n", "", median(ourPeak) / 1e6, median(theirPeak) / 1e6);
    std::fflush(stdout);
    return true;
}

namespace {

struct TreeEntry
{
    mode_t mode = 0;
    QByteArray bytes; // a file's content, a link's target
};

// Every entry under folder by its path relative to it; false when one
// cannot be read.
bool readTree(const QByteArray& folder, const QByteArray& prefix, std::map<QByteArray, TreeEntry>& out)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (const dirent* record = ::readdir(dir)) {
        const QByteArray name(record->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const QByteArray relative = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat info
        {};
        // lstat() records a link as itself, so the walk never follows one out of the tree or round
        // in a circle.
        if (::lstat(path.constData(), &info) != 0) {
            ok = false;
            continue;
        }
        TreeEntry entry;
        entry.mode = info.st_mode;
        if (S_ISDIR(info.st_mode)) {
            // The recursion stands before `&& ok`, so it still runs after an earlier failure and
            // that failure is kept.
            ok = readTree(path, relative, out) && ok;
        } else if (S_ISLNK(info.st_mode)) {
            entry.bytes = QFile::symLinkTarget(QString::fromUtf8(path)).toUtf8();
        } else {
            QFile file(plat::Path::fromNative(path));
            ok = file.open(QIODevice::ReadOnly) && ok;
            entry.bytes = file.readAll();
        }
        out.emplace(relative, std::move(entry));
    }
    ::closedir(dir);
    return ok;
}

} // namespace

QString unpackedTop(const QString& dest)
{
    // Hidden entries count too: a folder beside a dotfile is not a lone top, and dest itself is
    // returned.
    const QStringList names = QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (names.size() == 1 && QFileInfo(dest + QLatin1Char('/') + names.first()).isDir())
        return dest + QLatin1Char('/') + names.first();
    return dest;
}

bool sameTrees(const QString& ours, const QString& theirs, int count)
{
    std::map<QByteArray, TreeEntry> a;
    std::map<QByteArray, TreeEntry> b;
    if (!readTree(plat::Path::toNative(ours), QByteArray(), a) || !readTree(plat::Path::toNative(theirs), {}, b))
        return false;
    // Equal sizes let the loop below advance both iterators on one end check. The count is a
    // minimum, so two unpackings that both left nothing don't pass as equal.
    if (a.size() != b.size() || a.size() < size_t(count)) {
        std::fprintf(stderr, "%zu entries against %zu\n", a.size(), b.size());
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        // The mask keeps the file type and the rwx bits and drops setuid, setgid and sticky:
        // 0104755 equals 0100755, while 0100644 and 0100664 differ. Owners and times aren't
        // compared.
        if (i->first != j->first || i->second.bytes != j->second.bytes
            || (i->second.mode & 0170777) != (j->second.mode & 0170777)) {
            std::fprintf(stderr, "differs: %s\n", i->first.constData());
            return false;
        }
    }
    return true;
}

} // namespace bench
