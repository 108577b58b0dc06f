/*
 * Builds one small source tree and copies or moves it by several routes: the local file operation,
 * file by file and as a tree, the stream copier, a merging operation step and, where a tmpfs can
 * be mounted, a move to another volume. Each route is a row whose function takes the base folder
 * and answers the folder holding the copies. The loop gives every row a fresh source, runs its
 * function and hands the answer to one common check. The local operation is asynchronous, so it is
 * driven to its end on the current event loop before its result is read.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "OperationTestSupport.h"
#include "app/operations/ICopyFileProcessorCallback.h"
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/EventLoop.h"
#include "platform/LocalFileOperation.h"
#include "platform/Path.h"
#include "support/ScopedTmpfs.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

namespace {

using localtest::LocalFolderTest;
using namespace std::chrono_literals;

// 32 MiB long with ten bytes of data, so a copy that fills the holes stands out by its allocated
// blocks.
constexpr qint64 kSparseSize = qint64(32) << 20;
constexpr qint64 kMiddle = qint64(16) << 20;
constexpr uid_t kNobody = 65534;
// Earlier than the modification time, so under relatime a read of the source updates its access
// time, and a copy that took the times after reading would carry the wrong one. The uneven
// nanoseconds show up rounding to microseconds or coarser.
const struct timespec kAccessTime = {1000000000, 123456789};
const struct timespec kModificationTime = {1200000000, 987654321};

QByteArray native(const QString& path) { return plat::Path::toNative(path); }

// Answers a marker for a file that cannot be opened, so a missing copy does not compare equal to
// the expected contents.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The bytes that makeSource's sparse.bin must read back as: holes read as zeros. Both replacements
// are as long as what they replace, so the array stays 32 MiB.
QByteArray sparseContents()
{
    QByteArray bytes(kSparseSize, '\0');
    bytes.replace(0, 4, "head");
    bytes.replace(kMiddle, 6, "middle");
    return bytes;
}

class NoProgress : public ICopyFileProcessorCallback
{
public:
    void callback(quint64, qint64) override {}
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}
};

class CopyFidelityTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        // Takes presented errors and drops them while a test runs; TearDown sets an empty handler
        // before the base class cleans up.
        MivErrorPresenter::setPresentationHandler([](const plat::Error&) {});
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        LocalFolderTest::TearDown();
    }

    // base/src: a sparse file, a file with a user attribute, a mode, an
    // owner and times to the nanosecond, and one file under two names.
    void makeSource(const QString& base)
    {
        const QString src = base + QStringLiteral("/src");
        makeFolder(src + QStringLiteral("/linked"));
        const int fd = plat::Path::open(src + QStringLiteral("/sparse.bin"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        // Writing at 16 MiB leaves a hole behind the first four bytes. The ftruncate adds another
        // from 16777222 up to 33554432, so the file ends in a hole with no data after it.
        ASSERT_EQ(::pwrite(fd, "middle", 6, kMiddle), 6);
        ASSERT_EQ(::ftruncate(fd, kSparseSize), 0);
        ::close(fd);

        const QByteArray attrs = native(src + QStringLiteral("/attrs.txt"));
        write(src + QStringLiteral("/attrs.txt"), "attributes");
        ASSERT_EQ(::setxattr(attrs.constData(), "user.mivo.note", "kept", 4, 0), 0);
        // Giving a file away needs root, so other users skip it both here and in expectFaithful.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(attrs.constData(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(attrs.constData(), 0640), 0);
        const struct timespec times[2] = {kAccessTime, kModificationTime};
        // Set after the contents are written, as a later write would move the modification time
        // on.
        ASSERT_EQ(::utimensat(AT_FDCWD, attrs.constData(), times, 0), 0);

        write(src + QStringLiteral("/linked/one"), "one file");
        ASSERT_EQ(::link(native(src + QStringLiteral("/linked/one")).constData(),
                         native(src + QStringLiteral("/linked/two")).constData()),
                  0);
    }

    // The copies in folder as a copy of base/src must be.
    void expectFaithful(const QString& folder, bool withLinks)
    {
        struct stat info;
        const QString sparse = folder + QStringLiteral("/sparse.bin");
        ASSERT_EQ(plat::Path::stat(sparse, &info), 0) << sparse.toStdString();
        EXPECT_EQ(info.st_size, kSparseSize);
        // st_blocks counts units of 512 bytes whatever the file system's block size. Ten bytes of
        // data take a few blocks, far below 1 MiB, while a filled copy would take about 32 MiB.
        EXPECT_LT(qint64(info.st_blocks) * 512, qint64(1) << 20) << "the holes were filled";
        // Compared as a truth value, so a mismatch does not print 32 MiB of bytes.
        EXPECT_TRUE(readAll(sparse) == sparseContents());

        const QString attrs = folder + QStringLiteral("/attrs.txt");
        // Taken before readAll opens the file, since reading may itself advance the access time
        // checked below.
        ASSERT_EQ(plat::Path::lstat(attrs, &info), 0);
        EXPECT_EQ(readAll(attrs), "attributes");
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_mtim.tv_sec, kModificationTime.tv_sec);
        EXPECT_EQ(info.st_mtim.tv_nsec, kModificationTime.tv_nsec);
        EXPECT_EQ(info.st_atim.tv_sec, kAccessTime.tv_sec);
        EXPECT_EQ(info.st_atim.tv_nsec, kAccessTime.tv_nsec);
        if (::geteuid() == 0) {
            EXPECT_EQ(info.st_uid, kNobody);
            EXPECT_EQ(info.st_gid, kNobody);
        }
        // Zero-filled because getxattr stores the four bytes without the terminator that
        // EXPECT_STREQ needs.
        char value[16] = {};
        EXPECT_EQ(::getxattr(native(attrs).constData(), "user.mivo.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");

        // The routes that go file by file leave out the linked folder, so they have no pair to
        // compare.
        if (!withLinks)
            return;
        struct stat one, two;
        ASSERT_EQ(plat::Path::lstat(folder + QStringLiteral("/linked/one"), &one), 0);
        ASSERT_EQ(plat::Path::lstat(folder + QStringLiteral("/linked/two"), &two), 0);
        // Both names lie in one folder of one volume, so equal inode numbers are enough to prove
        // one file.
        EXPECT_EQ(one.st_ino, two.st_ino) << "two names of one file became two files";
        EXPECT_EQ(readAll(folder + QStringLiteral("/linked/two")), "one file");
    }

    // One whole entry through the local file operation; true when it ended
    // without error.
    static bool local(bool move, const QString& source, const QString& folder)
    {
        auto op = plat::LocalFileOperation::create();
        op->scheduleWithEventLoop(plat::EventLoop::current());
        // Starts as a failure, so the answer is false if Complete has not arrived when the loop
        // stops after 120 seconds.
        qint32 status = 1;
        const auto callback = [&status](const QString&, quint32 stage, qint32 s, const QVariantMap&) {
            if (stage == plat::LocalFileOperation::Complete)
                status = s;
        };
        const qint32 started = move ? op->moveObject(source, folder, QString(), 0, callback, 0.25)
                                    : op->copyObject(source, folder, QString(), 0, callback, 0.25);
        if (started != 0)
            return false;
        plat::EventLoop::current()->runUntil([&] { return op->isFinished(); }, plat::EventLoop::Clock::now() + 120s);
        return status == 0;
    }
};

// Every way the engine copies a local file gives what cp -a gives: holes
// stay holes, a user attribute, the mode, the owner (as root) and both
// times to the nanosecond come along, and within one copied tree two names
// of one file stay two names of one file.
TEST_F(CopyFidelityTest, EveryCopyPathKeepsHolesAttributesTimesAndHardLinks)
{
    struct Path
    {
        const char* what;
        bool withLinks;
        // Copies base/src; answers the folder that holds the copies.
        std::function<QString(const QString& base)> copy;
    };
    const QString volume = path(QStringLiteral("volume"));
    // A second file system inside the test folder. At 8M it is smaller than the 32 MiB sparse
    // file, so a move that filled the holes would not fit. It has to stay mounted until the loop
    // at the end is through.
    mivtest::ScopedTmpfs tmpfs(volume, QStringLiteral("8M"));
    std::vector<Path> paths{
        {"local operation, each file", false,
         [](const QString& base) {
             const QString dst = base + QStringLiteral("/dst");
             plat::Path::makePath(dst, 0755);
             for (const char* name : {"sparse.bin", "attrs.txt"})
                 EXPECT_TRUE(local(false, base + QStringLiteral("/src/") + QLatin1String(name), dst)) << name;
             return dst;
         }},
        {"local operation, the tree", true,
         [](const QString& base) {
             const QString dst = base + QStringLiteral("/dst");
             plat::Path::makePath(dst, 0755);
             EXPECT_TRUE(local(false, base + QStringLiteral("/src"), dst));
             return dst + QStringLiteral("/src");
         }},
        {"stream copier, each file", false,
         [](const QString& base) {
             const QString dst = base + QStringLiteral("/dst");
             plat::Path::makePath(dst, 0755);
             const auto progress = std::make_shared<NoProgress>();
             // One copier takes both files in turn, so state left over from the first would show
             // in the second.
             const auto copier = MivCopyFileStreamProcessor::create(progress);
             for (const char* name : {"sparse.bin", "attrs.txt"}) {
                 plat::Error error;
                 // The result is a byte count and is negative on failure, so 0 or more passes.
                 EXPECT_GE(copier->copy(item(base + QStringLiteral("/src/") + QLatin1String(name)),
                                        item(dst + QLatin1Char('/') + QLatin1String(name), false), MivCopyContext::create(),
                                        MivCopyContext::create(),
                                        MivCopyFileStreamProcessor::kCopyAttributesFlag
                                            | MivCopyFileStreamProcessor::kCopyPermissionsFlag,
                                        &error),
                           0)
                     << name << " " << error.description().toStdString();
             }
             return dst;
         }},
        {"operation step, merging into an existing folder", true,
         [](const QString& base) {
             const QString dst = base + QStringLiteral("/dst");
             // A folder already holds the name src, so the step has to go into it. Folder onto
             // folder merges whatever the option, and the folder is empty, so kOptionAsk finds
             // nothing to ask about.
             plat::Path::makePath(dst + QStringLiteral("/src"), 0755);
             const auto delegate = std::make_shared<optest::StepDelegate>();
             const auto record = MivFileOperationData::create(delegate);
             delegate->record = record;
             record->setOperation(MivFileOperationData::kCopy);
             record->setSource({item(base + QStringLiteral("/src"))});
             record->setCurrentSourceIndex(0);
             record->setDest(item(dst));
             record->setOption(MivFileOperationData::kOptionAsk);
             record->setMergeFolders(true);
             EXPECT_TRUE(optest::runStep(record, delegate));
             EXPECT_EQ(delegate->errors.load(), 0);
             return dst + QStringLiteral("/src");
         }},
    };
    // Mounting may be refused, for instance without root; the row is then left out instead of
    // failing.
    if (tmpfs.mounted()) {
        paths.push_back({"move across volumes", true, [volume](const QString& base) {
                             // A rename cannot cross file systems, so this move has to copy the
                             // data.
                             EXPECT_TRUE(local(true, base + QStringLiteral("/src"), volume));
                             return volume + QStringLiteral("/src");
                         }});
    }
    int index = 0;
    for (const Path& p : paths) {
        SCOPED_TRACE(p.what);
        // Each row has its own base, because a move takes its source away and what one row leaves
        // must not meet the next.
        const QString base = path(QStringLiteral("path-%1").arg(index++));
        makeSource(base);
        expectFaithful(p.copy(base), p.withLinks);
    }
}

} // namespace
