#include "FileData/Extensions/UrlParameters.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

using namespace UrlParameters;

std::string text(const QUrl& url)
{
    return url.isValid() ? url.toString(QUrl::FullyEncoded).toStdString() : std::string("<invalid>");
}

std::string str(const QString& s)
{
    return s.isNull() ? std::string("<null>") : s.toStdString();
}

TEST(UrlParametersTest, BuilderWritesTheExpectedTexts)
{
    struct Case
    {
        QString scheme, user, password, host;
        quint16 port;
        QString path, query;
        std::string expected;
    };
    const Case cases[] = {
        {"ftp", "", "", "example.org", 0, "", "", "ftp://example.org"},
        {"ftp", "bob", "", "example.org", 21, "/pub", "", "ftp://bob@example.org:21/pub"},
        // A password without a user is dropped.
        {"ftp", "", "secret", "example.org", 0, "/pub", "", "ftp://example.org/pub"},
        {"sftp", "bob", "pw", "h", 0, "a b/ü", "", "sftp://bob:pw@h/a%20b/%C3%BC"},
        // Percent signs and characters a URL does not allow are escaped;
        // "?" and "#" in a path stay part of the path.
        {"ftp", "", "", "h", 0, "/100%/[x]{y}|^`\"<>\\", "", "ftp://h/100%25/%5Bx%5D%7By%7D%7C%5E%60%22%3C%3E%5C"},
        {"ftp", "", "", "h", 0, "/what?#.txt", "", "ftp://h/what%3F%23.txt"},
        {"http", "", "", "h", 0, "/dav", "a=1&b=c d?", "http://h/dav?a=1&b=c%20d?"},
        // Steps of the path are resolved; a trailing ".." names the folder.
        {"ftp", "", "", "h", 0, "/a/b/..", "", "ftp://h/a/"},
        {"ftp", "", "", "h", 0, "/a/./b/../c", "", "ftp://h/a/c"},
        {"ftp", "", "", "h", 0, "/a/..", "q=..", "ftp://h/?q=.."},
        {"ftp", "", "", "h", 0, "a/..", "", "ftp://h/"},
        {"ftp", "", "", "h", 0, "/..", "", "ftp://h/"},
        {"ftp", "", "", "h", 0, "/a/b/../../../x/.", "", "ftp://h/x/"},
        {"ftp", "", "", "h", 0, "/a//b/../c..d", "", "ftp://h/a//c..d"},
        {"smb", "DOM;bob", "", "server", 4455, "/share/", "", "smb://DOM;bob@server:4455/share/"},
        // IPv6 hosts, bare or bracketed.
        {"sftp", "bob", "", "::1", 2222, "/x", "", "sftp://bob@[::1]:2222/x"},
        {"sftp", "", "", "[fe80::1]", 0, "/x", "", "sftp://[fe80::1]/x"},
    };
    for (const Case& c : cases) {
        const QUrl url = URLWithScheme(c.scheme, c.user, c.password, c.host, c.port, c.path, c.query);
        EXPECT_EQ(text(url), c.expected) << c.path.toStdString();
    }
}

TEST(UrlParametersTest, BuilderRefusesAnEmptySchemeAndAnUnparsableText)
{
    EXPECT_FALSE(URLWithScheme("", "h", "/x").isValid());
    EXPECT_FALSE(URLWithScheme(QString(), "h", "/x").isValid());
    EXPECT_FALSE(URLWithScheme("ftp", "bad host", "/x").isValid());
}

