#include "app/filetools/MivChecksumFile.h"

#include "platform/Error.h"
#include "platform/Path.h"
#include "support/NamedPipe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Line = MivChecksumLine;
constexpr int kMd5 = MivChecksumFile::MD5;
constexpr int kSfv = MivChecksumFile::CRC32;

const QString kHex = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

} // namespace

// One line per row of the table: the path shown, the name resolved, the
// checksum; an empty expectation means the line is skipped.
TEST(ChecksumFileParse, LinesOfEachForm)
{
    struct Case
    {
        int tag;
        QByteArray line;
        std::optional<Line> row;
    };
    const QByteArray hex = kHex.toLatin1();
    const Case cases[] = {
        // Binary mode keeps its marker in the shown path.
        {kMd5, hex + " *a.txt", Line{"*a.txt", "a.txt", kHex}},
        // Text mode, what md5sum and sha256sum write by default.
        {kMd5, hex + "  a.txt", Line{"a.txt", "a.txt", kHex}},
        {kMd5, hex + "  *star", Line{"*star", "*star", kHex}},
        {kMd5, hex + " *name with  spaces ", Line{"*name with  spaces ", "name with  spaces ", kHex}},
        {kMd5, hex + " a.txt", std::nullopt},
        {kMd5, hex + " ", std::nullopt},
        {kMd5, hex + "  ", std::nullopt},
        {kMd5, hex, std::nullopt},
        {kMd5, " *a", Line{"*a", "a", ""}},
        {kMd5, "; " + hex + " *a", std::nullopt},
        {kMd5, "\r; " + hex + " *a", std::nullopt},
        {kMd5, "", std::nullopt},
        // Windows lists: CR LF ends and backslashes.
        {kMd5, hex + " *dir\\sub\\a.txt\r", Line{"*dir/sub/a.txt", "dir/sub/a.txt", kHex}},
        {kMd5, hex + QByteArray(" *a\0b", 5), std::nullopt},
        // SFV: the last blank separates, names keep theirs.
        {kSfv, "my file.bin 0A1B2C3D", Line{"my file.bin", "my file.bin", "0A1B2C3D"}},
        {kSfv, "my file.bin 0A1B2C3D\r", Line{"my file.bin", "my file.bin", "0A1B2C3D"}},
        {kSfv, "my file.bin 0A1B2C3D ", std::nullopt},
        {kSfv, "my file.bin 0A1B2C3D \r", std::nullopt},
        {kSfv, "*b.bin 0A1B2C3D", Line{"*b.bin", "b.bin", "0A1B2C3D"}},
        {kSfv, "dir\\b.bin 0A1B2C3D", Line{"dir/b.bin", "dir/b.bin", "0A1B2C3D"}},
        {kSfv, "; comment 0A1B2C3D", std::nullopt},
        {kSfv, "noblank", std::nullopt},
        // A hash list read as SFV takes the name for the checksum.
        {kSfv, hex + " *a.txt", Line{hex, hex, "*a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QList<Line> rows = MivChecksumFile::parse(c.line, c.tag);
        if (!c.row) {
            EXPECT_TRUE(rows.isEmpty()) << rows.value(0).path.toStdString();
            continue;
        }
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().path, c.row->path);
        EXPECT_EQ(rows.first().name, c.row->name);
        EXPECT_EQ(rows.first().checksum, c.row->checksum);
    }
}

TEST(ChecksumFileParse, WholeListsKeepOrderAndRawNames)
{
    const QByteArray hex = kHex.toLatin1();
    const QByteArray lf = "; made by hand\n" + hex + " *one\n\n" + hex + "  two\nbroken\n" + hex + " *caf\xE9\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const QList<Line> rows = MivChecksumFile::parse(lf, kMd5);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).name, "one");
    EXPECT_EQ(rows.at(1).name, "two");
    // Not UTF-8: the name keeps its byte and names the file on disk.
    EXPECT_EQ(plat::Path::toNative(rows.at(2).name), QByteArray("caf\xE9"));
    EXPECT_EQ(MivChecksumFile::parse(crlf, kMd5), rows);
    // A carriage return inside a character goes before the bytes are read
    // as text: the name is the one an export of it writes back.
    const QList<Line> split = MivChecksumFile::parse(hex + " *\xED\x9B\r\x9B", kMd5);
    ASSERT_EQ(split.size(), 1);
    EXPECT_EQ(split.first().name, QString(QChar(0xD6DB)));

    // A line longer than any name is skipped; the lines around it are read.
    const QByteArray endless = hex + " *a\n" + QByteArray(MivChecksumFile::kLineLimit + 1, 'x') + "\n" + hex + " *b";
    const QList<Line> around = MivChecksumFile::parse(endless, kMd5);
    ASSERT_EQ(around.size(), 2);
    EXPECT_EQ(around.at(1).name, "b");
}

TEST(ChecksumFileParse, ExtensionsSelectAlgorithmsCaseIncluded)
{
    EXPECT_EQ(MivChecksumFile::tagForExtension("md5"), 1);
    EXPECT_EQ(MivChecksumFile::tagForExtension("sha"), 2);
    EXPECT_EQ(MivChecksumFile::tagForExtension("sha256"), 3);
    EXPECT_EQ(MivChecksumFile::tagForExtension("sha512"), 4);
    EXPECT_EQ(MivChecksumFile::tagForExtension("sfv"), 5);
    for (const char* other : {"MD5", "SFV", "sha1", "txt", ""})
        EXPECT_EQ(MivChecksumFile::tagForExtension(QString::fromLatin1(other)), 0) << other;
    for (int tag = 1; tag <= 5; ++tag)
        EXPECT_EQ(MivChecksumFile::tagForExtension(MivChecksumFile::extensionForTag(tag)), tag);
}

// Listed names are outside data: none reaches above the verified folder.
TEST(ChecksumFileParse, NamesStayBelowTheFolder)
{
    const struct
    {
        const char* name;
        QStringList components;
    } cases[] = {
        {"a.txt", {"a.txt"}},
        {"./dir//a.txt", {"dir", "a.txt"}},
        {"dir/./a.txt", {"dir", "a.txt"}},
        {"/etc/passwd", {}},
        {"../outside", {}},
        {"dir/../../outside", {}},
        {"dir/..", {}},
        {"", {}},
        {".", {}},
        {"..hidden", {"..hidden"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MivChecksumFile::relativeComponents(QString::fromLatin1(c.name)), c.components) << c.name;
}

TEST(ChecksumFileParse, HexDigitsCompareRegardlessOfCase)
{
    EXPECT_TRUE(MivChecksumFile::matches("0a1b2c3d", "0A1B2C3D"));
    EXPECT_TRUE(MivChecksumFile::matches("0A1B2C3D", "0a1b2c3d"));
    EXPECT_TRUE(MivChecksumFile::matches(kHex, kHex.toUpper()));
    EXPECT_FALSE(MivChecksumFile::matches("0a1b2c3d", "0a1b2c3e"));
    EXPECT_FALSE(MivChecksumFile::matches("0a1b2c3d", "0a1b2c3d0"));
    EXPECT_FALSE(MivChecksumFile::matches("", ""));
    // Only hexadecimal letters fold: "g" is no digit of any checksum.
    EXPECT_FALSE(MivChecksumFile::matches("0g", "0G"));
}

// What an export writes, an import reads back, for every algorithm; names
// that no line can carry are left out rather than written wrong.
TEST(ChecksumFileParse, TextReadsBackForEachAlgorithm)
{
    const QList<Line> lines = {
        {"", "a.txt", "00ff"}, {"", "dir/with space", "ABCD"}, {"", plat::Path::fromNative("caf\xE9"), "1234"}};
    const QList<Line> unwritable = {{"", "line\nbreak", "11"}, {"", "back\\slash", "22"}, {"", "", "33"}};
    // An SFV line begins with its name, which must not read as a marker or a comment.
    const QList<Line> unwritableSfv = {{"", "*star", "44"}, {"", ";semi", "55"}};
    for (int tag = 1; tag <= 5; ++tag) {
        SCOPED_TRACE(tag);
        const QList<Line> back = MivChecksumFile::parse(
            MivChecksumFile::text(lines + unwritable + (tag == kSfv ? unwritableSfv : QList<Line>()), tag), tag);
        ASSERT_EQ(back.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(back.at(i).name, lines.at(i).name);
            EXPECT_EQ(back.at(i).checksum, lines.at(i).checksum);
        }
    }
}

TEST(ChecksumFileRead, OnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir folder;
    const QString plain = folder.filePath("list.md5");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc *x\n");
    }
    QByteArray bytes;
    plat::Error error;
    ASSERT_TRUE(MivChecksumFile::read(plain, &bytes, &error));
    EXPECT_EQ(bytes, "abc *x\n");

    // One byte over the limit, as a sparse file.
    const QString large = folder.filePath("large.md5");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(MivChecksumFile::kReadLimit + 1));
    }
    mivtest::NamedPipe pipe(folder.filePath("pipe.md5"), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.isValid());
    for (const QString& refused : {large, pipe.path(), folder.path(), folder.filePath("missing.md5")}) {
        SCOPED_TRACE(refused.toStdString());
        plat::Error failure;
        EXPECT_FALSE(MivChecksumFile::read(refused, &bytes, &failure));
        EXPECT_FALSE(failure.isNull());
        EXPECT_FALSE(failure.localizedDescription().isEmpty());
    }
    EXPECT_FALSE(pipe.releasedByTimer()) << "the reader waited on the pipe";
}
