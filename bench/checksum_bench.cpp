// Checksum throughput of the item checksums beside the command-line tools
// and `openssl dgst`, on one file in the page cache, and of the checksum
// window's job on the same file (aim: at least 0.95 of openssl's speed);
// then the window's verification of 10,000 files of 4 KiB against an .md5
// and a .sha256 list beside `md5sum -c` and `sha256sum -c` (aim: at most
// 1.1 times their time). Usage: checksum_bench [file]
// (default: a 1 GiB file made in the temporary folder and removed after).
#include "FileData/IMivCopyFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/Transfer/MivDefaultFileStreamHandlerDelegate.h"
#include "app/filetools/MivChecksumFile.h"
#include "app/filetools/MivChecksumJob.h"
#include "platform/Path.h"
#include "support/BenchHarness.h"
#include "support/RunConditions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// A local file's download side, enough for the checksum path.
class FileDownload : public MivDefaultFileStreamHandlerDelegate
{
public:
    explicit FileDownload(QString path)
        : MivDefaultFileStreamHandlerDelegate(false)
        , m_path(std::move(path))
    {
    }
    // close() resets the descriptor to -1, so running it again here after an explicit close does
    // nothing.
    ~FileDownload() override { close(); }
    // The offset and context are ignored: reading starts at byte 0, which suits a checksum over
    // the whole file.
    bool open(quint64, const MivCopyContextPtr&) override
    {
        m_fd = plat::Path::open(m_path, O_RDONLY | O_CLOEXEC);
        return m_fd >= 0;
    }
    void close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Fills the caller's buffer from the current file position and returns what read() returns:
    // the byte count, which may be less than asked, 0 at the end of the file, or -1 on error.
    qint64 handleDataBuffer(char* buffer, qint64, qint64 length) override
    {
        return ::read(m_fd, buffer, size_t(length));
    }

private:
    QString m_path;
    int m_fd = -1;
};

// The least an item needs for calculateChecksumType() to read it through a stream delegate. It
// gives the "ours" column, while the "window" column uses a MivLocalFileData on the same path.
class FileItem : public MivFileData, public virtual IMivCopyFile
{
public:
    explicit FileItem(QString path)
        : m_path(std::move(path))
    {
    }
    // A new delegate for each call, so each checksum has its own descriptor and position.
    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override
    {
        return std::make_shared<FileDownload>(m_path);
    }
    // From here on the overrides just satisfy the interface. Those that return true do no work, so
    // their result says nothing about the file.
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override { return nullptr; }
    bool copyAllowed() const override { return true; }
    void closeContext(const MivCopyContextPtr&) override {}
    std::shared_ptr<MivFileStreamHandler> openStream(const std::shared_ptr<plat::Stream>&, quint64,
                                                     const MivFileDataPtr&, const MivCopyContextPtr&) override
    {
        return nullptr;
    }
    bool checkExistWithContext(const MivCopyContextPtr&) override { return true; }
    using MivFileData::makeFolderWithName;
    MivFileDataPtr makeFolderWithName(const QString&, const MivCopyContextPtr&, plat::Error*) override
    {
        return nullptr;
    }
    bool copyAttributes(const MivFileDataPtr&, const MivCopyContextPtr&, plat::Error*) override { return true; }
    bool copyAttributes(const MivFileDataPtr&, bool, const MivCopyContextPtr&, plat::Error*) override { return true; }

private:
    QString m_path;
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with the
// three values used here the result is index 1, the middle one.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall time of the call, so the work has to wait for whatever it starts; the processes timed below
// are waited for inside it.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Fails if the path already exists (O_EXCL), so an existing file is not overwritten. The size is
// rounded up to whole 1 MiB blocks: 1 << 30 takes 1024 writes of the same block.
bool makeFile(const QString& path, qint64 size)
{
    const int fd = plat::Path::open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 20);
    // A linear congruential generator with a fixed seed, so each run gets the same bytes. The
    // unsigned arithmetic wraps at 32 bits and the top 8 bits are kept: the first step leaves
    // 87628868, and shifting that by 24 gives the byte 5.
    quint32 x = 12345;
    for (char& c : block)
        c = char((x = x * 1664525u + 1013904223u) >> 24);
    // A short write counts as failure too. The comma expression closes the descriptor and then
    // yields false.
    for (qint64 written = 0; written < size; written += qint64(block.size()))
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
            return ::close(fd), false;
    // Some file systems report a failed write as late as close(), so its result decides as well.
    return ::close(fd) == 0;
}