TEST(UrlParametersTest, UserAndPasswordWithDelimitersRoundTrip)
{
    const QString user = "a:b@c/d?e#f g";
    const QString password = "p@ss:w/o?rd#%é";
    const QUrl url = URLWithScheme("ftp", user, password, "example.org", 2121, "/pub/x", "");
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(text(url), "ftp://a%3Ab%40c%2Fd%3Fe%23f%20g:p%40ss%3Aw%2Fo%3Frd%23%25%C3%A9@example.org:2121/pub/x");
    EXPECT_EQ(url.host(), "example.org");
    EXPECT_EQ(url.port(), 2121);
    EXPECT_EQ(url.path(), "/pub/x");
    EXPECT_EQ(str(safeUnescape(url.userName(QUrl::FullyEncoded))), str(user));
    EXPECT_EQ(str(passwordByReplacingPercentEscapes(url)), str(password));

    // Parsing the text again gives the same parts.
    const QUrl reparsed(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    EXPECT_EQ(str(passwordByReplacingPercentEscapes(reparsed)), str(password));
    EXPECT_EQ(reparsed.host(), "example.org");
}

TEST(UrlParametersTest, PathNotEncodableInTheEncodingFallsBackToUtf8)
{
    // Escaping alone answers null: the caller sees the failure.
    EXPECT_EQ(str(escapePath("/caf\u00e9", kASCIIStringEncoding)), "<null>");
    EXPECT_EQ(str(escapePath("/\u0416", kISOLatin1StringEncoding)), "<null>");
    EXPECT_EQ(str(escapePath("/x", 9999)), "<null>");
    EXPECT_EQ(str(escapePath(QString(), kUTF8StringEncoding)), "<null>");
    EXPECT_EQ(str(escapePath("/caf\u00e9 x", kISOLatin1StringEncoding)), "/caf%E9%20x");
    EXPECT_EQ(str(escapePath("/caf\u00e9", kUTF8StringEncoding)), "/caf%C3%A9");

    // The builder escapes in UTF-8 instead.
    EXPECT_EQ(text(URLWithScheme("ftp", "", "", "h", 0, "/\u0416", "", kISOLatin1StringEncoding)), "ftp://h/%D0%96");
    EXPECT_EQ(text(URLWithScheme("ftp", "", "", "h", 0, "/caf\u00e9", "", kISOLatin1StringEncoding)), "ftp://h/caf%E9");
    // Names that are not UTF-8 (lone surrogates of the path codec) keep their bytes.
    EXPECT_EQ(str(escapePath(QString("/caf") + QChar(0xDCE9), kUTF8StringEncoding)), "/caf%E9");
    EXPECT_EQ(str(escapePath(QString("/x") + QChar(0xD800), kUTF8StringEncoding)), "<null>");
}

TEST(UrlParametersTest, UnescapingAnswersNullOrTheRawTextOnFailure)
{
    EXPECT_EQ(str(unescape(QString())), "<null>");
    EXPECT_EQ(str(unescape("")), "<null>");
    EXPECT_EQ(str(unescape("a%20b%C3%A9")), "a b\u00e9");
    EXPECT_EQ(str(unescape("100%")), "<null>");
    EXPECT_EQ(str(unescape("%zz")), "<null>");
    EXPECT_EQ(str(unescape("caf%E9")), "<null>"); // not UTF-8

    EXPECT_EQ(str(safeUnescape(QString())), "<null>");
    EXPECT_EQ(str(safeUnescape("")), "");
    EXPECT_EQ(str(safeUnescape("100%")), "100%");
    EXPECT_EQ(str(safeUnescape("caf%E9")), "caf%E9");
    EXPECT_EQ(str(safeUnescape("a%2Fb")), "a/b");

    const QUrl latin("ftp://h/caf%E9/x%20y");
    EXPECT_EQ(str(pathByReplacingPercentEscapes(latin)), "/caf%E9/x%20y");
    EXPECT_EQ(str(pathByReplacingPercentEscapes(latin, kISOLatin1StringEncoding)), "/caf\u00e9/x y");
    EXPECT_EQ(str(pathByReplacingPercentEscapes(latin, kUTF8StringEncoding)), "<null>");
    EXPECT_EQ(str(pathByReplacingPercentEscapes(QUrl("ftp://h"), kUTF8StringEncoding)), "<null>");
    // The path is one byte string: in Shift_JIS the second byte of a
    // character may be a plain ASCII letter, outside the escape.
    const QString katakana = QStringLiteral("/\u30A2/\u30BD\u30D5\u30C8");
    const QString escaped = escapePath(katakana, plat::TextEncoding::ShiftJIS);
    EXPECT_EQ(str(escaped), "/%83A/%83%5C%83t%83g");
    EXPECT_EQ(pathByReplacingPercentEscapes(QUrl("ftp://h" + escaped), plat::TextEncoding::ShiftJIS), katakana);
    EXPECT_EQ(pathByReplacingPercentEscapes(QUrl("ftp://h/%83A"), plat::TextEncoding::ShiftJIS), QStringLiteral("/\u30A2"));

    const QUrl withQuery("http://u:p%40w@h/a?x=%C3%A9&y=1");
    EXPECT_EQ(str(queryByReplacingPercentEscapes(withQuery)), "x=\u00e9&y=1");
    EXPECT_EQ(str(passwordByReplacingPercentEscapes(withQuery)), "p@w");
    EXPECT_EQ(str(passwordByReplacingPercentEscapes(QUrl("http://h/a"))), "<null>");
}

// Every printable ASCII character, escaped in UTF-8, reads as it does in
// Latin-1, where both encodings give it the same byte; and each comes back
// from its escape, or as it stands where it has none.
TEST(UrlParametersTest, PrintableAsciiEscapesAndUnescapesAlikeInEveryEncoding)
{
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const QString name = QStringLiteral("a") + QChar(c) + QStringLiteral("b");
        SCOPED_TRACE(name.toStdString());
        const QString escaped = escapePath(name, kUTF8StringEncoding);
        EXPECT_EQ(str(escaped), str(escapePath(name, kISOLatin1StringEncoding)));
        EXPECT_EQ(str(escapePath(QStringLiteral("/dir/") + name, kUTF8StringEncoding)),
                  str(QStringLiteral("/dir/") + escaped));
        EXPECT_EQ(str(unescape(escaped)), str(name));
        if (c != u'%')
            EXPECT_EQ(str(unescape(name)), str(name));
    }
    // Controls are escaped, and come back from their escapes.
    const QString control = QStringLiteral("a") + QChar(0x01) + QStringLiteral("\t\x7F");
    EXPECT_EQ(str(escapePath(control, kUTF8StringEncoding)), "a%01%09%7F");
    EXPECT_EQ(str(unescape(QStringLiteral("a%01%09%7F"))), str(control));
}

