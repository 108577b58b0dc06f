#include "FileData/IMivCalculateSizeDelegate.h"
#include "FileData/Local/MivLocalVolumeInfo.h"
#include "FileData/Local/MivLocalFileUploader.h"
#include "FileData/Transfer/IMivStreamHandlerOperationDelegate.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileDataLoader.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "LocalTestFolder.h"
#include "platform/ReplacingFile.h"
#include "support/MemoryFileData.h"
#include "support/RandomBytes.h"
#include "support/RerunAsNobody.h"
#include "support/ScopedTmpfs.h"
#include "support/TransferCopy.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <unistd.h>
#include <vector>

namespace {

using localtest::LocalFolderTest;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every name in the folder, so a test sees a temporary file left behind.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class LocalCopyTest : public LocalFolderTest
{
protected:
    bool copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error = nullptr, quint64 chunk = 65536)
    {
        return mivtest::copyThroughPump(from, to, chunk, error);
    }
};

TEST_F(LocalCopyTest, CopiesBytesAndReplacesAnExistingTargetKeepingItsMode)
{
    const QByteArray bytes = mivtest::randomBytes(300000, 7);
    write(path(QStringLiteral("source")), bytes);
    write(path(QStringLiteral("target")), "old contents");
    ::chmod(plat::Path::toNative(path(QStringLiteral("target"))).constData(), 0640);

    plat::Error error;
    ASSERT_TRUE(copy(item(path(QStringLiteral("source"))), item(path(QStringLiteral("target"))), &error))
        << error.description().toStdString();

    EXPECT_EQ(readAll(path(QStringLiteral("target"))), bytes);
    struct stat status;
    ASSERT_EQ(::stat(plat::Path::toNative(path(QStringLiteral("target"))).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"source", "target"}));
}

TEST_F(LocalCopyTest, ReadingALinkCopiesTheBytesOfItsTarget)
{
    write(path(QStringLiteral("real")), "through the link");
    link(QStringLiteral("real"), path(QStringLiteral("link")));
    ASSERT_TRUE(copy(item(path(QStringLiteral("link"))), item(path(QStringLiteral("copy")))));
    EXPECT_EQ(readAll(path(QStringLiteral("copy"))), "through the link");
}

// The link itself is replaced, as a local copy replaces it; what it names
// (which may be anywhere) keeps its bytes and its mode.
TEST_F(LocalCopyTest, WritingOntoALinkReplacesTheLinkNotTheFileItNames)
{
    write(path(QStringLiteral("source")), "new bytes");
    write(path(QStringLiteral("named")), "old bytes");
    ASSERT_EQ(::chmod(plat::Path::toNative(path(QStringLiteral("named"))).constData(), 0600), 0);
    link(QStringLiteral("named"), path(QStringLiteral("link")));
    ASSERT_TRUE(copy(item(path(QStringLiteral("source"))), item(path(QStringLiteral("link")))));
    EXPECT_EQ(readAll(path(QStringLiteral("named"))), "old bytes");
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(readAll(path(QStringLiteral("link"))), "new bytes");
    EXPECT_NE(QFileInfo(path(QStringLiteral("link"))).permissions() & QFileDevice::ReadOther, 0)
        << "a new file's mode, not the one of what the link named";
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"link", "named", "source"}));
}

