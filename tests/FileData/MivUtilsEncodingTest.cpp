/*
 * Checks how a text encoding is kept in a file's "user.charset" extended attribute, and how other
 * extended attributes are written and read. The fixture prepares a folder with one small file; the
 * tests then use MivUtils for one direction and plain getxattr or setxattr for the other, so an
 * error made alike in writing and reading would still show. An encoding of 0 stands for "none
 * found" throughout. One test passes values straight to the parser and needs no file.
 */
#include "FileData/MivUtils.h"
#include "platform/TextEncoding.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class MivUtilsEncodingTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can count on m_url
    // naming an existing file.
    void SetUp() override
    {
        m_folder = mivtest::TestEnvironment::root() + QStringLiteral("/encoding-") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A repeated run in the same process would find the last run's file
        // with its attributes.
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        QFile file(m_folder + QStringLiteral("/text.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
        // The URL is joined from plain text without escaping, so the folder's path must not hold
        // characters with a meaning in URLs, such as # or %.
        m_url = QUrl(QStringLiteral("file://") + m_folder + QStringLiteral("/text.txt"));
    }

    // Returns a null array when getxattr fails, which covers a missing attribute as well as a
    // value over 256 bytes. A stored value of length zero gives an empty array that is not null,
    // so isNull() tells the two apart.
    QByteArray rawAttribute() const
    {
        char buffer[256];
        const QByteArray path = QFile::encodeName(m_url.toLocalFile());
        const ssize_t size = ::getxattr(path.constData(), "user.charset", buffer, sizeof buffer);
        return size < 0 ? QByteArray() : QByteArray(buffer, size);
    }

    void setRaw(const QByteArray& value)
    {
        const QByteArray path = QFile::encodeName(m_url.toLocalFile());
        // Flag 0 creates the attribute or replaces it, so one test can call this repeatedly on the
        // same file.
        ASSERT_EQ(::setxattr(path.constData(), "user.charset", value.constData(), size_t(value.size()), 0), 0);
    }

    QString m_folder;
    QUrl m_url;
};

} // namespace

TEST_F(MivUtilsEncodingTest, WritesTheCharsetNameAndReadsItBack)
{
    EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(m_url), 0u);
    const quint64 encodings[] = {plat::TextEncoding::UTF8, plat::TextEncoding::WindowsCP1251, plat::TextEncoding::MacOSRoman,
                                 plat::TextEncoding::UTF16LittleEndian, 0x80000632};
    for (const quint64 encoding : encodings) {
        SCOPED_TRACE(encoding);
        ASSERT_TRUE(MivUtils::setTextEncodingAttribute(encoding, m_url));
        EXPECT_EQ(rawAttribute(), plat::TextEncoding::ianaNameOfEncoding(encoding).toLatin1());
        EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(m_url), encoding);
    }
    // The attribute still holds what the loop wrote last, so 0x80000632 has to stay the final
    // entry of the list.
    EXPECT_EQ(rawAttribute(), QByteArray("GB18030"));
}

TEST_F(MivUtilsEncodingTest, ReadsBothFormsOfTheValue)
{
    struct Case
    {
        QByteArray value;
        quint64 encoding;
    };
    // A value is a name, optionally followed by a semicolon and a number. A usable number wins
    // even if it names no encoding: 99999999 fits in 32 bits, so the result is 0 and "UTF-8" is
    // not tried. A number that is too short, too large or not numeric leaves the choice to the
    // name.
    const Case cases[] = {
        {"UTF-8;134217984", plat::TextEncoding::UTF8},
        {"bogus;134217984", plat::TextEncoding::UTF8}, // the number decides
        {"utf-8", plat::TextEncoding::UTF8},
        {"ISO-8859-2", plat::TextEncoding::ISOLatin2},
        {"windows-1252;1", plat::TextEncoding::WindowsCP1252}, // one-character number: the name decides
        {"no-such-charset;1", 0},
        {"no-such-charset", 0},
        {"MACINTOSH;0", plat::TextEncoding::MacOSRoman},
        {"UTF-8;99999999", 0},                  // a number of no known encoding
        {"UTF-8;xx", plat::TextEncoding::UTF8}, // no number: the name decides
        {"U", 0},
        {"", 0},
        {"UTF-8;12345678901234567890", plat::TextEncoding::UTF8}, // no 32-bit number: the name decides
        {"x;99999999999999999999", 0},
        {"ISO-8859-2;" + QByteArray(4000, '7'), plat::TextEncoding::ISOLatin2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        setRaw(c.value);
        EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(m_url), c.encoding);
    }
}