// 10,000 files of 4 KiB listed by md5sum and by sha256sum: the window's
// verification beside the tool's -c, both on cached files, each the median
// of three runs taken in turn. Every file must verify, or the figure would
// time a failure.
void verifyBench()
{
    QTemporaryDir folder;
    constexpr int kFiles = 10000;
    constexpr double kAim = 1.1;
    std::vector<char> block(4096);
    // Not reseeded per file: the sequence runs on through all the files, so they do not repeat one
    // block.
    quint32 x = 777;
    for (int i = 0; i < kFiles; ++i) {
        for (char& c : block)
            c = char((x = x * 1664525u + 1013904223u) >> 24);
        QFile file(folder.filePath(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(block.data(), qint64(block.size())) != qint64(block.size()))
            return;
    }
    // The tag selects the algorithm for both parse() and the job, and must match the tool that
    // writes the list.
    struct ListKind
    {
        int tag;
        const char* tool;
        const char* extension;
    };
    std::printf("\nverify %d files of 4 KiB against a list (median of 3)\n", kFiles);
    bench::printLoad("before verifying");
    for (const ListKind& k :
         {ListKind{MivChecksumFile::MD5, "md5sum", "md5"}, ListKind{MivChecksumFile::SHA256, "sha256sum", "sha256"}}) {
        const QString tool = QString::fromLatin1(k.tool);
        const QString list = folder.filePath(QStringLiteral("sums.") + QString::fromLatin1(k.extension));
        {
            // A shell is needed to expand f*. Running it inside the folder puts bare names in the
            // list, which the tool's -c resolves against its working directory and the job against
            // the folder it is given. The lists are called sums.*, so the pattern does not pick
            // them up.
            QProcess make;
            make.setWorkingDirectory(folder.path());
            make.setStandardOutputFile(list);
            make.start(QStringLiteral("sh"), {QStringLiteral("-c"), tool + QStringLiteral(" f*")});
            // -1 waits without limit; QProcess would otherwise give up after 30 seconds.
            make.waitForFinished(-1);
        }
        std::vector<double> toolSeconds;
        std::vector<double> ourSeconds;
        int ok = 0;
        bool toolPassed = true;
        for (int run = 0; run < 3; ++run) {
            toolSeconds.push_back(seconds([&] {
                QProcess check;
                check.setWorkingDirectory(folder.path());
                // --quiet drops the OK line for each file, so the tool is not timed printing
                // 10,000 lines.
                check.start(tool, {QStringLiteral("--quiet"), QStringLiteral("-c"), list});
                check.waitForFinished(-1);
                // Sticky over the three runs: one crash or non-zero exit leaves it false.
                toolPassed = toolPassed && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
            }));
            // Reset for each run, so the count is out of 10,000 rather than 30,000; the number
            // printed is that of the last run.
            ok = 0;
            ourSeconds.push_back(seconds([&] {
                QByteArray bytes;
                // Reading and parsing the list is inside the timed part, because the tool's -c has
                // to do the same.
                MivChecksumFile::read(list, &bytes, nullptr);
                QList<MivChecksumRow> rows;
                for (const MivChecksumLine& line : MivChecksumFile::parse(bytes, k.tag))
                    rows.append({line.path, line.name, line.checksum, QString(), false});
                const auto job = MivChecksumJob::makeVerification(
                    MivLocalFileData::createWithPath<MivLocalFileData>(folder.path()), rows, k.tag);
                job->run();
                // Nothing takes from the job while it runs, so this one batch holds the results of
                // the whole run.
                const MivChecksumJob::Batch batch = job->take();
                for (const MivChecksumJob::Change& change : batch.changed)
                    ok += change.verify == MivChecksumJob::okText() ? 1 : 0;
            }));
        }
        const double ours = median(ourSeconds);
        const double theirs = median(toolSeconds);
        // Time over time, so lower is better: 0.33 s against 0.30 s is 1.10 and just meets the
        // aim. The speed ratios in main() go the other way.
        const double ratio = ours / theirs;
        std::printf("  .%-7s window %.3f s (%d OK), %s -c %.3f s: %.2fx (aim: at most %.1fx)%s\n", k.extension, ours,
                    ok, k.tool, theirs, ratio, kAim, ratio <= kAim ? "" : "   MISSED");
        // Printed beside the figures without changing the exit status, so a script has to look for
        // the word MISMATCH.
        if (ok != kFiles || !toolPassed)
            std::printf("  MISMATCH .%s: %d of %d verified by the window, %s -c %s\n", k.extension, ok, kFiles, k.tool,
                        toolPassed ? "passed" : "failed");
    }
    bench::printLoad("after verifying");
}

} // namespace

