/*
 * Tests the sidebar's shared lists against real files: the bookmarks file behind the favourites
 * and the XML file behind the recent documents. The static parsers are first fed raw bytes, while
 * list objects made by create are checked through their snapshots and through the bytes they leave
 * on disk. The fixture clears these files because their paths are shared by the tests. Much of the
 * checking concerns what must survive: lines the parser cannot read, files that cannot be read,
 * and entries before a broken tail.
 */
#include "app/sidebar/MivSharedFileList.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/PathString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder first, since opening a file for writing does not create it. A failed
// assertion here is recorded and leaves this helper, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(plat::PathString::deletingLastPathComponent(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// The bookmarks file of the test's HOME, emptied for each test.
class SharedFileListTest : public ::testing::Test
{
protected:
    void SetUp() override { QFile::remove(MivSharedFileList::bookmarksPath()); }
    void TearDown() override
    {
        // One test puts a folder at this path, which QFile::remove cannot delete, so a folder is
        // removed with its contents first.
        const QString path = MivSharedFileList::bookmarksPath();
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        QFile::remove(path);
        QFile::remove(MivSharedFileList::recentlyUsedPath());
    }

    QStringList urlsOf(const MivSharedFileList& list) const
    {
        // An unreadable list looks empty here; tests that care about the difference ask snapshot
        // directly.
        QStringList urls;
        for (const auto& item : list.snapshot().value_or(QList<MivSharedFileList::Item>()))
            urls.append(item.url.toString());
        return urls;
    }
};

