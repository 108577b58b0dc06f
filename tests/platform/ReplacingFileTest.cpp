#include "platform/ReplacingFile.h"
#include "platform/Path.h"
#include "platform/PosixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/ScopedTmpfs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReplacingFileTest, ANoReplaceCommitLeavesAnExistingTargetAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    for (const auto replacement :
         {plat::ReplacingFile::Replacement::NoReplace, plat::ReplacingFile::Replacement::Replace}) {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();

        plat::ReplacingFile file(target);
        plat::Error error;
        ASSERT_TRUE(file.open(&error));
        ASSERT_TRUE(file.write("new", 3, &error));
        const bool committed = file.commit(&error, replacement);
        EXPECT_EQ(committed, replacement == plat::ReplacingFile::Replacement::Replace);
        if (!committed) {
            EXPECT_EQ(plat::statusFromError(error), plat::osstatus::dupFNErr);
        }
        EXPECT_EQ(contents(target), committed ? "new" : "old");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("target")});
    }
}

TEST(ReplacingFileTest, AStoppedCopyTellsWhyAndDiscardsItsBytes)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QByteArray(3 << 20, 'x'));
    in.close();
    const int fd = plat::Path::open(source, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        plat::ReplacingFile file(dir.filePath(QStringLiteral("target")));
        plat::Error error;
        ASSERT_TRUE(file.open(&error));
        qint64 seen = 0;
        EXPECT_FALSE(file.copyFrom(fd, &error, [&](qint64 copied) {
            seen = copied;
            return false;
        }));
        EXPECT_GT(seen, 0);
        EXPECT_EQ(plat::statusFromError(error), plat::osstatus::userCanceledErr);
    }
    ::close(fd);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("source")});
}

QStringList allEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// While the bytes are written the folder shows no name at all (the file is
// unnamed where the file system allows it, as ext4 and tmpfs do), so a
// writer killed then leaves nothing; a dropped file leaves nothing either.
TEST(ReplacingFileTest, WhileWritingTheFileHasNoName)
{
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    mivtest::ScopedTmpfs tmpfs(volume, QStringLiteral("4M"));
    QStringList folders{dir.filePath(QStringLiteral("disk"))};
    ASSERT_TRUE(QDir().mkpath(folders.first()));
    if (tmpfs.mounted())
        folders << volume;
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        {
            plat::ReplacingFile dropped(folder + QStringLiteral("/dropped"));
            plat::Error error;
            ASSERT_TRUE(dropped.open(&error));
            ASSERT_TRUE(dropped.write("bytes", 5, &error));
        }
        plat::ReplacingFile file(folder + QStringLiteral("/target"));
        plat::Error error;
        ASSERT_TRUE(file.open(&error));
        ASSERT_TRUE(file.write("bytes", 5, &error));
        EXPECT_TRUE(allEntries(folder).isEmpty());
        EXPECT_TRUE(file.temporaryPath().isEmpty());
        ASSERT_TRUE(file.commit(&error, plat::ReplacingFile::Replacement::NoReplace));
        EXPECT_EQ(allEntries(folder), QStringList{QStringLiteral("target")});
        EXPECT_EQ(contents(folder + QStringLiteral("/target")), "bytes");
    }
}

// A folder held open and removed meanwhile takes no file: the open fails at
// once and names the target, on a disk and on a tmpfs alike (a tmpfs makes
// an unnamed file in a removed folder, which only its commit would refuse,
// once every byte was written).
TEST(ReplacingFileTest, AHeldFolderRemovedMeanwhileRefusesTheFileAtOpen)
{
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    mivtest::ScopedTmpfs tmpfs(volume, QStringLiteral("4M"));
    QStringList bases{dir.filePath(QStringLiteral("disk"))};
    ASSERT_TRUE(QDir().mkpath(bases.first()));
    if (tmpfs.mounted())
        bases << volume;
    for (const QString& base : bases) {
        SCOPED_TRACE(base.toStdString());
        const QString folder = base + QStringLiteral("/held");
        ASSERT_TRUE(QDir().mkpath(folder));
        const int folderFd = plat::Path::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        ASSERT_TRUE(QDir().rmdir(folder));
        {
            plat::ReplacingFile file(folderFd, QByteArrayLiteral("target"), folder + QStringLiteral("/target"));
            plat::Error error;
            EXPECT_FALSE(file.open(&error));
            EXPECT_EQ(plat::statusFromError(error), plat::osstatus::fnfErr) << error.description().toStdString();
            EXPECT_EQ(error.userInfo().value(QLatin1String(plat::kFilePathErrorKey)).toString(),
                      folder + QStringLiteral("/target"));
        }
        ::close(folderFd);
        EXPECT_TRUE(allEntries(base).isEmpty());
    }
}