// Values larger than file systems keep: no hang, nothing made up.
TEST(MivUtilsEncodingValueTest, HugeValuesNameNothingOrWhatTheyName)
{
    EXPECT_EQ(MivUtils::textEncodingFromAttributeValue(QString(65536, QLatin1Char('a'))), 0u);
    // 65536 nines do not fit in 32 bits, so the name before the semicolon decides.
    EXPECT_EQ(MivUtils::textEncodingFromAttributeValue(QStringLiteral("UTF-8;") + QString(65536, QLatin1Char('9'))),
              plat::TextEncoding::UTF8);
    EXPECT_EQ(MivUtils::textEncodingFromAttributeValue(QString(65536, QLatin1Char(';'))), 0u);
}

TEST_F(MivUtilsEncodingTest, EncodingsWithoutNameAndMissingFilesAreNotWritten)
{
    EXPECT_FALSE(MivUtils::setTextEncodingAttribute(plat::TextEncoding::NonLossyASCII, m_url));
    EXPECT_FALSE(MivUtils::setTextEncodingAttribute(123456, m_url));
    // Both refused calls must leave the file without the attribute, not with an empty one.
    EXPECT_TRUE(rawAttribute().isNull());
    const QUrl missing(QStringLiteral("file://") + m_folder + QStringLiteral("/missing.txt"));
    EXPECT_FALSE(MivUtils::setTextEncodingAttribute(plat::TextEncoding::UTF8, missing));
    EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(missing), 0u);
    EXPECT_EQ(MivUtils::setExtValue(QStringLiteral("x"), QStringLiteral("user.test"), missing), -1);
    // A URL that is not a local file fails with the same -1 as a missing file.
    EXPECT_EQ(MivUtils::setExtValue(QStringLiteral("x"), QStringLiteral("user.test"), QUrl(QStringLiteral("https://host/a"))), -1);
}

TEST_F(MivUtilsEncodingTest, ExtendedAttributeValuesRoundTripAsUtf8)
{
    EXPECT_TRUE(MivUtils::extValueForAttr(QStringLiteral("user.mivo.note"), m_url).isNull());
    ASSERT_EQ(MivUtils::setExtValue(QStringLiteral("gr\u00fc\u00df \u65e5"), QStringLiteral("user.mivo.note"), m_url), 0);
    EXPECT_EQ(MivUtils::extValueForAttr(QStringLiteral("user.mivo.note"), m_url), QStringLiteral("gr\u00fc\u00df \u65e5"));
    // Storing a null string creates an empty attribute. It reads back as empty but not null,
    // because null is the answer for an absent attribute, as at the start of this test.
    ASSERT_EQ(MivUtils::setExtValue(QString(), QStringLiteral("user.mivo.note"), m_url), 0);
    const QString empty = MivUtils::extValueForAttr(QStringLiteral("user.mivo.note"), m_url);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
}

TEST_F(MivUtilsEncodingTest, FileNamesThatAreNotUtf8)
{
    // The name is put together from bytes because 0xE9 alone is not valid UTF-8. The escape ends
    // at the dot, which is no hex digit.
    const QByteArray rawPath = QFile::encodeName(m_folder) + "/caf\xe9.txt";
    const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QUrl url(QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(m_folder).toPercentEncoding("/")) +
                   QStringLiteral("/caf%E9.txt"));
    ASSERT_TRUE(MivUtils::setTextEncodingAttribute(plat::TextEncoding::ISOLatin1, url));
    char buffer[64];
    const ssize_t size = ::getxattr(rawPath.constData(), "user.charset", buffer, sizeof buffer);
    // A failed read returns -1, and QByteArray would take a negative length as "up to the
    // terminating zero" of an unfilled buffer. Clamping to 0 makes the comparison fail cleanly
    // instead.
    EXPECT_EQ(QByteArray(buffer, int(qMax<ssize_t>(size, 0))), QByteArray("ISO-8859-1"));
    EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(url), plat::TextEncoding::ISOLatin1);
}