TEST_F(SharedFileListTest, BookmarkLinesAreReadOrSkipped)
{
    struct Case
    {
        QByteArray line;
        const char* url; // null: skipped
        const char* label;
    };
    // The first space ends the URL and the rest is the label. A bad byte in either part drops the
    // whole line. The last row is 8 bytes of scheme and slashes plus the full limit, so it is over
    // the limit by 8.
    const Case cases[] = {
        {"file:///home/ann/Work", "file:///home/ann/Work", ""},
        {"file:///home/ann/My%20Docs Docs of mine", "file:///home/ann/My%20Docs", "Docs of mine"},
        {"file:///home/ann/a\r", "file:///home/ann/a", ""},
        {"sftp://carol@example.org/pub Server", "sftp://carol@example.org/pub", "Server"},
        {"file://localhost/srv", "file://localhost/srv", ""},
        {"", nullptr, nullptr},
        {"   ", nullptr, nullptr},
        {"not a url", nullptr, nullptr},
        {"relative/path", nullptr, nullptr},
        // Another host's file URL could name a local file by mistake.
        {"file://elsewhere/etc/passwd", nullptr, nullptr},
        {"file:///home/ann/\xff\xfe Bad", nullptr, nullptr},
        {"file:///home/ann/x Label \xc3\x28", nullptr, nullptr},
        {QByteArray("file:///a") + QByteArray(1, '\0') + "b", nullptr, nullptr},
        {"file:///" + QByteArray(MivSharedFileList::kMaxLineLength, 'a'), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto marks = MivSharedFileList::parseBookmarks(c.line);
        // Cut to 60 bytes so that the overlong line does not flood a failure message.
        SCOPED_TRACE(c.line.left(60).toStdString());
        if (!c.url) {
            EXPECT_TRUE(marks.isEmpty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1);
        // The encoded form is compared because toString would show %20 as a space.
        EXPECT_EQ(marks.first().url.toEncoded(), QByteArray(c.url));
        EXPECT_EQ(marks.first().label, QString::fromUtf8(c.label));
        // What the writer makes of it reads back the same.
        const auto again = MivSharedFileList::parseBookmarks(MivSharedFileList::bookmarkLine(marks.first().url, marks.first().label));
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(again.first().url, marks.first().url);
        EXPECT_EQ(again.first().label, marks.first().label);
    }
}

TEST_F(SharedFileListTest, ChangesKeepEveryOtherLineByteForByte)
{
    // These bytes are not valid UTF-8, so the parser skips the line; the edits below must still
    // carry it along unchanged.
    const QByteArray bad = "file:///home/ann/\xff\xfe Unreadable";
    const QByteArray original = "# kept\n"
                                "file:///p/one One\n"
                                + bad + "\n"
                                "file:///p/two Same\n"
                                "file:///p/three Same\n";
    writeFile(MivSharedFileList::bookmarksPath(), original);
    const auto list = MivSharedFileList::create(MivSharedFileList::kFavoriteItems);
    ASSERT_TRUE(list);

    plat::Error error;
    // The second URL is the anchor, and the new bookmark goes right after it. Without a label the
    // line is the URL alone.
    ASSERT_TRUE(list->insertURL(fileUrl(QStringLiteral("/p/new")), fileUrl(QStringLiteral("/p/one")), &error));
    EXPECT_EQ(readFile(list->path()), "# kept\nfile:///p/one One\nfile:///p/new\n" + bad
                                          + "\nfile:///p/two Same\nfile:///p/three Same\n");

    // None puts it before the first bookmark; lines before that stay first.
    ASSERT_TRUE(list->insertURL(fileUrl(QStringLiteral("/p/top")), std::nullopt, &error));
    // An anchor that is gone puts it last.
    ASSERT_TRUE(list->insertURL(fileUrl(QStringLiteral("/p/last")), fileUrl(QStringLiteral("/p/gone")), &error));
    // The comment line and the unreadable line are in the file but do not count as bookmarks, so
    // they are absent here.
    EXPECT_EQ(urlsOf(*list), (QStringList{"file:///p/top", "file:///p/one", "file:///p/new", "file:///p/two",
                                          "file:///p/three", "file:///p/last"}));

    // Moves and removals find their bookmark by URL, not by the shared label.
    ASSERT_TRUE(list->moveURL(fileUrl(QStringLiteral("/p/three")), fileUrl(QStringLiteral("/p/one")), &error));
    // Two and three share the label Same, so a match by label could remove the wrong one. The
    // unreadable line stays behind new, where the first insert left it.
    ASSERT_TRUE(list->removeURL(fileUrl(QStringLiteral("/p/two")), &error));
    ASSERT_TRUE(list->moveURL(fileUrl(QStringLiteral("/p/top")), fileUrl(QStringLiteral("/p/last")), &error));
    EXPECT_EQ(readFile(list->path()), "# kept\nfile:///p/one One\nfile:///p/three Same\nfile:///p/new\n" + bad
                                          + "\nfile:///p/last\nfile:///p/top\n");

    // The bookmark was removed above. Removing it again fails with an error, and moving it fails
    // too rather than adding it anew.
    EXPECT_FALSE(list->removeURL(fileUrl(QStringLiteral("/p/two")), &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_FALSE(list->moveURL(fileUrl(QStringLiteral("/p/two")), std::nullopt, &error));
}

TEST_F(SharedFileListTest, AnUnreadableFileGivesNoItemsAndIsNeverWritten)
{
    // A folder where the file should be cannot be read, not even by root.
    const QString path = MivSharedFileList::bookmarksPath();
    QDir().mkpath(path + QStringLiteral("/inside"));
    const auto list = MivSharedFileList::create(MivSharedFileList::kFavoriteItems);
    // No value means the file could not be read, which differs from an empty list. An insert must
    // then refuse, since it could not keep lines it never saw.
    EXPECT_FALSE(list->snapshot().has_value());
    plat::Error error;
    EXPECT_FALSE(list->insertURL(fileUrl(QStringLiteral("/p/new")), std::nullopt, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());

    // A missing file is an empty list, and the first bookmark makes it.
    QDir(path).removeRecursively();
    // The fallback holds one item, so a size of 0 proves that snapshot returned a value.
    EXPECT_EQ(list->snapshot().value_or(QList<MivSharedFileList::Item>{{}}).size(), 0);
    EXPECT_EQ(list->seed(), 0u);
    ASSERT_TRUE(list->insertURL(fileUrl(QStringLiteral("/p/new")), std::nullopt, &error));
    EXPECT_EQ(readFile(path), "file:///p/new\n");
}

TEST_F(SharedFileListTest, TheSeedChangesWithTheFileOnly)
{
    writeFile(MivSharedFileList::bookmarksPath(), "file:///p/one\n");
    const auto list = MivSharedFileList::create(MivSharedFileList::kFavoriteItems);
    quint32 seed = 0;
    // The snapshot hands out the seed of the state it read, and it must equal what seed reports
    // while the file is untouched. 0 is what a missing file gives.
    ASSERT_TRUE(list->snapshot(&seed));
    EXPECT_NE(seed, 0u);
    EXPECT_EQ(list->seed(), seed);
    // Another program writes the file (same size, so only the times and
    // the inode tell).
    const QString temporary = list->path() + QStringLiteral(".new");
    // The new file is written while the old one still exists, so the two cannot share an inode.
    // The old one is then removed because QFile::rename does not overwrite.
    writeFile(temporary, "file:///p/two\n");
    ASSERT_TRUE(QFile::remove(list->path()));
    ASSERT_TRUE(QFile::rename(temporary, list->path()));
    EXPECT_NE(list->seed(), seed);
}

TEST_F(SharedFileListTest, ListsWithoutASourceAreNone)
{
    // Names without a backing file give a null list. Recent documents give a list even before
    // their file exists, but it is read-only: the insert fails and creates nothing.
    EXPECT_FALSE(MivSharedFileList::create(MivSharedFileList::kRecentApplicationItems));
    EXPECT_FALSE(MivSharedFileList::create(QStringLiteral("free_network")));
    const auto recent = MivSharedFileList::create(MivSharedFileList::kRecentDocumentItems);
    ASSERT_TRUE(recent);
    plat::Error error;
    EXPECT_FALSE(recent->insertURL(fileUrl(QStringLiteral("/p")), std::nullopt, &error));
    EXPECT_FALSE(QFile::exists(recent->path()));
}

TEST_F(SharedFileListTest, RecentDocumentsAreTheLatestThatStillExist)
{
    QTemporaryDir dir;
    QByteArray xml = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark=\"x\">\n";
    for (int index = 0; index < 14; ++index) {
        const QString path = dir.filePath(QStringLiteral("doc%1.txt").arg(index, 2, 10, QLatin1Char('0')));
        // doc13 is gone; doc05 has a title of its own.
        if (index != 13)
            writeFile(path, "x");
        // The index sets the day, so doc00 is from the 10th and doc13, the newest, from the 23rd.
        xml += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" modified=\"2026-01-"
               + QByteArray::number(10 + index) + "T10:00:00Z\">";
        if (index == 5)
            xml += "<title>Fifth &amp; so</title>";
        // This nested title belongs to the metadata and must not become the bookmark's title.
        xml += "<info><metadata><title>not this</title></metadata></info></bookmark>\n";
    }
    // Its date is later than all the others, so it would lead the list if it were not skipped.
    xml += "<bookmark modified=\"2027-01-01T00:00:00Z\"/>\n"; // no href: skipped
    xml += "</xbel>\n";
    writeFile(MivSharedFileList::recentlyUsedPath(), xml);

    const auto parsed = MivSharedFileList::parseRecentlyUsed(xml);
    // Parsing keeps file order and does not look at the disk, so doc13 still counts here. The
    // snapshot below is what drops missing files.
    ASSERT_EQ(parsed.size(), 14);
    EXPECT_EQ(parsed.at(5).title, QStringLiteral("Fifth & so"));
    EXPECT_TRUE(parsed.at(4).title.isEmpty());

    const auto list = MivSharedFileList::create(MivSharedFileList::kRecentDocumentItems);
    const auto items = list->snapshot();
    ASSERT_TRUE(items);
    QStringList names;
    for (const auto& item : *items)
        names.append(item.displayName);
    // Newest first and at most ten: doc13 is gone, so doc12 leads and doc02 to doc00 fall off the
    // end. A missing file does not use up a place. An entry without a title shows its file name.
    EXPECT_EQ(names, (QStringList{"doc12.txt", "doc11.txt", "doc10.txt", "doc09.txt", "doc08.txt", "doc07.txt",
                                  "doc06.txt", "Fifth & so", "doc04.txt", "doc03.txt"}));

    // A broken tail keeps what was read before it.
    const QByteArray cut = xml.left(xml.indexOf("doc03")) + "\xff<<<";
    // The cut falls inside the href of doc03, so doc00, doc01 and doc02 are complete.
    EXPECT_EQ(MivSharedFileList::parseRecentlyUsed(cut).size(), 3);
    EXPECT_TRUE(MivSharedFileList::parseRecentlyUsed("not xml at all").isEmpty());
}

} // namespace
