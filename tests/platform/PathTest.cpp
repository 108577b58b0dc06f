/*
 * Checks that file names made of arbitrary bytes survive the trip through QString, file URLs and
 * system calls. Decoding turns well-formed UTF-8 into ordinary characters and any other byte into
 * a lone low surrogate, which encoding turns back into that byte. The codec and URL tests work on
 * strings, apart from the relative path, which needs a current folder. The file tests share a
 * fixture that makes a temporary folder, and often compare the wrappers with raw system calls on
 * spelled-out bytes, so that an error made equally in both directions still shows. Failure codes
 * are read from errno straight after the call.
 */
#include "platform/Path.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plat::Path;

// Builds the character the codec uses for a byte outside well-formed UTF-8: 0xE9 becomes U+DCE9.
// Bytes below 0x80 are ASCII and decode as themselves, so the escapes in use run from U+DC80 to
// U+DCFF.
QString escape(unsigned char byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

// A fresh folder for one test, made with the codec so its own name may be
// anything.
class PathFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable byte array, and
        // the folder's name is read back from that array only after the call.
        const QString pattern = mivtest::TestEnvironment::root() + QStringLiteral("/path-XXXXXX");
        QByteArray native = Path::toNative(pattern);
        ASSERT_NE(::mkdtemp(native.data()), nullptr);
        m_folder = Path::fromNative(native);
    }
    void TearDown() override { QDir(m_folder).removeRecursively(); }

    // Reads the folder with readdir and decodes each name with the codec, so names that are not
    // UTF-8 appear in escaped form. Sorting makes the result comparable, as readdir promises no
    // order. A folder that cannot be opened gives an empty list, just as an empty one does.
    QStringList listNames() const
    {
        QStringList names;
        DIR* dir = ::opendir(Path::toNative(m_folder).constData());
        if (!dir)
            return names;
        while (dirent* entry = ::readdir(dir)) {
            const QString name = Path::fromNative(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names << name;
        }
        ::closedir(dir);
        names.sort();
        return names;
    }

    QString m_folder;
};