// A mode set after open holds before the first byte: a file of secrets is
// never readable by others, whatever the umask.
TEST(ReplacingFileTest, AModeSetAfterOpenHoldsBeforeTheFirstByte)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    plat::ReplacingFile file(dir.filePath(QStringLiteral("secret")));
    plat::Error error;
    ASSERT_TRUE(file.open(&error));
    file.setMode(0600);
    struct stat info;
    ASSERT_EQ(::fstat(file.fd(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(file.write("secret", 6, &error));
    ASSERT_TRUE(file.commit(&error));
    ::umask(previous);
    ASSERT_EQ(::stat(plat::Path::toNative(dir.filePath(QStringLiteral("secret"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A sparse file keeps its holes, whether its bytes come from a descriptor
// (data ranges only) or as a stream that carries the zeros (sparse writes);
// a hole at the end keeps the size.
TEST(ReplacingFileTest, HolesStayHoles)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("sparse"));
    constexpr qint64 kSize = qint64(64) << 20;
    {
        const int fd = plat::Path::open(source, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, kSize / 2), 6);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    struct stat sourceInfo;
    ASSERT_EQ(::stat(plat::Path::toNative(source).constData(), &sourceInfo), 0);
    ASSERT_LT(sourceInfo.st_blocks * 512, 1 << 20) << "the test folder keeps no holes";
    const QByteArray expected = contents(source);

    for (const bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "sparse writes" : "copyFrom");
        const QString target = dir.filePath(stream ? QStringLiteral("streamed") : QStringLiteral("copied"));
        plat::ReplacingFile file(target);
        plat::Error error;
        ASSERT_TRUE(file.open(&error));
        const int fd = plat::Path::open(source, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        qint64 progress = 0;
        if (stream) {
            file.setSparse(true);
            // Pieces that do not fall on block boundaries.
            QByteArray chunk(100000, '\0');
            for (ssize_t n; (n = ::read(fd, chunk.data(), size_t(chunk.size()))) > 0;)
                ASSERT_TRUE(file.write(chunk.constData(), n, &error));
        } else {
            ASSERT_TRUE(file.copyFrom(fd, &error, [&progress](qint64 copied) {
                progress = copied;
                return true;
            })) << error.description().toStdString();
            EXPECT_EQ(progress, kSize);
        }
        ::close(fd);
        ASSERT_TRUE(file.commit(&error)) << error.description().toStdString();
        struct stat info;
        ASSERT_EQ(::stat(plat::Path::toNative(target).constData(), &info), 0);
        EXPECT_EQ(info.st_size, kSize);
        EXPECT_LT(info.st_blocks * 512, 1 << 20);
        EXPECT_TRUE(contents(target) == expected);
    }
}

// The mode a file ends with: a new file has the umask's; a replacement
// takes the replaced file's (learnt while written or, for an unnamed file,
// on meeting the target at commit); a mode given by setMode wins over both;
// with either flush, replacing or not, and whether or not the caller knew
// of the target (a file known to replace one is shut to others until it has
// its mode, and takes the umask's should the target have gone meanwhile).
TEST(ReplacingFileTest, TheModeComesFromSetModeElseTheReplacedFileElseTheUmask)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    struct Row
    {
        bool targetExists;
        bool modeGiven;
        plat::ReplacingFile::Flush flush;
        mode_t expected;
    };
    using Flush = plat::ReplacingFile::Flush;
    const Row rows[] = {
        {false, false, Flush::BeforeReplacing, 0644}, {false, true, Flush::BeforeReplacing, 0600},
        {true, false, Flush::BeforeReplacing, 0640},  {true, true, Flush::BeforeReplacing, 0600},
        {false, false, Flush::Always, 0644},          {false, true, Flush::Always, 0600},
        {true, false, Flush::Always, 0640},           {true, true, Flush::Always, 0600},
    };
    int n = 0;
    for (const auto told : {plat::ReplacingFile::Target::MayExist, plat::ReplacingFile::Target::Exists})
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << "exists " << row.targetExists << ", mode given " << row.modeGiven
                                              << ", full flush " << (row.flush == Flush::Always) << ", told it exists "
                                              << (told == plat::ReplacingFile::Target::Exists));
            const QString target = dir.filePath(QStringLiteral("file-%1").arg(n++));
            const QByteArray native = plat::Path::toNative(target);
            if (row.targetExists) {
                const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::fchmod(fd, 0640), 0);
                ::close(fd);
            }
            plat::ReplacingFile file(target);
            plat::Error error;
            ASSERT_TRUE(file.open(&error, told));
            if (told == plat::ReplacingFile::Target::Exists) {
                struct stat temporary;
                ASSERT_EQ(::stat(plat::Path::toNative(file.temporaryPath()).constData(), &temporary), 0);
                EXPECT_EQ(temporary.st_mode & 0077, 0u) << "readable by others while its bytes come";
            }
            if (row.modeGiven)
                file.setMode(0600);
            ASSERT_TRUE(file.write("new", 3, &error));
            ASSERT_TRUE(file.commit(&error, plat::ReplacingFile::Replacement::Replace, row.flush))
                << error.description().toStdString();
            struct stat info;
            ASSERT_EQ(::stat(native.constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, row.expected);
            EXPECT_EQ(contents(target), "new");
        }
    ::umask(previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), n);
}

// A file told the target exists is renamed over what is there at commit: a
// folder that took the file's place meanwhile refuses it, and stays as it
// is, with nothing of ours left beside it.
TEST(ReplacingFileTest, AFileToldOfATargetThatBecameAFolderFailsAndLeavesTheFolder)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    plat::ReplacingFile file(target);
    plat::Error error;
    ASSERT_TRUE(file.open(&error, plat::ReplacingFile::Target::Exists));
    ASSERT_TRUE(file.write("new", 3, &error));
    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("target/inside")));
    EXPECT_FALSE(
        file.commit(&error, plat::ReplacingFile::Replacement::Replace, plat::ReplacingFile::Flush::BeforeReplacing));
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(allEntries(target), QStringList{QStringLiteral("inside")});
    EXPECT_EQ(allEntries(dir.path()), QStringList{QStringLiteral("target")});
}

} // namespace
