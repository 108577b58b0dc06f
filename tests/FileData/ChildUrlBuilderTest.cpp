#include "FileData/Extensions/ChildUrlBuilder.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivFileUtils.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

std::string text(const QUrl& url)
{
    return url.isValid() ? url.toString(QUrl::FullyEncoded).toStdString() : std::string("<invalid>");
}

// Folders as listings meet them: plain, with a port, user and escaped
// password, a query, an IPv6 host, escapes that are not UTF-8; and ones the
// rebuilding changes (a fragment, a dot segment, a password without a user,
// no folder form).
const char* const kFolders[] = {
    "ftp://127.0.0.1:2121/dir/",
    "ftp://tester:s%40cr%3At@127.0.0.1:2121/",
    "ftp://bob@example.org/pub/my%20files/",
    "ftps://bob:pw@[::1]:990/home/",
    "ftp://J%F6rg:p%26@h/caf%E9/?q=a%26b",
    "ftp://h/a%2Fb/",
    "ftp://h/dir/#frag",
    "ftp://h/a/./b/",
    "ftp://:secret@h/dir/",
    "ftp://h/dir",
    "ftp://h",
};

// Names as a listing decodes them: plain, blanks, escapes of their own,
// delimiters, non-ASCII, the dot names and a slash.
const char* const kNames[] = {
    "entry-000001.dat", "a b.txt", "100%.txt", "what?#.txt", "x;y=z", "@:[]", "caf\u00e9",
    "\u65e5\u672c",     "...",     ".hidden",  ".",          "..",    "a/b",  "",
};

TEST(ChildUrlBuilderTest, GivesTheUrlsTheRebuildingGives)
{
    for (const char* folderText : kFolders) {
        const QUrl folder(QString::fromUtf8(folderText), QUrl::StrictMode);
        const ChildUrlBuilder urls(folder);
        for (const char* nameText : kNames) {
            const QString name = QString::fromUtf8(nameText);
            const QUrl expected = UrlParameters::suburlForURL(folder, name);
            const QUrl made = urls.urlForName(name);
            EXPECT_EQ(text(made), text(expected)) << folderText << " + " << nameText;
            EXPECT_EQ(made, expected) << folderText << " + " << nameText;
            EXPECT_EQ(made.path(), expected.path()) << folderText << " + " << nameText;
            EXPECT_EQ(made.userName(), expected.userName()) << folderText << " + " << nameText;
            EXPECT_EQ(made.password(), expected.password()) << folderText << " + " << nameText;
        }
    }
}

TEST(ChildUrlBuilderTest, EscapedNamesKeepTheServersBytes)
{
    // Bytes no encoding of the item reads stay escaped as the server sent
    // them, joined onto the folder form.
    for (const char* folderText : kFolders) {
        const QUrl folder(QString::fromUtf8(folderText), QUrl::StrictMode);
        QUrl expected = UrlParameters::suburlForURL(folder, QStringLiteral("/"));
        expected.setPath(expected.path(QUrl::FullyEncoded) + QStringLiteral("caf%E9%20%FF"), QUrl::TolerantMode);
        const QUrl made = ChildUrlBuilder(folder).urlForEscapedName(QStringLiteral("caf%E9%20%FF"));
        EXPECT_EQ(text(made), text(expected)) << folderText;
        EXPECT_EQ(made, expected) << folderText;
    }
}

TEST(ChildUrlBuilderTest, ANamesPathIsItsUrlsDecodedPath)
{
    // A listed child's path, read for its extension, is joined without its
    // URL: it must be what reading the URL gives, or null where it cannot
    // be joined so.
    QStringList names;
    for (const char* nameText : kNames)
        names.append(QString::fromUtf8(nameText));
    names << QStringLiteral("a%2Fb") << QStringLiteral("%41%") << QStringLiteral("~back\\slash^`{|}")
          << QStringLiteral(" ") << QStringLiteral("tab\there");
    for (const char* folderText : kFolders) {
        const QUrl folder(QString::fromUtf8(folderText), QUrl::StrictMode);
        const ChildUrlBuilder urls(folder);
        for (const QString& name : std::as_const(names)) {
            const QString joined = urls.pathForName(name);
            if (!joined.isNull())
                EXPECT_EQ(joined, MivFileUtils::resolvePath(urls.urlForName(name))) << folderText << " + " << qPrintable(name);
        }
    }
    // Joined for the names of a plain folder a listing meets most; not for
    // what cannot be one plain segment, nor for text beyond printable ASCII.
    const ChildUrlBuilder plain(QUrl(QStringLiteral("ftp://127.0.0.1:2121/my%20dir/")));
    EXPECT_EQ(plain.pathForName(QStringLiteral("entry-000001.dat")), QStringLiteral("/my dir/entry-000001.dat"));
    EXPECT_EQ(plain.pathForName(QStringLiteral("100%.txt")), QStringLiteral("/my dir/100%.txt"));
    EXPECT_EQ(plain.pathForName(QStringLiteral("what?#.txt")), QStringLiteral("/my dir/what?#.txt"));
    for (const char* notJoined : {"a/b", ".", "..", "", "caf\u00e9", "tab\there"})
        EXPECT_TRUE(plain.pathForName(QString::fromUtf8(notJoined)).isNull()) << notJoined;
    EXPECT_TRUE(ChildUrlBuilder(QUrl(QStringLiteral("ftp://h/dir/#frag"))).pathForName(QStringLiteral("a")).isNull());
}

} // namespace