TEST(PathCodecTest, DecodesWellFormedUtf8AndEscapesEveryOtherByte)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    // A malformed sequence is escaped byte by byte, not as a unit: E2 82 followed by "x" gives
    // U+DCE2, U+DC82 and then a plain "x". The valid character after the truncated sequence is not
    // swallowed.
    const Case cases[] = {
        {"", QString()},
        {"plain/ascii.txt", QStringLiteral("plain/ascii.txt")},
        {"caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"caf\xE9.txt", QStringLiteral("caf") + escape(0xE9) + QStringLiteral(".txt")},
        {"\xE2\x82\xAC", QStringLiteral("\u20AC")},
        {"\xF0\x9F\x98\x80", QString::fromUcs4(U"\U0001F600")},
        // overlong NUL, a UTF-8-encoded surrogate, above U+10FFFF, truncated
        {"\xC0\x80", escape(0xC0) + escape(0x80)},
        {"\xED\xA0\x80", escape(0xED) + escape(0xA0) + escape(0x80)},
        {"\xF4\x90\x80\x80", escape(0xF4) + escape(0x90) + escape(0x80) + escape(0x80)},
        {"\xE2\x82", escape(0xE2) + escape(0x82)},
        {"\xE2\x82x", escape(0xE2) + escape(0x82) + QStringLiteral("x")},
        {"\xFF\xFE", escape(0xFF) + escape(0xFE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        EXPECT_EQ(Path::fromNative(c.bytes), c.text);
        // Encoding must restore the exact bytes, also for the overlong and surrogate forms, which
        // a lossy decoder would merge into replacement characters.
        EXPECT_EQ(Path::toNative(c.text), c.bytes);
    }
}

TEST(PathCodecTest, RandomByteStringsRoundTrip)
{
    // The fixed seed makes the same strings come up on each run with the same library, so a
    // failure can be repeated.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> anyByte(0, 255);
    // ED B2 80 would be U+DC80, the escape of byte 80, if it were decoded as a character; encoding
    // would then give one byte instead of three. So it has to become three escapes. EF BF BD is a
    // genuine U+FFFD and must not be taken for a decoding error.
    const QByteArray fragments[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xB2\x80", "\xEF\xBF\xBD"};
    for (int round = 0; round < 5000; ++round) {
        QByteArray bytes;
        const int n = length(random);
        while (bytes.size() < n) {
            const int k = kind(random);
            // Three draws in ten add a whole fragment, two a lowercase letter and five a random
            // byte, so valid and broken sequences meet at random borders. A fragment may carry the
            // string up to three bytes past n.
            if (k < 3)
                bytes.append(fragments[anyByte(random) % std::size(fragments)]);
            else if (k < 5)
                bytes.append(char('a' + anyByte(random) % 26));
            else
                bytes.append(char(anyByte(random)));
        }
        const QString text = Path::fromNative(bytes);
        ASSERT_EQ(Path::toNative(text), bytes) << bytes.toHex().constData();
        ASSERT_EQ(Path::fromNative(Path::toNative(text)), text) << bytes.toHex().constData();
    }
}

TEST(PathCodecTest, StringsWithoutLoneSurrogatesEncodeAsUtf8)
{
    std::mt19937 random(7);
    // Starts at 1, leaving NUL out. Values in the surrogate range are replaced below, because they
    // are not characters and would not encode as plain UTF-8.
    std::uniform_int_distribution<char32_t> codePoint(1, 0x10FFFF);
    for (int round = 0; round < 2000; ++round) {
        std::u32string points;
        for (int i = 0; i < 12; ++i) {
            char32_t cp = codePoint(random);
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0x20AC;
            points.push_back(cp);
        }
        const QString text = QString::fromUcs4(points.data(), qsizetype(points.size()));
        ASSERT_EQ(Path::toNative(text), text.toUtf8());
        ASSERT_EQ(Path::fromNative(Path::toNative(text)), text);
    }
    // A lone surrogate that no byte stands for is written in the generalised
    // UTF-8 form, the same bytes as the escapes of ED A0 80: such a string
    // names no file (see LoneSurrogateNamesNoFile).
    const QString lone = QString(QChar(char16_t(0xD800)));
    EXPECT_EQ(Path::toNative(lone), QByteArray("\xED\xA0\x80"));
    // Two different lone surrogates keep different bytes; a shared replacement character would
    // make them equal.
    EXPECT_NE(Path::toNative(lone), Path::toNative(QString(QChar(char16_t(0xD801)))));
}

TEST(PathCodecTest, OnlyStringsThatStandForBytesAreNameable)
{
    struct Case
    {
        QString path;
        bool nameable;
    };
    // A lone surrogate is acceptable only as the escape of a byte from 0x80 to 0xFF. U+DC7F and
    // U+DD00 lie just outside that range on either side. U+DFFF followed by U+D800 is in the wrong
    // order to form a pair, and NUL would end the path early.
    const Case cases[] = {
        {QStringLiteral("/tmp/caf\u00e9"), true},
        {QStringLiteral("/tmp/caf") + escape(0xE9), true},
        {QStringLiteral("/tmp/\U0001F600"), true},
        {QStringLiteral("/tmp/") + escape(0x80) + escape(0xFF), true},
        {QStringLiteral("/tmp/x") + QChar(char16_t(0xD800)), false},
        {QStringLiteral("/tmp/x") + QChar(char16_t(0xDBFF)) + QStringLiteral("y"), false},
        {QStringLiteral("/tmp/x") + QChar(char16_t(0xDC7F)), false},
        {QStringLiteral("/tmp/x") + QChar(char16_t(0xDD00)), false},
        {QStringLiteral("/tmp/x") + QChar(char16_t(0xDFFF)) + QChar(char16_t(0xD800)), false},
        {QStringLiteral("/tmp/x") + QChar(0) + QStringLiteral("y"), false},
    };
    for (const Case& c : cases) {
        // The trace shows the percent-encoded bytes, because the path itself may hold a NUL or
        // lone surrogates that do not print.
        SCOPED_TRACE(Path::percentEncode(Path::toNative(c.path)).toStdString());
        EXPECT_EQ(Path::isNameable(c.path), c.nameable);
        EXPECT_EQ(Path::toFileUrl(c.path).isNull(), !c.nameable);
        if (c.nameable) {
            // The round trip is asked of nameable paths only. U+D800, for one, encodes to ED A0 80
            // and would come back as three escapes.
            EXPECT_EQ(Path::fromNative(Path::toNative(c.path)), c.path);
        }
    }
}

TEST(PathUrlTest, EncodesEveryByteButUnreservedAndSlash)
{
    struct Case
    {
        QString path;
        QString url;
    };
    // Encoding works on bytes, not characters: an escaped E9 becomes the single "%E9", while
    // U+00FC becomes its two UTF-8 bytes, "%C3%BC". Even characters that a URL path may hold bare,
    // such as "+" and "@", are encoded, with uppercase hex digits.
    const Case cases[] = {
        {QStringLiteral("/tmp/caf") + escape(0xE9) + QStringLiteral(".txt"), QStringLiteral("file:///tmp/caf%E9.txt")},
        {QStringLiteral("/a b/\u00FC"), QStringLiteral("file:///a%20b/%C3%BC")},
        {QStringLiteral("/x/!$&'()*+,;=:@#?%[]"),
         QStringLiteral("file:///x/%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40%23%3F%25%5B%5D")},
        {QStringLiteral("/A-z_0.9~/"), QStringLiteral("file:///A-z_0.9~/")},
        {QStringLiteral("/"), QStringLiteral("file:///")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(Path::toFileUrl(c.path), c.url);
        EXPECT_EQ(Path::fromFileUrl(c.url), c.path);
        const QUrl url = Path::toFileQUrl(c.path);
        EXPECT_TRUE(url.isValid());
        // The QUrl must keep "%E9" as it stands, although that is not valid UTF-8; otherwise the
        // path read back from it would name another file.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.url);
        EXPECT_EQ(Path::fromFileUrl(url), c.path);
    }
    EXPECT_TRUE(Path::toFileUrl(QString()).isNull());
}

TEST(PathUrlTest, ReadsTheLocalFormsAndRefusesTheRest)
{
    struct Case
    {
        const char* url;
        QString path; // null: not a local path
    };
    // A percent sign without two hex digits after it is kept as text, so "100%zz%4" passes through
    // unchanged. The scheme is matched in any case, and "localhost" is the one host in the table
    // that counts as local. A query or fragment is cut off before the path is decoded.
    const Case cases[] = {
        {"file://localhost/a%20b", QStringLiteral("/a b")},
        {"FILE:///Upper", QStringLiteral("/Upper")},
        {"file:/single", QStringLiteral("/single")},
        {"file:///a?query#fragment", QStringLiteral("/a")},
        {"file:///100%zz%4", QStringLiteral("/100%zz%4")},
        {"file:///%c3%a9", QStringLiteral("/\u00E9")},
        {"file://server/share", QString()},
        {"file://", QString()},
        {"file:relative", QString()},
        {"http://host/a", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QString path = Path::fromFileUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(path, c.path);
        // Equality alone would accept an empty string where null is expected, so being null is
        // compared separately.
        EXPECT_EQ(path.isNull(), c.path.isNull());
    }
    // Characters typed into a URL stand for their UTF-8 bytes.
    EXPECT_EQ(Path::fromFileUrl(QStringLiteral("file:///caf\u00E9")), QStringLiteral("/caf\u00E9"));
}

TEST(PathUrlTest, RelativePathBecomesAbsoluteRatherThanAHost)
{
    const QString url = Path::toFileUrl(QStringLiteral("rel/x"));
    EXPECT_TRUE(url.startsWith(QLatin1String("file:///"))) << url.toStdString();
    EXPECT_TRUE(Path::fromFileUrl(url).endsWith(QLatin1String("/rel/x")));
}

TEST_F(PathFilesTest, NameThatIsNotUtf8ListsOpensCopiesRenamesAndDeletes)
{
    // Made with raw system calls, as another program would.
    const QByteArray rawName("caf\xE9.txt");
    // Built from bytes, so the file's name on disk does not depend on how the codec encodes the
    // E9.
    const QByteArray rawPath = Path::toNative(m_folder) + '/' + rawName;
    {
        const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "hello", 5), 5);
        ::close(fd);
    }

    const QStringList names = listNames();
    ASSERT_EQ(names.size(), 1);
    const QString name = names.first();
    EXPECT_EQ(name, QStringLiteral("caf") + escape(0xE9) + QStringLiteral(".txt"));
    const QString path = m_folder + QLatin1Char('/') + name;

    // Open and copy through the codec.
    const QString copy = m_folder + QStringLiteral("/copy of ") + name;
    {
        const int in = Path::open(path, O_RDONLY);
        ASSERT_GE(in, 0) << strerror(errno);
        // The target name joins ordinary text and an escaped byte in one string, so both kinds are
        // encoded in a single call.
        const int out = Path::open(copy, O_CREAT | O_EXCL | O_WRONLY, 0644);
        ASSERT_GE(out, 0) << strerror(errno);
        char buffer[64];
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        ASSERT_EQ(got, 5);
        ASSERT_EQ(::write(out, buffer, size_t(got)), got);
        ::close(in);
        ::close(out);
    }
    struct stat info {};
    // The bytes are written out here to prove that the copy has the intended name on disk, which
    // reopening it through the codec would not show.
    ASSERT_EQ(::stat(Path::toNative(m_folder).constData() + QByteArray("/copy of caf\xE9.txt"), &info), 0);
    EXPECT_EQ(info.st_size, 5);

    // Its file URL leads back to the same bytes.
    const QString url = Path::toFileUrl(path);
    EXPECT_TRUE(url.endsWith(QLatin1String("/caf%E9.txt")));
    // Compared as bytes, since the kernel finds a file by its bytes.
    EXPECT_EQ(Path::toNative(Path::fromFileUrl(url)), rawPath);
    EXPECT_EQ(Path::toNative(Path::fromFileUrl(Path::toFileQUrl(path))), rawPath);
    // The folder is resolved on both sides, because the temporary root may itself be reached
    // through a symbolic link.
    EXPECT_EQ(Path::realPath(path), Path::realPath(m_folder) + QLatin1Char('/') + name);

    // Rename and delete through the codec.
    const QString renamed = m_folder + QStringLiteral("/r\u00E9sum\u00E9 ") + name;
    ASSERT_EQ(Path::rename(path, renamed), 0);
    // The sorted list has both files under their new names, with the escaped byte next to a real
    // accented letter.
    EXPECT_EQ(listNames(), QStringList({QStringLiteral("copy of ") + name, QStringLiteral("r\u00E9sum\u00E9 ") + name}));
    EXPECT_EQ(Path::unlink(renamed), 0);
    EXPECT_EQ(Path::unlink(copy), 0);
    EXPECT_TRUE(listNames().isEmpty());
}

TEST_F(PathFilesTest, SystemCallHelpers)
{
    const QString file = m_folder + QStringLiteral("/f");
    const int fd = Path::open(file, O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Exclusive creation refuses an existing name, and a symbolic link there.
    EXPECT_EQ(Path::open(file, O_CREAT | O_EXCL | O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    const QString link = m_folder + QStringLiteral("/link");
    // The link dangles: "elsewhere" does not exist. Without O_EXCL the open below would follow it
    // and create that file.
    ASSERT_EQ(::symlink("elsewhere", Path::toNative(link).constData()), 0);
    EXPECT_EQ(Path::open(link, O_CREAT | O_EXCL | O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    // A link's text as stored, also one longer than the first buffer; no
    // text for what is no link.
    EXPECT_EQ(Path::readLink(link), QByteArray("elsewhere"));
    // 400 times three bytes plus six makes 1206 bytes. The target need not exist, because symlink
    // stores the text unchecked.
    const QByteArray longText = QByteArray("../").repeated(400) + "target";
    const QString longLink = m_folder + QStringLiteral("/long");
    ASSERT_EQ(::symlink(longText.constData(), Path::toNative(longLink).constData()), 0);
    EXPECT_EQ(Path::readLink(longLink), longText);
    EXPECT_TRUE(Path::readLink(file).isNull());
    // This is the kernel's own answer for a file that is not a link, so the wrapper has to leave
    // errno as readlink set it.
    EXPECT_EQ(errno, EINVAL);

    // A NUL would truncate the path the kernel sees: refuse it instead.
    const QString withNul = file + QChar(0) + QStringLiteral("x");
    // The file before the NUL exists, so a truncated path would open successfully.
    EXPECT_EQ(Path::open(withNul, O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Path::mkdir(withNul, 0700), -1);
    // A truncated mkdir would fail too, but with EEXIST; EINVAL shows that the path was refused
    // first.
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(Path::realPath(withNul).isNull());
    EXPECT_TRUE(Path::readLink(withNul).isNull());
    EXPECT_EQ(errno, EINVAL);

    EXPECT_EQ(Path::mkdir(m_folder + QStringLiteral("/d"), 0700), 0);
    // The folder "d" has to exist before ".." can be resolved through it.
    EXPECT_EQ(Path::realPath(m_folder + QStringLiteral("/d/../f")), Path::realPath(file));
    EXPECT_TRUE(Path::realPath(m_folder + QStringLiteral("/missing")).isNull());
    EXPECT_TRUE(Path::realPath(QString()).isNull());
}

TEST_F(PathFilesTest, LoneSurrogateNamesNoFile)
{
    // The escapes of ED A0 80 name this file; U+D800 would reach the same
    // bytes and act on it.
    const QString escaped = m_folder + QStringLiteral("/x") + escape(0xED) + escape(0xA0) + escape(0x80);
    const int fd = Path::open(escaped, O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);

    const QString lone = m_folder + QStringLiteral("/x") + QChar(char16_t(0xD800));
    // Cleared so that the EINVAL below must come from the next call.
    errno = 0;
    // O_TRUNC would empty the file if the call reached it; the size check at the end would then
    // find 0 instead of 4.
    EXPECT_EQ(Path::open(lone, O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Path::mkdir(lone + QStringLiteral("d"), 0700), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(Path::makePath(lone + QStringLiteral("/d"), 0700));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(Path::realPath(lone).isNull());
    EXPECT_EQ(errno, EINVAL);

    struct stat info {};
    ASSERT_EQ(::stat(Path::toNative(escaped).constData(), &info), 0);
    EXPECT_EQ(info.st_size, 4);
    // One name in the folder proves that neither mkdir nor makePath left anything behind.
    EXPECT_EQ(listNames(), QStringList{QStringLiteral("x") + escape(0xED) + escape(0xA0) + escape(0x80)});
}

TEST_F(PathFilesTest, StatRenameAndUnlinkWrappers)
{
    // Returns true only if the whole content was written and the close succeeded. The close stands
    // first in the condition, so it also runs after a failed write.
    const auto makeFile = [](const QString& path, const QByteArray& content) {
        const int fd = Path::open(path, O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
        return ::close(fd) == 0 && written;
    };
    const QString a = m_folder + QStringLiteral("/a-") + escape(0xFF);
    const QString b = m_folder + QStringLiteral("/b");
    ASSERT_TRUE(makeFile(a, "aaa"));
    ASSERT_TRUE(makeFile(b, "b"));

    struct stat info {};
    ASSERT_EQ(Path::stat(a, &info), 0);
    EXPECT_EQ(info.st_size, 3);
    const QString link = m_folder + QStringLiteral("/link");
    // The link points to the full path of "a", so it dangles once that file has been renamed
    // further down.
    ASSERT_EQ(::symlink(Path::toNative(a).constData(), Path::toNative(link).constData()), 0);
    ASSERT_EQ(Path::stat(link, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "stat follows the link";
    ASSERT_EQ(Path::lstat(link, &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "lstat does not";

    // The no-replace form refuses an existing target and leaves both alone.
    EXPECT_EQ(Path::renameNoReplace(a, b), -1);
    EXPECT_EQ(errno, EEXIST);
    ASSERT_EQ(Path::stat(b, &info), 0);
    // The size tells the files apart: "b" was made with one byte and "a" with three, so 1 means
    // the target was not replaced.
    EXPECT_EQ(info.st_size, 1);
    const QString c = m_folder + QStringLiteral("/c");
    ASSERT_EQ(Path::renameNoReplace(a, c), 0);
    EXPECT_EQ(Path::stat(a, &info), -1);
    EXPECT_EQ(errno, ENOENT);
    // The plain form replaces.
    ASSERT_EQ(Path::rename(c, b), 0);
    ASSERT_EQ(Path::stat(b, &info), 0);
    // Three bytes under the name "b" are the content that began as "a", so the rename did replace
    // the old file.
    EXPECT_EQ(info.st_size, 3);
    EXPECT_EQ(Path::unlink(b), 0);
    EXPECT_EQ(Path::unlink(b), -1);
    EXPECT_EQ(errno, ENOENT);

    // A NUL would make them act on a truncated path ("b" again): refused.
    ASSERT_TRUE(makeFile(b, "b"));
    const QString withNul = b + QChar(0) + QStringLiteral("x");
    struct Case
    {
        const char* call;
        std::function<int()> run;
    };
    // Cut at the NUL, each call would act on the real "b": unlink would delete it, a rename from
    // it would move it to "c", and the plain rename to it would overwrite it with the link. The
    // lambdas capture by reference and run within this test.
    const Case cases[] = {
        {"stat", [&] { return Path::stat(withNul, &info); }},
        {"lstat", [&] { return Path::lstat(withNul, &info); }},
        {"unlink", [&] { return Path::unlink(withNul); }},
        {"rename from", [&] { return Path::rename(withNul, c); }},
        {"rename to", [&] { return Path::rename(link, withNul); }},
        {"renameNoReplace from", [&] { return Path::renameNoReplace(withNul, c); }},
        {"renameNoReplace to", [&] { return Path::renameNoReplace(link, withNul); }},
    };
    for (const Case& test : cases) {
        errno = 0;
        EXPECT_EQ(test.run(), -1) << test.call;
        EXPECT_EQ(errno, EINVAL) << test.call;
    }
    // Both names are still there, so none of the refused calls changed the folder.
    EXPECT_EQ(listNames(), QStringList({QStringLiteral("b"), QStringLiteral("link")}));
}

TEST_F(PathFilesTest, MakePathCreatesEveryMissingFolder)
{
    // The byte that is not UTF-8 sits in a folder that has to be created on the way, and the
    // trailing slash must not count as one more, nameless folder.
    const QString nested = m_folder + QStringLiteral("/caf") + escape(0xE9) + QStringLiteral("/a/b/");
    ASSERT_TRUE(Path::makePath(nested, 0700));
    struct stat info {};
    ASSERT_EQ(::stat((Path::toNative(m_folder) + "/caf\xE9/a/b").constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(Path::makePath(nested, 0700)) << "an existing folder is fine";

    const QString file = m_folder + QStringLiteral("/file");
    ::close(Path::open(file, O_CREAT | O_WRONLY, 0600));
    EXPECT_FALSE(Path::makePath(file, 0700));
    // The last component exists but is a file. A bare mkdir would report EEXIST, so makePath has
    // to check what is there and report ENOTDIR.
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(Path::makePath(file + QStringLiteral("/below"), 0700));
    EXPECT_FALSE(Path::makePath(QString(), 0700));
}

TEST_F(PathFilesTest, RealPathBeyondAnyFixedBuffer)
{
    // Starts from the resolved folder, so that links above it cannot make the final comparison
    // fail.
    QString deep = Path::realPath(m_folder);
    const QString component(200, QLatin1Char('d'));
    // Each round adds 201 bytes and the loop stops at 3000 or more, so a start below that ends at
    // 3200 at most. That stays under the 4096-byte limit Linux sets for one path, and 200 is under
    // its 255-byte limit for a name.
    while (Path::toNative(deep).size() < 3000) {
        deep += QLatin1Char('/') + component;
        ASSERT_EQ(Path::mkdir(deep, 0700), 0) << strerror(errno);
    }
    EXPECT_EQ(Path::realPath(deep + QStringLiteral("/./")), deep);
}

} // namespace
