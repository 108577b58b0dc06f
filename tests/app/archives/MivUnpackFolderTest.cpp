#include "app/archives/MivUnpackFolder.h"
#include "platform/Path.h"
#include "platform/Umask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

class UnpackFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        ASSERT_TRUE(QDir().mkpath(at("in")));
        ASSERT_TRUE(QDir().mkpath(at("outside")));
    }
    void TearDown() override
    {
        // Folders the tests left read-only are opened again for the removal.
        for (const char* folder : {"in/ro/inner", "in/ro"})
            ::chmod(native(at(folder)).constData(), 0700);
    }
    QString at(const char* relative) const { return m_temp.path() + QLatin1Char('/') + QLatin1String(relative); }
    static QByteArray native(const QString& path) { return plat::Path::toNative(path); }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    static struct stat info(const QString& path)
    {
        struct stat result
        {};
        EXPECT_EQ(::lstat(native(path).constData(), &result), 0) << path.toStdString();
        return result;
    }
    // Writes the bytes into a new file at path; 0 or the errno.
    static int writeFile(MivUnpackFolder& folder, const QByteArray& path, const QByteArray& bytes, bool replace)
    {
        int fd = -1;
        if (const int err = folder.createFile(path, 0644, replace, &fd))
            return err;
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fd);
        return written ? 0 : EIO;
    }

    QTemporaryDir m_temp;
};

} // namespace

// Whoever put a link in the folder (an entry of the archive, another
// process), nothing is written through it: on the way to an entry, as the
// entry's own name, or as the file a hard link is made to.
TEST_F(UnpackFolderTest, NothingGoesThroughALinkInTheFolder)
{
    write(at("in/file"), "mine");
    write(at("outside/secret"), "secret");
    ASSERT_EQ(::symlink(native(at("outside")).constData(), native(at("in/lnk")).constData()), 0);
    ASSERT_EQ(::symlink("../outside/secret", native(at("in/to-secret")).constData()), 0);
    MivUnpackFolder folder;
    ASSERT_EQ(folder.open(at("in")), 0);
    const timespec times[2]{{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    const struct
    {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"a file below the link", [&] { return writeFile(folder, "lnk/x", "x", false); }},
        {"a file deeper below the link", [&] { return writeFile(folder, "lnk/deep/x", "x", false); }},
        {"a file named as the link", [&] { return writeFile(folder, "to-secret", "x", false); }},
        {"a folder below the link", [&] { return folder.makeFolder("lnk/sub", 0755, times); }},
        {"a folder named as the link", [&] { return folder.makeFolder("lnk", 0755, times); }},
        {"a hard link below the link", [&] { return folder.hardLink("file", "lnk/h", false); }},
        {"a hard link to a file below the link", [&] { return folder.hardLink("lnk/secret", "h", false); }},
        {"a hard link named as the link", [&] { return folder.hardLink("file", "to-secret", false); }},
    };
    for (const auto& entry : cases)
        EXPECT_NE(entry.call(), 0) << entry.what;
    folder.finish();
    EXPECT_EQ(QDir(at("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"secret"});
    EXPECT_EQ(read(at("outside/secret")), "secret");
    EXPECT_EQ(info(at("outside/secret")).st_nlink, 1u);
    EXPECT_TRUE(S_ISLNK(info(at("in/to-secret")).st_mode));
    EXPECT_TRUE(S_ISLNK(info(at("in/lnk")).st_mode));
    EXPECT_FALSE(QFile::exists(at("in/h")));
}

// A file is replaced only when the caller says this run made it; the
// partial file of a failed entry goes.
TEST_F(UnpackFolderTest, FilesAreReplacedOnlyWhenAskedAndRemovedOnFailure)
{
    MivUnpackFolder folder;
    ASSERT_EQ(folder.open(at("in")), 0);
    ASSERT_EQ(writeFile(folder, "a/b/f", "first", false), 0);
    EXPECT_EQ(writeFile(folder, "a/b/f", "second", false), EEXIST);
    EXPECT_EQ(read(at("in/a/b/f")), "first");
    ASSERT_EQ(writeFile(folder, "a/b/f", "third", true), 0);
    EXPECT_EQ(read(at("in/a/b/f")), "third");
    ASSERT_EQ(folder.hardLink("a/b/f", "a/same", false), 0);
    EXPECT_EQ(info(at("in/a/same")).st_ino, info(at("in/a/b/f")).st_ino);
    ASSERT_EQ(writeFile(folder, "part", "half", false), 0);
    folder.remove("part");
    EXPECT_FALSE(QFile::exists(at("in/part")));
    folder.finish();
    // Folders on the way are as new folders are made.
    EXPECT_EQ(info(at("in/a/b")).st_mode & 0777, 0777 & ~plat::processUmask());
}

// Folder entries get their modes and times once everything is in them, so
// a read-only folder still takes its content and keeps the archive's date.
TEST_F(UnpackFolderTest, FoldersGetModesAndTimesAtTheEnd)
{
    MivUnpackFolder folder;
    ASSERT_EQ(folder.open(at("in")), 0);
    const timespec outer[2]{{1000000000, 0}, {1100000000, 0}};
    const timespec inner[2]{{1200000000, 0}, {1300000000, 0}};
    ASSERT_EQ(folder.makeFolder("ro", 0555, outer), 0);
    ASSERT_EQ(folder.makeFolder("ro/inner", 0500, inner), 0);
    ASSERT_EQ(writeFile(folder, "ro/inner/f", "f", false), 0);
    ASSERT_EQ(writeFile(folder, "ro/g", "g", false), 0);
    // A folder entry that comes again, or after a file made it on the way,
    // keeps what is in it.
    ASSERT_EQ(folder.makeFolder("ro/inner", 0500, inner), 0);
    folder.finish();
    EXPECT_EQ(read(at("in/ro/inner/f")), "f");
    EXPECT_EQ(info(at("in/ro")).st_mode & 0777, 0555 & ~plat::processUmask());
    EXPECT_EQ(info(at("in/ro/inner")).st_mode & 0777, 0500 & ~plat::processUmask());
    EXPECT_EQ(info(at("in/ro")).st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(info(at("in/ro/inner")).st_mtim.tv_sec, 1300000000);
}
