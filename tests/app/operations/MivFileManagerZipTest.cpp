/*
 * Packs and unpacks zip archives in a temporary folder and inspects what lands on disk. One test
 * sends a small tree through both directions and compares names, permissions and links. Others
 * write archives entry by entry through libzip, with names and links a packer would not normally
 * produce, and expect a refusal that leaves the target folder empty. The last one makes packing
 * fail and checks that the earlier file at the destination survives.
 */
#include "app/operations/MivFileManager.h"

#include "FileData/MivErrorPresenter.h"
#include "app/archives/MivZipUnpackPlan.h"
#include "platform/Path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The C calls need a path as bytes. The result is a temporary, so constData() on it is valid only
// within the same full expression.
QByteArray native(const QString& path) { return plat::Path::toNative(path); }

// The mode counts only when the file is created, and the umask is taken off it; 0600 comes through
// a usual umask unchanged.
void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// The "<missing>" text tells an absent file from an empty one. Opening follows links, so reading a
// link gives the content of its target. At most 4096 bytes are returned, enough for the short
// texts used here.
QByteArray readFile(const QString& path)
{
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray bytes(4096, '\0');
    const ssize_t length = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    bytes.resize(length < 0 ? 0 : qsizetype(length));
    return bytes;
}

// An archive written entry by entry, as another program might have made it.
struct RawEntry
{
    QByteArray name;
    // For a link this holds the target path, as zip archives store it.
    QByteArray data;
    bool link = false;
};