TEST(UrlParametersTest, PasswordOperationsKeepTheRestAndDropTheQuery)
{
    const QUrl url("ftp://bob:old%40pw@example.org:2121/pub/caf%E9/a%3Fb?x=1#frag");
    EXPECT_EQ(text(URLByDeletingPassword(url)), "ftp://bob@example.org:2121/pub/caf%E9/a%3Fb");
    EXPECT_EQ(text(URLByDeletingUserAndPassword(url)), "ftp://example.org:2121/pub/caf%E9/a%3Fb");
    EXPECT_EQ(text(URLByAddingPassword(url, "n:w@/")), "ftp://bob:n%3Aw%40%2F@example.org:2121/pub/caf%E9/a%3Fb");
    // The password is unescaped first, so an escaped one is not escaped twice.
    EXPECT_EQ(text(URLByAddingPassword(url, "n%40w")), "ftp://bob:n%40w@example.org:2121/pub/caf%E9/a%3Fb");
    // Without a user a password has no place.
    EXPECT_EQ(text(URLByAddingPassword(QUrl("ftp://h/x"), "pw")), "ftp://h/x");
    EXPECT_EQ(text(URLByDeletingPassword(QUrl("sftp://bob:pw@[::1]:22/x"))), "sftp://bob@[::1]:22/x");
}

