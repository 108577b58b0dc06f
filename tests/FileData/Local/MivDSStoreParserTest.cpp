/*
 * Tests the parser of .DS_Store files against files built byte by byte. DSStoreBuilder nests its
 * output: values go into record(), records into block() and blocks into file(), whose bytes are
 * then parsed from memory or, in the last test, from a real folder. The result maps each file name
 * to a map from four-letter codes to values. The cases cover the value types, property lists
 * inside blobs, blocks that break off early and damaged files, where the parser must tell "no
 * result" from "an empty result".
 */
#include "FileData/Local/MivDSStoreParser.h"

#include "platform/Path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Writes view-settings files in their binary layout, so each case shows the
// bytes it is about.
class DSStoreBuilder
{
public:
    static QByteArray be32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

    // High byte first, and without a length: callers put be32() of the number of units in front
    // where the format wants one.
    static QByteArray utf16(const QString& text)
    {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes.append(char(c.unicode() >> 8));
            bytes.append(char(c.unicode() & 0xFF));
        }
        return bytes;
    }

    // Lays out one record: the name's length in UTF-16 units, the name, a four-byte code, a
    // four-byte type, then the value. `prefixed` puts four filler bytes in front, as blocks with
    // flag 0x02 have them. Name "a" with a one-byte bool takes 4 + 2 + 4 + 4 + 1 = 15 bytes.
    static QByteArray record(const QString& name, const char* code, const char* type, const QByteArray& value, bool prefixed = false)
    {
        return (prefixed ? QByteArray(4, '\x7F') : QByteArray()) + be32(quint32(name.size())) + utf16(name) + QByteArray(code, 4)
               + QByteArray(type, 4) + value;
    }

    // The flags are byte 7, the record count bytes 8 to 11, and records start at byte 12. `count`
    // overrides the true number, so a test can make the block claim more records than it holds, or
    // a negative number.
    static QByteArray block(const QList<QByteArray>& records, quint8 flags = 0, std::optional<qint32> count = std::nullopt)
    {
        QByteArray bytes(7, '\0');
        bytes.append(char(flags));
        bytes.append(be32(quint32(count.value_or(qint32(records.size())))));
        for (const QByteArray& r : records)
            bytes.append(r);
        return bytes;
    }

    // Header, the address list (ended by 0 unless `terminated` is false),
    // then the blocks at 16-byte boundaries; the low 4 bits of each address
    // carry noise the reader must ignore.
    static QByteArray file(const QList<QByteArray>& blocks, bool terminated = true)
    {
        // 8 bytes of signature and 12 of filler: the address list begins at byte 20.
        QByteArray bytes = QByteArray("\0\0\0\1Bud1", 8) + QByteArray(12, '\0');
        // Room for one word per block and the closing 0, rounded up to 16. One block gives 20 + 8
        // = 28, so the first block starts at 32; three give 36, so it starts at 48.
        qsizetype start = 20 + 4 * (blocks.size() + 1);
        start = (start + 15) & ~qsizetype(15);
        QByteArray body;
        QList<quint32> addresses;
        for (const QByteArray& b : blocks) {
            addresses.append(quint32(start + body.size()));
            body.append(b);
            // The outer % 16 keeps a block that already ends on a boundary from getting 16 bytes
            // more.
            body.append(QByteArray((16 - b.size() % 16) % 16, '\0'));
        }
        // The noise is the block's index: the first address is exact, the second has 1 added. This
        // works because the addresses are multiples of 16.
        for (qsizetype i = 0; i < addresses.size(); ++i)
            bytes.append(be32(addresses[i] | quint32(i & 0xF)));
        // Stops right after the addresses, so a reader looking for the 0 word runs into the end of
        // the data. With one block that is 24 bytes.
        if (!terminated)
            return bytes;
        bytes.append(be32(0));
        // Fills the gap up to `start`; without it the blocks would not lie where the addresses
        // say.
        bytes.append(QByteArray(start - bytes.size(), '\0'));
        return bytes + body;
    }
};

using B = DSStoreBuilder;

// A binary property list of one dictionary {"ShowSidebar": true}.
QByteArray binaryPlist()
{
    return QByteArray::fromHex("62706c6973743030d101025b53686f77536964656261720908"
                               "0b17000000000000010100000000000000030000000000000000"
                               "0000000000000018");
}

