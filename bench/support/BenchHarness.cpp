/*
 * Times callables and shell commands, reads memory and load figures from the kernel and malloc,
 * and makes and deletes the files that benchmarks work on. The timing helpers keep set-up outside
 * the clock, and bestCopySeconds builds on fastestNs for this. Folder owners create their folder
 * in the constructor, and their destructors delete what they made; ScratchFolder and Tmpfs do it
 * through the shell with run(), FileFolder with direct system calls. Failures are reported by
 * return value in some helpers, while others end the process because no useful figure could
 * follow.
 */
#include "support/BenchHarness.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivUrlFileData.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <malloc.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

// The Id128 form is 32 hex digits without braces or dashes, so it can go into a folder name as it
// stands.
QString uuidText() { return QUuid::createUuid().toString(QUuid::Id128); }

} // namespace

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

qint64 fastestNs(int runs, const std::function<void()>& body, const std::function<void()>& before)
{
    // -1 marks that no run has finished yet; it is also the answer when runs is zero or negative.
    qint64 fastest = -1;
    for (int run = 0; run < runs; ++run) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        body();
        const qint64 took = timer.nsecsElapsed();
        if (fastest < 0 || took < fastest)
            fastest = took;
    }
    return fastest;
}

qint64 medianNs(int runs, const std::function<void()>& body)
{
    std::vector<qint64> times;
    // At least one run is made even for a count of zero or less, so the index below always finds
    // an element.
    for (int run = 0; run < std::max(1, runs); ++run) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    // An even count gives the upper of the two middle values, not their mean: with 4 runs this is
    // index 2, the third shortest.
    return times[times.size() / 2];
}

double bestCopySeconds(int passes, const std::function<bool()>& copy, const std::function<void()>& clean)
{
    const qint64 fastest = fastestNs(
        passes,
        [&] {
            if (!copy()) {
                std::fprintf(stderr, "copy failed\n");
                std::exit(1);
            }
        },
        [&] {
            clean();
            ::sync();
        });
    // The hook cleans only ahead of a pass, so the last pass's targets are still there and need
    // this extra call.
    clean();
    return double(fastest) / 1e9;
}

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : 0;
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1], load[2],
                    ::sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
}

long peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label is 6 characters long and the figure is in kB: "VmHWM: 2048 kB" leaves "2048
        // kB" after the trim, then 2048, and gives 2097152 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() * 1024;
    }
    return -1;
}

void resetPeakResident()
{
    // Writing 5 to clear_refs makes the kernel set the peak back to the current resident size.
    // QFile buffers the write, and it reaches the kernel when refs is closed at the end of the
    // function.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages, hence the page size factor
        // below. A partial read is put back to 0, so failure gives 0 here, not -1.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

long heapInUseBytes()
{
    const struct mallinfo2 heap = ::mallinfo2();
    // Blocks that malloc maps on their own are not part of uordblks, so hblkhd is added to count
    // large allocations.
    return static_cast<long>(heap.uordblks + heap.hblkhd);
}

bool run(const QString& command) { return std::system(command.toLocal8Bit().constData()) == 0; }

void runOrExit(const QString& command)
{
    if (!run(command)) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
        std::exit(1);
    }
}

QString quoted(const QString& path) { return QStringLiteral("'%1'").arg(path); }

double bestCurlSeconds(const QStringList& arguments, QByteArray* output)
{
    double best = -1;
    for (int pass = 0; pass < 3; ++pass) {
        plat::Process curl(QStringLiteral("/usr/bin/curl"), arguments);
        curl.setOutputMode(output ? plat::Process::OutputMode::Combined : plat::Process::OutputMode::Discard);
        QElapsedTimer timer;
        timer.start();
        if (!curl.start())
            return -1;
        // The output is drained before the wait, since a child that fills its pipe blocks on
        // writing and would not exit. The reading is therefore part of the measured time.
        if (output)
            *output = curl.readAllOutput();
        // One failed pass discards the times of the earlier ones.
        if (!curl.waitForExit() || curl.exitStatus() != 0)
            return -1;
        const double took = seconds(timer);
        best = best < 0 ? took : std::min(best, took);
    }
    return best;
}

bool makeEmptyFiles(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        // The number is padded to six digits, so 42 gives "entry-000042.dat". Opening for writing
        // creates the file, or empties one already there.
        QFile file(QStringLiteral("%1/entry-%2.dat").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

void writeRandomFile(const QString& path, qint64 size, std::mt19937_64& random)
{
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<quint64> block(1 << 17);
    for (qint64 left = size; left > 0;) {
        // Only what is written: a small file costs its size, not a 1 MiB block.
        const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(quint64)));
        // Rounds up to whole 8-byte words: 500 bytes need 63 words (504 bytes), of which 500 are
        // written.
        std::generate(block.begin(), block.begin() + (n + 7) / 8, [&] { return random(); });
        // A short write aborts as well as a failed one, so a file that is left behind always has
        // its full size.
        if (::write(fd, block.data(), size_t(n)) != n)
            std::abort();
        left -= n;
    }
    ::close(fd);
}

