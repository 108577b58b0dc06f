#include "app/dropbox/DropboxTestSupport.h"
#include "app/tools/FsopRun.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using mivtest::DropboxTest;

// GoogleTest builds a new fixture object for each test, so each gets its own folder and starts
// with no linked account.
class MivoFsopDropboxTest : public DropboxTest
{
protected:
    // The base's setup runs first. A failed assertion here is fatal, so the test body is skipped
    // when the temporary folder could not be made.
    void SetUp() override
    {
        DropboxTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
    }

    // The driver on the fake, with a keyring of its own.
    mivtest::FsopRun dropbox(const QStringList& arguments)
    {
        // The same data folder goes to each call, so a link made by one run is seen by the next.
        // The base address sends the requests to the fake.
        return mivtest::fsop(m_folder.path() + QStringLiteral("/data"),
                             QStringList{QStringLiteral("dropbox")} + arguments
                                 + QStringList{QStringLiteral("--dropbox-base"), fake()->base().toString()});
    }
    QString file(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_folder{mivtest::TestEnvironment::root() + QStringLiteral("/fsop-dropbox-XXXXXX")};
};

TEST_F(MivoFsopDropboxTest, LinksWithPkceThenCopiesBothWaysAndReplaces)
{
    const mivtest::FsopRun unlinked = dropbox({QStringLiteral("account")});
    EXPECT_EQ(unlinked.status, 1);
    EXPECT_TRUE(unlinked.output.contains("no Dropbox account is linked")) << unlinked.output.constData();

    const mivtest::FsopRun linked = dropbox({QStringLiteral("link")});
    ASSERT_EQ(linked.status, 0) << linked.output.constData();
    // Exactly one token request so far: the failed account command above made none, and linking
    // needs just one.
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/oauth2/token")), 1);
    const mivtest::FsopRun account = dropbox({QStringLiteral("account")});
    ASSERT_EQ(account.status, 0) << account.output.constData();
    EXPECT_TRUE(account.output.contains("name: Mivo Tester")) << account.output.constData();
    // The tokens live in the keyring, never on the terminal.
    EXPECT_FALSE(linked.output.contains("token"));

    // 300 * 1024 is 307200 bytes, the size the listing further down must show. The bytes start 7,
    // 38, 69 and wrap at 256.
    QByteArray content(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 + 7);
    QFile source(file(QStringLiteral("up.bin")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(content);
    source.close();
    ASSERT_EQ(dropbox({QStringLiteral("put"), source.fileName(), QStringLiteral("/a/up.bin")}).status, 0);
    // Again over the file: replaced, not refused; with --add refused.
    content[0] = 'X';
    // Opening with WriteOnly alone truncates the file, so the new content replaces the old. Its
    // length is unchanged and only the first byte differs, 'X' instead of 7.
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(content);
    source.close();
    const mivtest::FsopRun replaced = dropbox({QStringLiteral("put"), source.fileName(), QStringLiteral("/a/up.bin")});
    ASSERT_EQ(replaced.status, 0) << replaced.output.constData();
    EXPECT_EQ(dropbox({QStringLiteral("put"), source.fileName(), QStringLiteral("/a/up.bin"), QStringLiteral("--add")})
                  .status,
              1);

    const mivtest::FsopRun got =
        dropbox({QStringLiteral("get"), QStringLiteral("/a/up.bin"), file(QStringLiteral("down.bin"))});
    ASSERT_EQ(got.status, 0) << got.output.constData();
    QFile down(file(QStringLiteral("down.bin")));
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    // Both uploads had the same size, so only comparing the bytes shows that the second one took
    // effect.
    EXPECT_TRUE(down.readAll() == content);

    // A failed download leaves the file that was there.
    const mivtest::FsopRun missing =
        dropbox({QStringLiteral("get"), QStringLiteral("/a/none"), file(QStringLiteral("down.bin"))});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.output.contains("/a/none")) << missing.output.constData();
    EXPECT_EQ(QFile(file(QStringLiteral("down.bin"))).size(), content.size());

    const mivtest::FsopRun listed = dropbox({QStringLiteral("ls"), QStringLiteral("/a")});
    ASSERT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.output.startsWith("file 307200 - - ")) << listed.output.constData();
    const mivtest::FsopRun link = dropbox({QStringLiteral("share-link"), QStringLiteral("/a/up.bin")});
    ASSERT_EQ(link.status, 0) << link.output.constData();
    EXPECT_TRUE(link.output.startsWith("https://")) << link.output.constData();
    const mivtest::FsopRun revisions = dropbox({QStringLiteral("revs"), QStringLiteral("/a/up.bin")});
    // One line per revision: the two accepted uploads give two, and the one refused with --add
    // must not give a third.
    EXPECT_EQ(revisions.output.count('\n'), 2) << revisions.output.constData();

    ASSERT_EQ(dropbox({QStringLiteral("unlink")}).status, 0);
    // With the account unlinked, even a listing of the top folder has to fail.
    EXPECT_EQ(dropbox({QStringLiteral("ls"), QStringLiteral("/")}).status, 1);
}

// The account's items through the tool's common commands: a listing of
// the top folder, every page of it, and the copier both ways.
TEST_F(MivoFsopDropboxTest, ListsTheTopFolderAndCopiesItemsBothWays)
{
    ASSERT_EQ(dropbox({QStringLiteral("link")}).status, 0);
    // The arguments are taken by value because the base address is appended to them. Unlike the
    // fixture's helper, this puts no dropbox subcommand in front.
    const auto tool = [this](QStringList arguments) {
        return mivtest::fsop(m_folder.path() + QStringLiteral("/data"),
                             arguments << QStringLiteral("--dropbox-base") << fake()->base().toString());
    };
    // Four files at three to a page make two pages, 3 and 1, so the listing needs one first
    // request and one to continue. A tool that stopped after the first page would print three
    // lines.
    fake()->configure({{QStringLiteral("page_size"), 3}});
    for (const char* name : {"d.txt", "a.txt", "c.txt", "b.txt"})
        fake()->putFile(QStringLiteral("/") + QLatin1String(name), QByteArray("1234"));
    const mivtest::FsopRun listed = tool({QStringLiteral("ls"), QStringLiteral("dropbox://")});
    ASSERT_EQ(listed.status, 0) << listed.output.constData();
    EXPECT_EQ(listed.output.count('\n'), 4) << listed.output.constData();
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder")), 1);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder/continue")), 1);

    // The empty file is the edge case; the other size is 204803 bytes, which is no round multiple
    // of a block.
    for (const qsizetype size : {qsizetype(0), qsizetype(200 * 1024 + 3)}) {
        SCOPED_TRACE(size);
        QByteArray content(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char(i * 13 + 5);
        QFile source(file(QStringLiteral("up.bin")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write(content);
        source.close();
        // The trailing slash names a folder to copy into, so the file becomes Docs/up.bin, the
        // name the download below asks for. The second pass uploads over the empty file left by
        // the first.
        const mivtest::FsopRun up =
            tool({QStringLiteral("copy"), source.fileName(), QStringLiteral("dropbox://Docs/")});
        ASSERT_EQ(up.status, 0) << up.output.constData();
        // Without this, the second pass would find the first one's download in its way.
        QFile::remove(file(QStringLiteral("down.bin")));
        const mivtest::FsopRun down =
            tool({QStringLiteral("copy"), QStringLiteral("dropbox://Docs/up.bin"), file(QStringLiteral("down.bin"))});
        ASSERT_EQ(down.status, 0) << down.output.constData();
        QFile back(file(QStringLiteral("down.bin")));
        // For the empty size this check matters most: reading a file that failed to open also
        // gives no bytes and would compare equal.
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_TRUE(back.readAll() == content);
    }
    const mivtest::FsopRun docs = tool({QStringLiteral("ls"), QStringLiteral("dropbox://Docs")});
    EXPECT_TRUE(docs.output.contains("up.bin")) << docs.output.constData();
    const mivtest::FsopRun missing =
        tool({QStringLiteral("copy"), QStringLiteral("dropbox://none.bin"), file(QStringLiteral("x"))});
    EXPECT_EQ(missing.status, 1);
    // A copy whose source does not exist must not leave an empty or partial target behind.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("x"))));
}

} // namespace