TEST_F(LocalCopyTest, ASourceFailingHalfWayLeavesTheOldTargetAndNoTemporaryFile)
{
    write(path(QStringLiteral("target")), "the user's original");
    auto source = mivtest::MemoryFileData::create(QStringLiteral("remote"), mivtest::randomBytes(500000, 3));
    source->downloadOptions.failAfter = 200000;
    source->downloadOptions.maxChunk = 4096;

    plat::Error error;
    EXPECT_FALSE(copy(source, item(path(QStringLiteral("target"))), &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(readAll(path(QStringLiteral("target"))), "the user's original");
    EXPECT_EQ(entries(m_dir.path()), QStringList{"target"});
}

TEST_F(LocalCopyTest, ACancelledUploadLeavesTheOldTargetAndNoTemporaryFile)
{
    write(path(QStringLiteral("target")), "the user's original");
    const auto target = item(path(QStringLiteral("target")));
    for (const bool byCancel : {true, false}) {
        auto uploader = std::make_shared<MivLocalFileUploader>(target);
        ASSERT_TRUE(uploader->open(65536, MivCopyContext::create()));
        QByteArray chunk(65536, 'x');
        ASSERT_EQ(uploader->handleDataBuffer(chunk.data(), 0, chunk.size()), chunk.size());
        EXPECT_EQ(entries(m_dir.path()), QStringList{"target"}) << "the bytes go to a file without a name";
        EXPECT_EQ(readAll(path(QStringLiteral("target"))), "the user's original");
        if (byCancel)
            uploader->processCancelOperation();
        else
            uploader->processFinishWithSource(nullptr, false);
        uploader->close();
        EXPECT_EQ(readAll(path(QStringLiteral("target"))), "the user's original");
        EXPECT_EQ(entries(m_dir.path()), QStringList{"target"});
    }
}

TEST_F(LocalCopyTest, AFullVolumeFailsTheCopyAndKeepsTheOldTarget)
{
    const QString volume = path(QStringLiteral("small"));
    mivtest::ScopedTmpfs small(volume);
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const QString target = plat::PathString::appendingPathComponent(volume, QStringLiteral("target"));
    write(target, QByteArray(100000, 'o'));
    write(path(QStringLiteral("big")), mivtest::randomBytes(2 * 1024 * 1024, 5));

    // Through the items' own transfer ends and through the item loader alike.
    plat::Error error;
    EXPECT_FALSE(copy(item(path(QStringLiteral("big"))), item(target), &error));
    EXPECT_EQ(error.code(), 640) << error.description().toStdString();
    EXPECT_EQ(readAll(target), QByteArray(100000, 'o'));
    EXPECT_EQ(entries(volume), QStringList{"target"});

    MivFileDataLoader loader(item(path(QStringLiteral("big"))), MivCopyContext::create());
    plat::Error loadError;
    EXPECT_FALSE(loader.loadToFile(target, &loadError));
    EXPECT_EQ(loadError.code(), 640);
    EXPECT_EQ(readAll(target), QByteArray(100000, 'o'));
    EXPECT_EQ(entries(volume), QStringList{"target"});

    // The volume's sizes are those df reports for it.
    FILE* df = ::popen(QStringLiteral("df -B1 --output=size,avail '%1'").arg(volume).toLocal8Bit().constData(), "r");
    ASSERT_NE(df, nullptr);
    char header[256];
    long long size = -1, avail = -1;
    ASSERT_NE(::fgets(header, sizeof header, df), nullptr);
    ASSERT_EQ(::fscanf(df, "%lld %lld", &size, &avail), 2);
    ::pclose(df);
    const auto volumeItem = item(target);
    EXPECT_EQ(volumeItem->fileSystemSize(), size);
    EXPECT_EQ(volumeItem->fileSystemFreeSize(), avail);
    EXPECT_EQ(volumeItem->fileSystemAvailableSize(), avail);
    const auto info = volumeItem->resolveVolumeInfo();
    EXPECT_EQ(info->fileSystemSize(), size);
    EXPECT_EQ(info->fileSystemAvailableSize(), info->fileSystemFreeSize());
}

// Within one file system the kernel copies; onto the tmpfs copy_file_range
// answers EXDEV and the bytes go through a buffer; a full tmpfs fails.
TEST_F(LocalCopyTest, KernelCopyIntoAReplacingFileWithinAndAcrossVolumes)
{
    const QString volume = path(QStringLiteral("small"));
    mivtest::ScopedTmpfs small(volume);
    const QByteArray bytes = mivtest::randomBytes(300000, 9);
    write(path(QStringLiteral("source")), bytes);
    write(path(QStringLiteral("big")), mivtest::randomBytes(2 * 1024 * 1024, 4));
    struct Case
    {
        QString source;
        QString target;
        bool fits;
    };
    QList<Case> cases{{path(QStringLiteral("source")), path(QStringLiteral("target")), true}};
    if (small.mounted()) {
        cases.append({path(QStringLiteral("source")), volume + QStringLiteral("/target"), true});
        cases.append({path(QStringLiteral("big")), volume + QStringLiteral("/target"), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const int fd = plat::Path::open(c.source, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        plat::ReplacingFile file(c.target);
        plat::Error error;
        ASSERT_TRUE(file.open(&error));
        const bool copied = file.copyFrom(fd, &error) && file.commit(&error);
        ::close(fd);
        EXPECT_EQ(copied, c.fits) << error.description().toStdString();
        EXPECT_EQ(readAll(c.target), bytes);
        if (!c.fits) {
            EXPECT_EQ(error.code(), 640);
        }
    }
    if (small.mounted()) {
        EXPECT_EQ(entries(volume), QStringList{"target"});
    }
}

namespace {

// At every notice: what the source side moved and what the target side has
// taken; stops the copy at the notice numbered stopAt (from 1).
class KernelCopyObserver : public IMivStreamHandlerOperationDelegate
{
public:
    explicit KernelCopyObserver(mivtest::PumpCopy* copy, int stopAt = 0)
        : m_copy(copy)
        , m_stopAt(stopAt)
    {
    }
    bool handler(const std::shared_ptr<MivFileStreamHandler>& handler, int) override
    {
        moved.push_back(handler->length());
        if (int(moved.size()) == m_stopAt)
            m_copy->cancel();
        return true;
    }
    std::vector<quint64> moved;

private:
    mivtest::PumpCopy* m_copy;
    int m_stopAt;
};

} // namespace

// Between two local files the kernel copies in its own large steps, not in
// the chunks asked for: each notice comes after a step of megabytes, with
// the bytes in the target by then, and the copy ends whole. A cancel at a
// notice stops it there and leaves the old target and no temporary file.
TEST_F(LocalCopyTest, BetweenLocalFilesTheKernelCopiesAndACancelStopsItBetweenSteps)
{
    constexpr qint64 kStep = qint64(8) << 20;
    const QByteArray bytes = mivtest::randomBytes(2 * kStep + 5, 17);
    write(path(QStringLiteral("source")), bytes);
    for (const int stopAt : {0, 1}) {
        SCOPED_TRACE(stopAt ? "cancelled at the first notice" : "whole");
        write(path(QStringLiteral("target")), "the user's original");
        mivtest::PumpCopy copy(MivCopyContext::create(), MivCopyContext::create());
        const auto observer = std::make_shared<KernelCopyObserver>(&copy, stopAt);
        plat::Error error;
        const bool copied = copy.run(item(path(QStringLiteral("source"))), item(path(QStringLiteral("target"))), 65536,
                                     &error, observer);
        EXPECT_FALSE(error) << error.description().toStdString();
        if (stopAt == 0) {
            EXPECT_TRUE(copied);
            EXPECT_EQ(observer->moved,
                      (std::vector<quint64>{quint64(kStep), quint64(2 * kStep), quint64(bytes.size())}));
            EXPECT_EQ(readAll(path(QStringLiteral("target"))), bytes);
        } else {
            EXPECT_FALSE(copied);
            EXPECT_EQ(observer->moved, std::vector<quint64>{quint64(kStep)});
            EXPECT_EQ(readAll(path(QStringLiteral("target"))), "the user's original");
        }
        EXPECT_EQ(entries(m_dir.path()), (QStringList{"source", "target"}));
    }
}

// Only regular files are read for a copy: a FIFO (or a link to one) or a
// device is refused at once with an error that names it, never opened into
// a wait or an endless read; a regular file still opens. Each open runs on
// a worker with a deadline, after which the FIFO gets a writer, so the test
// ends even where the refusal is missing.
TEST_F(LocalCopyTest, OnlyRegularFilesAreReadAndNothingWaits)
{
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(plat::Path::toNative(fifo).constData(), 0644), 0);
    link(fifo, path(QStringLiteral("to-fifo")));
    write(path(QStringLiteral("file")), "content");
    struct Case
    {
        QString path;
        bool opens;
    };
    const Case cases[] = {
        {fifo, false},
        {path(QStringLiteral("to-fifo")), false},
        {QStringLiteral("/dev/zero"), false},
        {QStringLiteral("/dev/null"), false},
        {path(QStringLiteral("file")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto delegate = item(c.path)->createDownloadDelegate();
        ASSERT_TRUE(delegate);
        auto opened = std::async(std::launch::async, [delegate] { return delegate->open(65536, nullptr); });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits";
            const int writer = ::open(plat::Path::toNative(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            opened.wait();
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(opened.get(), c.opens);
        plat::Error error;
        if (!c.opens) {
            EXPECT_FALSE(delegate->fillLastError(&error));
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("not a regular file")))
                << error.description().toStdString();
        } else {
            char buffer[16] = {};
            EXPECT_EQ(delegate->handleDataBuffer(buffer, 0, sizeof buffer), 7);
        }
        delegate->close();
    }
}

TEST_F(LocalCopyTest, VolumeSizesOfAPathThatCannotBeReadAreNone)
{
    const auto gone = item(path(QStringLiteral("missing/deeper")));
    EXPECT_EQ(gone->fileSystemSize(), std::nullopt);
    EXPECT_EQ(gone->fileSystemFreeSize(), std::nullopt);
    const MivLocalVolumeInfo info(path(QStringLiteral("missing/deeper")));
    EXPECT_EQ(info.fileSystemSize(), -1);
}

TEST_F(LocalCopyTest, CopyAttributesAppliesDatesAndOnlyWhenAskedThePermissions)
{
    write(path(QStringLiteral("source")), "s");
    ::chmod(plat::Path::toNative(path(QStringLiteral("source"))).constData(), 0600);
    const struct timespec past[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, plat::Path::toNative(path(QStringLiteral("source"))).constData(), past, 0);
    for (const bool perms : {false, true}) {
        write(path(QStringLiteral("target")), "t");
        ::chmod(plat::Path::toNative(path(QStringLiteral("target"))).constData(), 0644);
        const auto target = item(path(QStringLiteral("target")));
        plat::Error error;
        EXPECT_TRUE(
            target->copyAttributes(item(path(QStringLiteral("source"))), perms, MivCopyContext::create(), &error));
        // The target was refreshed: its getters answer what is on disk.
        EXPECT_EQ(target->modificationDate().toSecsSinceEpoch(), 1000000000);
        EXPECT_EQ(*target->posix() & 0777, perms ? 0600 : 0644);
    }
}

TEST_F(LocalCopyTest, CloseContextReleasesTheLockedDescriptors)
{
    write(path(QStringLiteral("locked")), "x");
    const int fd = plat::Path::open(path(QStringLiteral("locked")), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto context = MivCopyContext::create();
    context->setValue(QStringLiteral("locks"), QVariantList{fd});
    item(path(QStringLiteral("locked")))->closeContext(context);
    EXPECT_FALSE(context->values().contains(QStringLiteral("locks")));
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    const int other = plat::Path::open(path(QStringLiteral("locked")), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock is gone";
    ::close(other);
}

// The folders this process holds open, by the paths their descriptors name.
QStringList openFolders(const QStringList& among)
{
    QStringList found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(plat::Path::toNative(fds.filePath(fd)).constData(), target, sizeof target);
        if (n > 0 && among.contains(plat::Path::fromNative(QByteArray(target, n))))
            found << plat::Path::fromNative(QByteArray(target, n));
    }
    found.sort();
    return found;
}

// One copy's contexts reach the files of a folder by name in it, holding
// one folder open per side: the next folder takes the place of the last,
// and closing the contexts lets go of both, so no volume stays busy. A
// held target folder removed meanwhile fails the copy with an error that
// names the target, and writes nothing anywhere.
TEST_F(LocalCopyTest, OneCopyHoldsOneFolderPerSideAndLetsGoWhenClosed)
{
    for (const char* folder : {"a", "b", "x", "y"})
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
    write(path(QStringLiteral("a/1")), "a one");
    write(path(QStringLiteral("a/2")), "a two");
    write(path(QStringLiteral("b/1")), "b one");
    const QStringList folders{path(QStringLiteral("a")), path(QStringLiteral("b")), path(QStringLiteral("x")),
                              path(QStringLiteral("y"))};
    mivtest::PumpCopy copy(MivCopyContext::create(), MivCopyContext::create());
    const auto run = [&](const QString& from, const QString& to) {
        return copy.run(item(path(from)), item(path(to)), 65536);
    };
    ASSERT_TRUE(run(QStringLiteral("a/1"), QStringLiteral("x/1")));
    ASSERT_TRUE(run(QStringLiteral("a/2"), QStringLiteral("x/2")));
    EXPECT_EQ(openFolders(folders), (QStringList{path(QStringLiteral("a")), path(QStringLiteral("x"))}));
    ASSERT_TRUE(run(QStringLiteral("b/1"), QStringLiteral("y/1")));
    EXPECT_EQ(openFolders(folders), (QStringList{path(QStringLiteral("b")), path(QStringLiteral("y"))}));
    EXPECT_EQ(readAll(path(QStringLiteral("x/1"))), "a one");
    EXPECT_EQ(readAll(path(QStringLiteral("x/2"))), "a two");
    EXPECT_EQ(readAll(path(QStringLiteral("y/1"))), "b one");

    ASSERT_TRUE(QDir(path(QStringLiteral("y"))).removeRecursively());
    const auto uploader = std::make_shared<MivLocalFileUploader>(item(path(QStringLiteral("y/2"))));
    EXPECT_FALSE(uploader->open(65536, copy.targetContext()));
    plat::Error error;
    EXPECT_FALSE(uploader->fillLastError(&error));
    EXPECT_EQ(error.userInfo().value(QLatin1String(plat::kFilePathErrorKey)).toString(), path(QStringLiteral("y/2")))
        << error.description().toStdString();
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"a", "b", "x"}));

    item(path(QStringLiteral("b/1")))->closeContext(copy.sourceContext());
    item(path(QStringLiteral("x/1")))->closeContext(copy.targetContext());
    EXPECT_EQ(openFolders(folders), QStringList());
}

// Shared between the test (root) and its re-run as nobody, found by the
// parent's process id.
QString setIdFolder(pid_t owner) { return QStringLiteral("/tmp/mivo-setid-%1").arg(owner); }

// Writing clears the set-id bits of a file unless root writes, so the
// replacement takes the old mode only after its last byte.
TEST(ReplacingFileAsUserTest, AReplacementKeepsTheSetIdBitsOfTheFileItReplaces)
{
    if (::getuid() != 0) {
        const QString target = setIdFolder(::getppid()) + QStringLiteral("/tool");
        plat::ReplacingFile file(target);
        plat::Error error;
        ASSERT_TRUE(file.open(&error)) << error.description().toStdString();
        ASSERT_TRUE(file.write("new", 3, &error));
        ASSERT_TRUE(file.commit(&error)) << error.description().toStdString();
        struct stat info
        {};
        ASSERT_EQ(::stat(plat::Path::toNative(target).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 06755u);
        EXPECT_EQ(info.st_size, 3);
        return;
    }
    const QString folder = setIdFolder(::getpid());
    const QByteArray native = plat::Path::toNative(folder);
    ASSERT_EQ(::mkdir(native.constData(), 0755), 0);
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    const QByteArray tool = native + "/tool";
    const int fd = ::open(tool.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old tool", 8), 8);
    ::close(fd);
    // Owner before mode: a change of owner clears the set-id bits.
    ASSERT_EQ(::chown(tool.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(tool.constData(), 06755), 0);

    const mivtest::RerunResult rerun = mivtest::rerunAsNobody(
        QStringLiteral("ReplacingFileAsUserTest.AReplacementKeepsTheSetIdBitsOfTheFileItReplaces"));
    ::unlink(tool.constData());
    ::rmdir(native.constData());
    EXPECT_TRUE(rerun.passed()) << rerun.output.toStdString();
}

} // namespace