TEST(MivDSStoreParserTest, ValuesOfEveryType)
{
    // Negative numbers are written as two's complement. A "shor" takes four bytes in the file,
    // just as a "long" does, and "comp" and "dutc" take eight.
    const QByteArray data = B::file({B::block({
        B::record(QStringLiteral("a.txt"), "dilc", "bool", QByteArray("\2", 1)),
        B::record(QStringLiteral("a.txt"), "ICVO", "long", B::be32(quint32(-7))),
        B::record(QStringLiteral("a.txt"), "fwsw", "shor", B::be32(180)),
        B::record(QStringLiteral("b"), "lg1S", "comp", QByteArray::fromHex("000000000000007b")),
        B::record(QStringLiteral("b"), "moDD", "dutc", QByteArray::fromHex("fffffffffffffffb")),
        B::record(QStringLiteral("b"), "vstl", "type", QByteArray("icnv")),
        B::record(QStringLiteral("ž c"), "cmmt", "ustr", B::be32(3) + B::utf16(QStringLiteral("é€!"))),
        B::record(QStringLiteral("."), "Iloc", "blob", B::be32(3) + QByteArray("\1\2\3")),
    })});
    const auto result = MivDSStoreParser::parseSectionsForBuffer(data);
    ASSERT_TRUE(result);
    const QVariantMap a = result->value(QStringLiteral("a.txt")).toMap();
    EXPECT_EQ(a.value(QStringLiteral("dilc")), QVariant(true));
    EXPECT_EQ(a.value(QStringLiteral("ICVO")), QVariant(qint32(-7)));
    EXPECT_EQ(a.value(QStringLiteral("fwsw")), QVariant(qint32(180)));
    const QVariantMap b = result->value(QStringLiteral("b")).toMap();
    // The eight-byte values are read as signed integers but come back as doubles: 0x7b is 123.0,
    // and the bytes ending in fb are -5.0.
    EXPECT_EQ(b.value(QStringLiteral("lg1S")), QVariant(123.0));
    EXPECT_EQ(b.value(QStringLiteral("moDD")), QVariant(-5.0));
    EXPECT_EQ(b.value(QStringLiteral("vstl")), QVariant(QStringLiteral("icnv")));
    // Exactly the three units: the record after it still reads.
    EXPECT_EQ(result->value(QStringLiteral("ž c")).toMap().value(QStringLiteral("cmmt")), QVariant(QStringLiteral("é€!")));
    EXPECT_EQ(result->value(QStringLiteral(".")).toMap().value(QStringLiteral("Iloc")), QVariant(QByteArray("\1\2\3")));
}

TEST(MivDSStoreParserTest, PropertyListBlobs)
{
    const QByteArray plist = binaryPlist();
    const QByteArray junk("not a property list");
    // Whether a blob is tried as a property list depends on its code: the same bytes become a map
    // under "bwsp" and stay raw under "pict".
    const auto result = MivDSStoreParser::parseSectionsForBuffer(B::file({B::block({
        B::record(QStringLiteral("."), "bwsp", "blob", B::be32(quint32(plist.size())) + plist),
        B::record(QStringLiteral("."), "icvp", "blob", B::be32(quint32(junk.size())) + junk),
        B::record(QStringLiteral("x"), "pict", "blob", B::be32(quint32(plist.size())) + plist),
    })}));
    ASSERT_TRUE(result);
    const QVariantMap folder = result->value(QStringLiteral(".")).toMap();
    EXPECT_EQ(folder.value(QStringLiteral("bwsp")), QVariant(QVariantMap{{QStringLiteral("ShowSidebar"), true}}));
    EXPECT_EQ(folder.value(QStringLiteral("icvp")), QVariant(junk)) << "a blob that does not parse stays data";
    EXPECT_EQ(result->value(QStringLiteral("x")).toMap().value(QStringLiteral("pict")), QVariant(plist)) << "other codes stay data";
}

TEST(MivDSStoreParserTest, PropertyListsTheLibraryCannotReadStayData)
{
    // A dictionary key holding U+0000, in binary and in XML: the property-list
    // library would abort the process on it.
    const QByteArray binaryKey = QByteArray::fromHex("62706c6973743030d101025361006209080b0f000000000000010100000000000000"
                                                     "0300000000000000000000000000000010");
    const QByteArray xmlKey("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a&#x0000;b</key><true/></dict></plist>");
    for (const QByteArray& plist : {binaryKey, xmlKey}) {
        const auto result = MivDSStoreParser::parseSectionsForBuffer(
            B::file({B::block({B::record(QStringLiteral("."), "lsvp", "blob", B::be32(quint32(plist.size())) + plist)})}));
        ASSERT_TRUE(result);
        // The blob must come back byte for byte, and the test process must still be running to
        // check it.
        EXPECT_EQ(result->value(QStringLiteral(".")).toMap().value(QStringLiteral("lsvp")), QVariant(plist));
    }
}