std::shared_ptr<MivLocalFileData> localItem(const QString& path, bool withRefresh)
{
    // From the path, as a listing makes its items: no URL is built and parsed.
    return MivUrlFileData::createWithPath<MivLocalFileData>(path, withRefresh);
}

ScratchFolder::ScratchFolder(const QString& base, const QString& prefix)
    : m_path(plat::PathString::appendingPathComponent(base, prefix + QLatin1Char('-') + uuidText()))
{
    QDir().mkpath(m_path);
}

QString ScratchFolder::at(const QString& name) const { return plat::PathString::appendingPathComponent(m_path, name); }

void ScratchFolder::holdUserData() const
{
    // Each home becomes a subfolder named after its variable, replacing any value already set.
    // Code that read the variables earlier keeps the old locations, so call this first.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        ::setenv(name, at(QString::fromLatin1(name)).toUtf8().constData(), 1);
}

void ScratchFolder::remove()
{
    if (m_removed)
        return;
    // Set before the command runs, so the destructor does not repeat an explicit remove(), even
    // one that failed.
    m_removed = true;
    run(QStringLiteral("rm -rf %1").arg(quoted(m_path)));
}

void makeCopySources(const ScratchFolder& folder, qint64 bigSize, int smallCount, int smallSize)
{
    // One generator feeds all the files in turn, so their contents differ from each other yet
    // repeat from run to run. Changing a size or the order changes the data of every later file.
    std::mt19937_64 random(42);
    writeRandomFile(folder.at(QStringLiteral("big")), bigSize, random);
    QDir().mkpath(folder.at(QStringLiteral("small")));
    for (int i = 0; i < smallCount; ++i)
        writeRandomFile(folder.at(QStringLiteral("small/f%1").arg(i)), smallSize, random);
    run(QStringLiteral("cat %1 > /dev/null").arg(quoted(folder.at(QStringLiteral("big")))));
}

Tmpfs::Tmpfs(const QString& at)
{
    QDir().mkpath(at);
    if (::mount("tmpfs", plat::Path::toNative(at).constData(), "tmpfs", 0, "size=256m") == 0) {
        m_path = at;
        m_mounted = true;
        return;
    }
    // Mounting failed, so the folder made for it goes again; rmdir leaves it alone if it already
    // held something.
    QDir().rmdir(at);
    const QString shm = QStringLiteral("/dev/shm/mivo-bench-%1").arg(uuidText());
    if (QDir().mkpath(shm))
        m_path = shm;
}

Tmpfs::~Tmpfs()
{
    if (m_path.isEmpty())
        return;
    // The asterisk stays outside the quotes so that the shell expands it.
    run(QStringLiteral("rm -rf %1/*").arg(quoted(m_path)));
    // Unmounting has to come before the rmdir, because a mount point in use cannot be removed.
    if (m_mounted)
        ::umount(plat::Path::toNative(m_path).constData());
    QDir().rmdir(m_path);
}

// The length cycles from 0 to 9: 13 gives "012", and 10 gives an empty file.
QByteArray FileFolder::digits(int i) { return QByteArray("0123456789", i % 10); }

FileFolder::FileFolder(int count, const Namer& name, const Content& content)
    : m_path(MivFileUtils::createLocalTempDir())
{
    if (m_path.isEmpty()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        std::exit(1);
    }
    // A negative count would turn into a huge size_t, so it is clamped before the cast.
    m_files.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const QString file = plat::PathString::appendingPathComponent(m_path, name(i));
        // Recorded before the open, so remove() also tries paths whose open failed; unlinking a
        // missing file does no harm.
        m_files.push_back(plat::Path::toNative(file));
        const int fd = plat::Path::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        const QByteArray bytes = content(i);
        if (!bytes.isEmpty() && ::write(fd, bytes.constData(), size_t(bytes.size())) < 0)
            std::perror("write");
        ::close(fd);
    }
}

QByteArray FileFolder::nativePath() const { return plat::Path::toNative(m_path); }

void FileFolder::remove()
{
    if (m_path.isEmpty())
        return;
    // The files go first, as rmdir only takes an empty folder.
    for (const QByteArray& file : m_files)
        ::unlink(file.constData());
    m_files.clear();
    ::rmdir(nativePath().constData());
    // Cleared last, because nativePath() above still needs it; the empty path then turns a second
    // remove() into a no-op.
    m_path.clear();
}

} // namespace bench