TEST(UrlParametersTest, OnlyADotDotSegmentNamesTheParent)
{
    struct Case
    {
        const char* url;
        std::string withoutPassword;
    };
    const Case cases[] = {
        {"ftp://u:p@h/notes..", "ftp://u@h/notes.."},
        {"ftp://u:p@h/a/b..", "ftp://u@h/a/b.."},
        {"ftp://u:p@h/a/...", "ftp://u@h/a/..."},
        {"ftp://u:p@h/a/b/..", "ftp://u@h/a/"},
        {"ftp://u:p@h/..", "ftp://u@h/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(text(URLByDeletingPassword(QUrl(c.url))), c.withoutPassword);
        std::string withPassword = c.withoutPassword;
        withPassword.insert(std::string("ftp://u").size(), ":p");
        EXPECT_EQ(text(URLByAddingPassword(QUrl(c.url), "p")), withPassword);
    }
    EXPECT_EQ(text(URLWithScheme("ftp", "h", "/notes..")), "ftp://h/notes..");
    EXPECT_EQ(text(URLWithScheme("ftp", "h", "/a/notes../..")), "ftp://h/a/");
}

TEST(UrlParametersTest, SubpathsJoinWithOneSlash)
{
    struct Case
    {
        QString path, base;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", "/"},
        {"docs", "", "/docs"},
        {"/docs", "", "/docs"},
        {"", "/pub", "/pub"},
        {"", "/pub/", "/pub/"},
        {"docs", "/pub", "/pub/docs"},
        {"/docs", "/pub", "/pub/docs"},
        {"docs", "/pub/", "/pub/docs"},
        {"/docs", "/pub/", "/pub/docs"},
        {"docs/", "/pub", "/pub/docs/"},
        {"/", "/pub", "/pub/"},
        {"/", "/", "/"},
        {"docs", "pub", "/pub/docs"},
        {"//docs", "/pub", "/pub/docs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(subpathForPath(c.path, c.base)), c.expected) << c.path.toStdString() << " on " << c.base.toStdString();

    EXPECT_EQ(str(subpathForURL(QUrl("ftp://h/pub/a%20b"), "c d")), "/pub/a b/c d");
    EXPECT_EQ(str(subpathForURL(QUrl("ftp://h"), "c")), "/c");
}

TEST(UrlParametersTest, SuburlsKeepServerAndQuery)
{
    const QUrl url("ftp://bob:p%3Aw@example.org:2121/pub/?mode=x%20y");
    EXPECT_EQ(text(suburlForURL(url, "new file")), "ftp://bob:p%3Aw@example.org:2121/pub/new%20file?mode=x%20y");
    EXPECT_EQ(text(suburlForURL(url, "/")), "ftp://bob:p%3Aw@example.org:2121/pub/?mode=x%20y");
    EXPECT_EQ(text(suburlForURL(url, "x", "/other")), "ftp://bob:p%3Aw@example.org:2121/other/x?mode=x%20y");
    EXPECT_EQ(text(suburlForURL(QUrl("http://h/dav"), "..")), "http://h/");
    EXPECT_EQ(text(suburlForURL(QUrl("sftp://[::1]:22/home"), "x")), "sftp://[::1]:22/home/x");
}

TEST(UrlParametersTest, SuburlsKeepTheEscapesOfTheirBase)
{
    // Escapes that are not UTF-8 stay single, escaped delimiters stay
    // escaped: only the new segment is escaped.
    struct Case
    {
        const char* base;
        QString path;
        std::string expected;
    };
    const Case cases[] = {
        {"ftp://h/caf%E9", "x", "ftp://h/caf%E9/x"},
        {"ftp://J%F6rg@h/pub", "x", "ftp://J%F6rg@h/pub/x"},
        {"ftp://u:p%F6@h/pub", "x", "ftp://u:p%F6@h/pub/x"},
        {"ftp://h/pub?%EF", "x", "ftp://h/pub/x?%EF"},
        {"ftp://h/a%2Fb", "x", "ftp://h/a%2Fb/x"},
        {"ftp://h/a%3Fb%23c", "x", "ftp://h/a%3Fb%23c/x"},
        {"http://h/dav?q=a%26b%3Dc%2Bd%3Be", "x", "http://h/dav/x?q=a%26b%3Dc%2Bd%3Be"},
        {"ftp://h/caf%E9/", "new file", "ftp://h/caf%E9/new%20file"},
        {"ftp://h/caf%E9", "a?b#c/%", "ftp://h/caf%E9/a%3Fb%23c/%25"},
        {"ftp://h/caf%E9", "\u00fc", "ftp://h/caf%E9/%C3%BC"},
        {"ftp://h/a%2Fb/c", "..", "ftp://h/a%2Fb/"},
        {"ftp://h", "x", "ftp://h/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(text(suburlForURL(QUrl(c.base, QUrl::StrictMode), c.path)), c.expected);
    }
    // Under another base the path is new, the server parts stay as they are.
    EXPECT_EQ(text(suburlForURL(QUrl("ftp://J%F6rg:p%26@h/caf%E9?q=a%26b"), "x", "/other dir")),
              "ftp://J%F6rg:p%26@h/other%20dir/x?q=a%26b");
}

TEST(UrlParametersTest, LooseComparison)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool contains;
        bool expected;
    };
    const Case cases[] = {
        {"smb://Server/Share", "SMB://server/share", false, true},
        {"smb://server/share/", "smb://server/share", false, true},
        {"ftp://h", "ftp://h/", false, true},
        {"smb://server/share", "afp://server/share", false, false},
        {"smb://server/share", "smb://other/share", false, false},
        {"smb://server:445/share", "smb://server/share", false, false},
        {"smb://server/share", "smb://server:445/share", false, false},
        {"smb://server:445/share", "smb://server:445/share", false, true},
        {"smb://server/share/sub", "smb://server/share", false, false},
        {"smb://server/share/sub", "smb://server/Share", true, true},
        {"smb://server/share/sub", "smb://server/share/", true, true},
        {"smb://server/x/share/sub", "smb://server/share", true, true},
        {"smb://server/shared", "smb://server/share", true, false},
        {"smb://server/share", "smb://server/share/sub", true, false},
        {"smb://server/a%20b/c", "smb://server/A%20B", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSemiEqualToURL(QUrl(c.a), QUrl(c.b), c.contains), c.expected) << c.a << " vs " << c.b;
    EXPECT_FALSE(isSemiEqualToURL(QUrl("smb://server/share"), QUrl(), true));
    // No URL, or one that could not be made, equals nothing, on either side:
    // the comparison stays symmetric.
    const QUrl invalid(QStringLiteral("//") + QChar(0) + QStringLiteral("//"));
    ASSERT_FALSE(invalid.isValid());
    for (const QUrl& other : {QUrl("/"), QUrl(""), invalid, QUrl("smb://server/share")}) {
        SCOPED_TRACE(other.toString().toStdString());
        for (const bool contains : {false, true}) {
            EXPECT_FALSE(isSemiEqualToURL(QUrl(), other, contains));
            EXPECT_FALSE(isSemiEqualToURL(other, QUrl(), contains));
            EXPECT_FALSE(isSemiEqualToURL(invalid, other, contains));
            EXPECT_FALSE(isSemiEqualToURL(other, invalid, contains));
        }
    }
}

// Hex digits of an escape are case-insensitive: servers and people write
// "%2f" as often as "%2F", and both must read back the same.
TEST(UrlParametersTest, LowerCaseEscapesUnescapeLikeUpperCase)
{
    struct Case
    {
        const char* lower;
        const char* upper;
        const char* plain;
    };
    const Case cases[] = {
        {"a%2fb", "a%2Fb", "a/b"},
        {"caf%c3%a9", "caf%C3%A9", "caf\u00e9"},
        {"%e2%9c%93%20ok", "%E2%9C%93%20ok", "\u2713 ok"},
        {"x%3a%40%3f%2b", "x%3A%40%3F%2B", "x:@?+"},
        {"mixed%c3%A9", "mixed%C3%a9", "mixed\u00e9"},
        {"%ff", "%FF", nullptr}, // not UTF-8 in either case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower);
        const QString lower = QString::fromLatin1(c.lower);
        const QString upper = QString::fromLatin1(c.upper);
        const std::string plain = c.plain ? std::string(c.plain) : std::string("<null>");
        EXPECT_EQ(str(unescape(lower)), plain);
        EXPECT_EQ(str(unescape(upper)), plain);
        EXPECT_EQ(str(safeUnescape(lower)), c.plain ? plain : std::string(c.lower));
        const QUrl url(QStringLiteral("ftp://h/") + lower);
        EXPECT_EQ(str(pathByReplacingPercentEscapes(url, kUTF8StringEncoding)), c.plain ? "/" + plain : std::string("<null>"));
    }
    EXPECT_EQ(str(pathByReplacingPercentEscapes(QUrl("ftp://h/caf%e9"), kISOLatin1StringEncoding)), "/caf\u00e9");
    EXPECT_EQ(str(queryByReplacingPercentEscapes(QUrl("http://h/a?q=a%2fb%c3%a9"))), "q=a/b\u00e9");
}

// A trailing "/" does not make another folder, nor do several of them.
TEST(UrlParametersTest, SeveralTrailingSlashesCompareLikeOne)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool contains;
        bool expected;
    };
    const Case cases[] = {
        {"smb://server/share///", "smb://server/share", false, true},
        {"smb://server/share//", "smb://server/share/", false, true},
        {"smb://server/Share////", "SMB://server/share//", false, true},
        {"ftp://h///", "ftp://h", false, true},
        {"ftp://h//", "ftp://h/", false, true},
        {"smb://server/share///", "smb://server/shared", false, false},
        {"smb://server/share/sub//", "smb://server/share///", true, true},
        {"smb://server/share//", "smb://server/share/sub", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSemiEqualToURL(QUrl(c.a), QUrl(c.b), c.contains), c.expected) << c.a << " vs " << c.b;
        if (!c.contains) {
            EXPECT_EQ(isSemiEqualToURL(QUrl(c.b), QUrl(c.a), false), c.expected) << c.b << " vs " << c.a;
        }
    }
}

} // namespace