TEST(MivDSStoreParserTest, BlocksEndAtTheirFirstBadRecord)
{
    // In the first block the type "what" is unknown, so its value has no known length and the next
    // record cannot be found. That ends this block but not the file: the second block is still
    // read. There the count of 1000 is cut short by the data, as the 14 padding bytes after the
    // two records are too few for another one.
    const auto result = MivDSStoreParser::parseSectionsForBuffer(B::file({
        B::block({B::record(QStringLiteral("a"), "cmmt", "ustr", B::be32(1) + B::utf16(QStringLiteral("1"))),
                  B::record(QStringLiteral("a"), "xxxx", "what", QByteArray("\0\0\0\0", 4)),
                  B::record(QStringLiteral("lost"), "dilc", "bool", QByteArray("\1", 1))}),
        // Flag 0x02: four bytes before each record; a count beyond the records.
        B::block({B::record(QStringLiteral("b"), "dilc", "bool", QByteArray("\0", 1), true),
                  B::record(QStringLiteral("b"), "dilc", "bool", QByteArray("\1", 1), true)},
                 0x02, 1000),
    }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("a")).toMap(), (QVariantMap{{QStringLiteral("cmmt"), QStringLiteral("1")}}));
    EXPECT_FALSE(result->contains(QStringLiteral("lost")));
    // The same name and code twice: the later value wins.
    EXPECT_EQ(result->value(QStringLiteral("b")).toMap(), (QVariantMap{{QStringLiteral("dilc"), true}}));
}

TEST(MivDSStoreParserTest, MalformedFilesGiveNothingOrLessNeverMore)
{
    // A good file of 64 bytes, from which two of the cases below are made by cutting or patching.
    const QByteArray valid = B::file({B::block({B::record(QStringLiteral("a"), "dilc", "bool", QByteArray("\1", 1))})});
    struct Case
    {
        const char* what;
        QByteArray bytes;
        std::optional<int> names;  // nullopt: no result at all
    };
    // This many units would need twice as many bytes, which no longer fits a signed 32-bit number;
    // the length check has to hold without such a wrap.
    const QByteArray ustrPastEnd = B::file({B::block({B::record(QStringLiteral("a"), "cmmt", "ustr", B::be32(0x7FFFFFFF))})});
    // All bits set: read as a signed number this length would be -1 and would pass a careless
    // "longer than the data" test.
    const QByteArray blobPastEnd = B::file({B::block({B::record(QStringLiteral("a"), "bwsp", "blob", B::be32(0xFFFFFFFF))})});
    QByteArray addressPastEnd = valid;
    // Byte 20 holds the first block's address. The low four bits of the new one are 0, so masking
    // them does not change it.
    addressPastEnd.replace(20, 4, B::be32(0x7FFFFFF0));
    // Two outcomes are told apart. Damage to the header, the address list or an address gives no
    // result at all, while damage inside a block ends that block and leaves a result without
    // names.
    const Case cases[] = {
        {"shorter than 24 bytes", valid.left(23), std::nullopt},
        {"an address list that is only 0", B::file({}), 0},
        {"an address list without its 0 word", B::file({B::block({})}, false), std::nullopt},
        {"a block beyond the data", addressPastEnd, std::nullopt},
        {"a string longer than the data", ustrPastEnd, 0},
        {"a blob longer than the data", blobPastEnd, 0},
        {"a name longer than the data", B::file({B::block({B::be32(0x40000000) + QByteArray("ab")})}), 0},
        {"a negative record count", B::file({B::block({B::record(QStringLiteral("a"), "dilc", "bool", "\1")}, 0, -5)}), 0},
    };
    for (const Case& c : cases) {
        const auto result = MivDSStoreParser::parseSectionsForBuffer(c.bytes);
        EXPECT_EQ(result.has_value(), c.names.has_value()) << c.what;
        // Guards the dereference: after a mismatch reported above, one of the two may be empty.
        if (result && c.names) {
            EXPECT_EQ(result->size(), *c.names) << c.what;
        }
    }
}

TEST(MivDSStoreParserTest, ReadsTheFileOfAFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(MivDSStoreParser::parseForPath(folder.path())) << "no file";

    // Truncating lets each call replace the file of the one before. The QFile closes at the end of
    // the lambda, so the bytes are on disk before the parser opens the file.
    const auto write = [&folder](const QByteArray& bytes) {
        QFile file(folder.filePath(QStringLiteral(".DS_Store")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write(B::file({B::block({B::record(QStringLiteral("a"), "dilc", "bool", QByteArray("\1", 1))})}));
    const auto result = MivDSStoreParser::parseForPath(folder.path());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("a")).toMap().value(QStringLiteral("dilc")), QVariant(true));

    // 8 + 13 bytes: the signature is right, but only one byte of the address list is there.
    write(QByteArray("\0\0\0\1Bud1", 8) + QByteArray(13, '\0'));
    EXPECT_FALSE(MivDSStoreParser::parseForPath(folder.path())) << "21 bytes with a correct header";
    QByteArray wrongMagic = B::file({});
    // Index 4 is the "B" of "Bud1". The unchanged file would give an empty result, so this one
    // letter is what makes the parser refuse it.
    wrongMagic[4] = 'b';
    write(wrongMagic);
    EXPECT_FALSE(MivDSStoreParser::parseForPath(folder.path()));
}

} // namespace