void writeRawZip(const QString& path, const QList<RawEntry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE drops earlier content, so a caller can write to the same path again and again.
    zip_t* archive = zip_open(native(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    for (const RawEntry& entry : entries) {
        // The last argument of zip_source_buffer hands the buffer to libzip, which frees it with
        // free(), so it has to come from malloc. It is read only at zip_close, after this loop.
        // The extra byte avoids a request for zero bytes when an entry is empty.
        void* copy = malloc(size_t(entry.data.size()) + 1);
        memcpy(copy, entry.data.constData(), size_t(entry.data.size()));
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(entry.data.size()), 1);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << entry.name.toStdString();
        // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (entry.link)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk here; the calls above only queue the entries.
    ASSERT_EQ(zip_close(archive), 0);
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder, removed again
// with the object.
class MivFileManagerZipTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QTemporaryDir m_dir;
};

TEST_F(MivFileManagerZipTest, PackAndUnpackKeepNamesModesAndLinks)
{
    const QString source = path(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/sub/empty")));
    // A name that is not UTF-8 must come back byte for byte.
    const QString odd = plat::Path::fromNative(QByteArray("caf\xE9 a;b.txt"));
    writeFile(source + u'/' + odd, "odd");
    writeFile(source + QStringLiteral("/sub/secret"), "0600", 0600);
    // The target is relative, so the unpacked link leads to the unpacked file and not back to the
    // source tree.
    ASSERT_EQ(::symlink("sub/secret", native(source + QStringLiteral("/link")).constData()), 0);

    const QString zip = path(QStringLiteral("out.zip"));
    plat::Error error;
    // Each pair is a name in the archive and the path it comes from; the empty path asks for an
    // empty folder, checked at the end as "top/extra".
    ASSERT_TRUE(MivFileManager::packZip({{QStringLiteral("top"), source}, {QStringLiteral("top/extra"), QString()}}, zip, &error))
        << error.description().toStdString();

    const QString into = path(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into));
    const auto top = MivFileManager::unpackZip(zip, into, &error);
    ASSERT_TRUE(top) << error.description().toStdString();
    // Both packed items lie under "top", and the name is reported once.
    EXPECT_EQ(*top, QStringList{QStringLiteral("top")});
    EXPECT_EQ(readFile(into + QStringLiteral("/top/") + odd), QByteArray("odd"));
    EXPECT_EQ(readFile(into + QStringLiteral("/top/link")), QByteArray("0600")) << "the link is a link again";
    struct stat info {};
    ASSERT_EQ(plat::Path::lstat(into + QStringLiteral("/top/sub/secret"), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // lstat looks at the link itself; following it would describe the file "secret" instead.
    ASSERT_EQ(plat::Path::lstat(into + QStringLiteral("/top/link"), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(QDir(into + QStringLiteral("/top/sub/empty")).exists());
    EXPECT_TRUE(QDir(into + QStringLiteral("/top/extra")).exists());
}

TEST_F(MivFileManagerZipTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* what;
        QList<RawEntry> entries;
    };
    // Where "ok.txt" comes first, it would be left behind if writing began before all entries were
    // checked. Link targets count from the link's folder: "d/l" to "../../etc" goes up from "d" to
    // the root and then out of it. "a/../x" looks harmless as text, but passes through the link
    // "a".
    const Case cases[] = {
        {"absolute name", {{"ok.txt", "x"}, {"/tmp/evil", "x"}}},
        {"parent component", {{"ok.txt", "x"}, {"a/../../evil", "x"}}},
        {"dot component", {{"ok.txt", "x"}, {"a/./b", "x"}}},
        {"empty component", {{"ok.txt", "x"}, {"a//b", "x"}}},
        {"link to an absolute path", {{"ok.txt", "x"}, {"l", "/etc", true}}},
        {"link leading out", {{"ok.txt", "x"}, {"d/l", "../../etc", true}}},
        {"link through a link", {{"ok.txt", "x"}, {"a", ".", true}, {"b", "a/../x", true}}},
        {"entry below a link", {{"l", "sub", true}, {"l/evil", "x"}}},
        {"link after an entry below it", {{"l/evil", "x"}, {"l", "sub", true}}},
        {"link too long to be one", {{"ok.txt", "x"}, {"l", QByteArray(5000, 'b'), true}}},
        {"file, then an entry below it", {{"p", "file"}, {"p/q", "x"}}},
    };
    for (const Case& c : cases) {
        const QString zip = path(QStringLiteral("hostile.zip"));
        writeRawZip(zip, c.entries);
        // The archive path is reused, but each case gets its own target folder, so "link leading
        // out" unpacks into "into-link-leading-out" and leftovers cannot mix.
        const QString into = path(QStringLiteral("into-%1").arg(QString::fromLatin1(c.what).replace(u' ', u'-')));
        ASSERT_TRUE(QDir().mkpath(into));
        plat::Error error;
        EXPECT_FALSE(MivFileManager::unpackZip(zip, into, &error)) << c.what;
        EXPECT_TRUE(error.is(MivFileOperationErrorDomain, -303)) << c.what << ": " << error.description().toStdString();
        // The System filter also lists dangling links, so a stray link with no target would be
        // noticed.
        EXPECT_TRUE(QDir(into).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) << c.what;
    }

    // A link that stays inside is fine.
    const QString zip = path(QStringLiteral("fine.zip"));
    // From "d" the target goes up to the root and down again to "d/f", so it never leaves the
    // folder.
    writeRawZip(zip, {{"d/f", "x"}, {"d/l", "../d/f", true}});
    const QString into = path(QStringLiteral("fine"));
    ASSERT_TRUE(QDir().mkpath(into));
    EXPECT_TRUE(MivFileManager::unpackZip(zip, into, nullptr));
    EXPECT_EQ(readFile(into + QStringLiteral("/d/l")), QByteArray("x"));
}

// The plan refuses the archive at its first bad entry, and names it.
TEST_F(MivFileManagerZipTest, PlanningRefusesAtTheFirstBadEntry)
{
    const QString zip = path(QStringLiteral("mixed.zip"));
    writeRawZip(zip, {{"ok.txt", "x"},
                      {"/tmp/evil", "x"},
                      {"a/../../evil", "x"},
                      {"a//b", "x"},
                      {"d/f", "x"},
                      {"d/in", "f", true},
                      {"d/out", "../../etc", true},
                      {"abs", "/etc", true},
                      {"l", "sub", true},
                      {"l/evil", "x"},
                      {"via", "l/../x", true}});
    int code = 0;
    zip_t* archive = zip_open(native(zip).constData(), ZIP_RDONLY, &code);
    ASSERT_TRUE(archive);
    MivSkippedEntries refused;
    // Planning needs only the open archive and no target folder. The second entry is already bad,
    // so the count stays at 1 although more bad ones follow.
    EXPECT_FALSE(MivZipUnpackPlan::plan(archive, &refused));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.summary().localizedDescription().contains(QStringLiteral("“/tmp/evil”")))
        << refused.summary().localizedDescription().toStdString();
    // Closes the archive without writing anything back.
    zip_discard(archive);
}

TEST_F(MivFileManagerZipTest, AFailedPackLeavesNoArchive)
{
    const QString zip = path(QStringLiteral("out.zip"));
    // A file already at the destination shows whether a failed pack touches it.
    writeFile(zip, "previous");
    plat::Error error;
    EXPECT_FALSE(MivFileManager::packZip({{QStringLiteral("x"), path(QStringLiteral("missing"))}}, zip, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(readFile(zip), QByteArray("previous"));
    // Hidden entries are listed too, so a temporary file left beside the archive would raise the
    // count above 1.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);

    // The file still holds the plain text "previous", which libzip cannot open as an archive.
    EXPECT_FALSE(MivFileManager::unpackZip(zip, m_dir.path(), &error)) << "not an archive";
}

} // namespace