int main(int argc, char** argv)
{
    bench::printRunConditions(argc, argv);
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool made = false;
    // A file named on the command line is used as it is and kept; one made here sets `made`, which
    // is what allows its removal at the end.
    if (path.isEmpty()) {
        path = MivFileUtils::pathForTemporaryFileWithPrefix(QStringLiteral("mivo-tmp"));
        if (!makeFile(path, qint64(1) << 30)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        made = true;
    }
    const auto item = std::make_shared<FileItem>(path);
    // In bytes. Speeds divide by 1e6, so they are decimal megabytes: 1 GiB in 0.5 s is about 2147
    // MB/s.
    const double size = double(QFile(path).size());
    // Warm the page cache.
    MivFileUtils::calculateChecksumType(5, item, nullptr);

    // The number selects the algorithm for the item checksum and the window's job alike. A null
    // tool or openssl entry skips that comparison, as for CRC-32.
    struct Kind
    {
        int kind;
        const char* name;
        const char* tool;
        const char* openssl;
    };
    const MivFileDataPtr local = MivLocalFileData::createWithPath<MivLocalFileData>(path);
    std::printf("%-8s %12s %12s %8s %12s %12s %8s\n", "kind", "ours MB/s", "tool MB/s", "ratio", "window MB/s",
                "openssl MB/s", "ratio");
    for (const Kind& k : {Kind{1, "MD5", "md5sum", "-md5"}, Kind{2, "SHA-1", "sha1sum", "-sha1"},
                          Kind{3, "SHA-256", "sha256sum", "-sha256"}, Kind{4, "SHA-512", "sha512sum", "-sha512"},
                          Kind{5, "CRC-32", nullptr, nullptr}}) {
        QString ours;
        const double t = seconds([&] { ours = MivFileUtils::calculateChecksumType(k.kind, item, nullptr); });
        double toolSpeed = 0;
        if (k.tool) {
            QString theirs;
            // Process start is included in the tool's time, which weighs little on a 1 GiB file
            // but can dominate when a small file is given.
            const double tt = seconds([&] {
                QProcess process;
                process.start(QString::fromLatin1(k.tool), {path});
                process.waitForFinished(-1);
                // The tools print the checksum, then spaces and the path, so the first field is
                // the checksum. value(0) gives an empty array if nothing was printed, which then
                // shows up as a mismatch.
                theirs = QString::fromLatin1(process.readAllStandardOutput().split(' ').value(0));
            });
            toolSpeed = size / tt / 1e6;
            if (theirs != ours)
                std::printf("  MISMATCH %s: %s vs %s\n", k.name, qPrintable(ours), qPrintable(theirs));
        }
        const double ourSpeed = size / t / 1e6;
        // The window's job: a local item, its rows and progress texts.
        QString windows;
        const double tw = seconds([&] {
            const auto job = MivChecksumJob::makeCalculation({local}, k.kind);
            job->run();
            // With no change or no checksum in the batch this becomes an empty string, so a failed
            // job is reported as a mismatch below instead of crashing.
            windows = job->take().changed.value(0).checksum.value_or(QString());
        });
        if (windows != ours)
            std::printf("  MISMATCH %s (window): %s vs %s\n", k.name, qPrintable(windows), qPrintable(ours));
        const double windowSpeed = size / tw / 1e6;
        double opensslSpeed = 0;
        if (k.openssl) {
            // openssl is here for its speed alone: its output is not compared.
            const double to = seconds([&] {
                QProcess process;
                process.start(QStringLiteral("openssl"),
                              {QStringLiteral("dgst"), QString::fromLatin1(k.openssl), path});
                process.waitForFinished(-1);
            });
            opensslSpeed = size / to / 1e6;
        }
        // "-" where no tool computes the kind.
        const auto figure = [](double value) {
            return value > 0 ? QString::number(value, 'f', 1) : QStringLiteral("-");
        };
        // Also guards the division: a speed that was not measured stays 0 and gives "-". Example:
        // 1900 against 2000 MB/s prints 0.950, the window's aim.
        const auto ratio = [](double a, double b) {
            return b > 0 ? QString::number(a / b, 'f', 3) : QStringLiteral("-");
        };
        std::printf("%-8s %12.1f %12s %8s %12.1f %12s %8s\n", k.name, ourSpeed, qPrintable(figure(toolSpeed)),
                    qPrintable(ratio(ourSpeed, toolSpeed)), windowSpeed, qPrintable(figure(opensslSpeed)),
                    qPrintable(ratio(windowSpeed, opensslSpeed)));
    }
    verifyBench();
    if (made)
        QFile::remove(path);
    return 0;
}
