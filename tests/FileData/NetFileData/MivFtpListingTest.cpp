/*
 * Checks FTP folder listing end to end: a test starts a pyftpdlib or vsftpd server, connects a
 * root item to it, lists the folder and compares the children, the commands sent, the log and the
 * errors shown. What the server lists is either a real tree on disk or canned LIST and MLSD
 * replies set in its options. The fixture keeps what must outlive a helper call: the temporary
 * folder, the canned server, the owner of the connected root and the presented errors. Helpers
 * report a failure without ending the test, so their result has to be checked before it is used.
 */
#include "FileData/Extensions/UrlParameters.h"
#include "FileData/Formatters/MivDateFormatter.h"
#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "support/FakePropertiesProvider.h"
#include "support/FtpRecorder.h"
#include "support/FtpTestServer.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

using mivtest::FtpTestServer;
using Recorder = mivtest::FtpRecorder;

// Opened without the Text flag, so the bytes and CR LF line ends reach the server as stored. A
// file that cannot be opened is a non-fatal failure naming it, and the caller goes on with an
// empty array.
QByteArray listingFile(const char* name)
{
    QFile file(mivtest::testSourcePath(QStringLiteral("FileData/NetFileData/ftp-listings/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Whole seconds in UTC, because utimes gets it with zero microseconds and listed dates are
// compared with it exactly. The time of day is not midnight, so a date read to the second differs
// from one read to the day.
const QDateTime kReadmeDate(QDate(2020, 3, 4), QTime(5, 6, 7), QTimeZone::utc());

// The folder both servers show: folders, files, a hidden file, a name with
// blanks, a link to a folder and one to a file.
void makeFixture(const QString& root)
{
    // An ASSERT returns from the function it stands in, here makeFixture alone. A test that must
    // stop along with it wraps the call in ASSERT_NO_FATAL_FAILURE.
    QDir dir(root);
    ASSERT_TRUE(dir.mkpath(QStringLiteral("docs/inner")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("my folder")));
    // The QFile is closed at the end of each call, so the bytes have been written before the dates
    // are set further down.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("readme.txt"), "hello\n");
    write(QStringLiteral(".hidden"), "x\n");
    write(QStringLiteral("name with  blanks.bin"), QByteArray(12345, 'b'));
    // Relative targets are resolved from the link's own folder, so the root may lie anywhere. The
    // size of a link is the length of its target text: "readme.txt" has 10 characters, which is
    // the 10 expected for linkfile.
    ASSERT_EQ(::symlink("docs", QFile::encodeName(dir.filePath(QStringLiteral("linkdir"))).constData()), 0);
    ASSERT_EQ(::symlink("readme.txt", QFile::encodeName(dir.filePath(QStringLiteral("linkfile"))).constData()), 0);
    // Access time first, then modification time. This has to follow the writes, which set the
    // modification time to the present.
    const timeval times[2] = {{kReadmeDate.toSecsSinceEpoch(), 0}, {kReadmeDate.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(dir.filePath(QStringLiteral("readme.txt"))).constData(), times), 0);
}

// "kind name [size]": kinds d, -, ld, l-; sizes of files only.
QStringList describe(const QList<MivFileDataPtr>& children)
{
    QStringList lines;
    for (const MivFileDataPtr& child : children) {
        QString kind = child->folder() ? QStringLiteral("d") : QStringLiteral("-");
        if (child->link())
            kind.prepend(QLatin1Char('l'));
        lines << (child->folder() ? QStringLiteral("%1 %2").arg(kind, child->name())
                                  : QStringLiteral("%1 %2 %3").arg(kind, child->name()).arg(child->size()));
    }
    // Sorted, so a comparison does not depend on the server's order. The expected lines are sorted
    // the same way, by character code, which puts "-" before "d" and "d" before "l".
    lines.sort();
    return lines;
}

// Gives the first child with exactly this name, or null. Null is also an answer the tests ask for,
// to show that an entry made no child.
MivFileDataPtr childNamed(const QList<MivFileDataPtr>& children, const QString& name)
{
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const MivFileDataPtr& child) { return child->name() == name; });
    return found == children.end() ? nullptr : *found;
}

// Collects the errors presented to the user, so a test can tell an error that was shown from one
// handed back through an out-parameter.
class MivFtpListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. The lock lets it be called from a thread other than the test's.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard guard(m_mutex);
            m_shown << error;
        });
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        // The limit is static and would outlive the test that lowered it. Put back here, it is
        // restored even when an ASSERT ended that test early. The cast makes the product,
        // 268435456, come out in qsizetype.
        MivRemoteFileData::setListingByteLimit(qsizetype(256) * 1024 * 1024);
    }

    // Serves the fixture's own folder. A test that starts one server after another on fresh trees
    // calls FtpTestServer itself with a folder for each.
    std::unique_ptr<FtpTestServer> startPyftpdlib(const FtpTestServer::Options& options = {})
    {
        QString why;
        auto server = FtpTestServer::startPyftpdlib(m_folder.path(), options, &why);
        EXPECT_NE(server, nullptr) << why.toStdString();
        return server;
    }

    // A connected root on the server; null after a failure.
    std::shared_ptr<MivFtpFileData> connectedRoot(const FtpTestServer& server, bool anonymous = false,
                                                  const QString& path = QStringLiteral("/"))
    {
        // The tests log in to vsftpd as anonymous and to pyftpdlib as tester with a password.
        const QUrl url = anonymous ? server.url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString(), path)
                                   : server.url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"), path);
        // Two items are made from one URL: item is the one that gets listed, m_owner the one that
        // its children have as parent. The fixture keeps m_owner until the next call replaces it,
        // so a test that compares parents must do so with the root it got last.
        auto item = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        m_owner = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        EXPECT_TRUE(item->openRootForOwner(m_owner));
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        // The result depends on the state of the item. The return code of connect, checked above,
        // only records a failure.
        return item->active() ? item : nullptr;
    }

    // The children a pyftpdlib started with these options gives, read in
    // the encoding given or the item's own; after any failure an empty list
    // (reported).
    QList<MivFileDataPtr> listedFrom(const FtpTestServer::Options& options, bool hidden,
                                     std::optional<quint64> encoding = std::nullopt)
    {
        // Kept in the fixture, so the server object is still there when the children are examined
        // after this call, although the root made here goes away on return.
        m_cannedServer = startPyftpdlib(options);
        const auto root = m_cannedServer ? connectedRoot(*m_cannedServer) : nullptr;
        QList<MivFileDataPtr> children;
        if (!root)
            return children;
        // Has to come before the listing, since the children's names are read from the server's
        // bytes while they are made.
        if (encoding)
            root->setEncoding(*encoding);
        EXPECT_TRUE(
            root->listElementsToArray(children, MivListFilesParams(std::nullopt, hidden), MivFileCallback(), nullptr));
        return children;
    }

    // Shortcut for a canned LIST reply, with the other server options left at their defaults.
    QList<MivFileDataPtr> listedFrom(const QByteArray& listing, bool hidden,
                                     std::optional<quint64> encoding = std::nullopt)
    {
        FtpTestServer::Options options;
        options.listing = listing;
        return listedFrom(options, hidden, encoding);
    }

    // Returns a copy made under the lock, so the caller can look through it without holding up the
    // handler.
    QList<plat::Error> shown()
    {
        std::lock_guard guard(m_mutex);
        return m_shown;
    }

    // Declared before m_cannedServer and therefore destroyed after it: the folder is removed once
    // the server object is gone.
    QTemporaryDir m_folder;
    std::unique_ptr<FtpTestServer> m_cannedServer;
    MivFileDataPtr m_owner;
    std::mutex m_mutex;
    QList<plat::Error> m_shown;
};

// The same tree must give the same children on both servers. What may differ hangs on
// which.vsftpd: the login and the precision of the dates.
TEST_F(MivFtpListingTest, ListsTheFolderOnBothServers)
{
    struct Server
    {
        const char* name;
        bool vsftpd;
    };
    for (const Server& which : {Server{"pyftpdlib", false}, Server{"vsftpd", true}}) {
        SCOPED_TRACE(which.name);
        // A folder for each server, because makeFixture cannot run twice in one place: symlink
        // fails where the link already exists.
        QTemporaryDir folder;
        QString why;
        const auto server = which.vsftpd ? FtpTestServer::startVsftpd(folder.path(), &why)
                                         : FtpTestServer::startPyftpdlib(folder.path(), {}, &why);
        ASSERT_NE(server, nullptr) << why.toStdString();
        makeFixture(server->root());
        const auto root = connectedRoot(*server, which.vsftpd);
        ASSERT_NE(root, nullptr);

        // linkdir counts as a folder although its line in the listing says link, so it passes the
        // filter that drops files.
        const QStringList folders{QStringLiteral("d docs"), QStringLiteral("d my folder"), QStringLiteral("ld linkdir")};
        const QStringList files{QStringLiteral("- name with  blanks.bin 12345"), QStringLiteral("- readme.txt 6"),
                                // A link to a file keeps the size the listing gave the link.
                                QStringLiteral("l- linkfile 10")};
        struct Case
        {
            bool hidden;
            bool includeFiles;
            QStringList expected;
        };
        // Three filters over one tree. Asking for hidden entries adds .hidden with its 2 bytes.
        // Leaving files out removes readme.txt, the file with blanks and linkfile, while linkdir
        // stays.
        const Case cases[] = {
            {false, true, folders + files},
            {true, true, folders + files + QStringList{QStringLiteral("- .hidden 2")}},
            {false, false, folders},
        };
        for (const Case& c : cases) {
            Recorder recorder;
            MivListFilesParams params(std::nullopt, c.hidden);
            params.setIncludeFiles(c.includeFiles);
            QList<MivFileDataPtr> children;
            // Atomic because the callback may run on the threads that build the children.
            std::atomic<int> calls{0};
            plat::Error error;
            ASSERT_TRUE(root->listElementsToArray(children, params, [&](const MivFileDataPtr&) { ++calls; }, &error))
                << error.description().toStdString();
            QStringList expected = c.expected;
            expected.sort();
            EXPECT_EQ(describe(children), expected) << "hidden " << c.hidden << " files " << c.includeFiles;
            // Entries that the filter leaves out must not reach the callback either, so the calls
            // are as many as the children.
            EXPECT_EQ(calls.load(), children.size());
            // The match is on the whole command, so "LIST -a" does not pass for "LIST" or the
            // other way round.
            EXPECT_TRUE(recorder.commands().contains(c.hidden ? QStringLiteral("LIST -a") : QStringLiteral("LIST")));
            // Children are made while MLSD is asked, but the server hears
            // nothing about them before it: a link's probe of its target
            // comes after.
            const QStringList commands = recorder.commands();
            const qsizetype mlsd = commands.indexOf(QStringLiteral("MLSD"));
            // Listing the root names no folder in its own commands, so one that contains "docs" is
            // the probe of linkdir's target.
            const auto probe = std::find_if(commands.begin(), commands.end(), [](const QString& command) {
                return command.contains(QStringLiteral("docs"));
            });
            ASSERT_GE(mlsd, 0) << commands.join(QLatin1Char('|')).toStdString();
            ASSERT_NE(probe, commands.end()) << commands.join(QLatin1Char('|')).toStdString();
            EXPECT_LT(mlsd, probe - commands.begin()) << commands.join(QLatin1Char('|')).toStdString();
            // vsftpd's "." and ".." are skipped without a warning.
            EXPECT_TRUE(recorder.log().filter(QStringLiteral("FTP LIST entry dropped")).isEmpty());
        }

        MivListFilesParams params(std::nullopt, false);
        QList<MivFileDataPtr> children;
        ASSERT_TRUE(root->listElementsToArray(children, params, MivFileCallback(), nullptr));
        // MLSD dates where the server has them, LIST dates (to the day) where not.
        const MivFileDataPtr readme = childNamed(children, QStringLiteral("readme.txt"));
        ASSERT_NE(readme, nullptr);
        // For vsftpd 5 h 6 min 7 s, or 18367 seconds, are taken off, which leaves midnight UTC of
        // 2020-03-04. LIST shows an old file with its day and year but no time.
        EXPECT_EQ(readme->modificationDate(), which.vsftpd ? kReadmeDate.addSecs(-(5 * 3600 + 6 * 60 + 7)) : kReadmeDate);
        // The fixture sets no mode, so the value comes from the umask of the process that made the
        // file: 0666 with a umask of 022 gives 0644.
        EXPECT_EQ(readme->posix(), std::optional<qint64>(0644));
        EXPECT_EQ(readme->physicalSize(), 6);
        EXPECT_FALSE(readme->owner().isEmpty());
        EXPECT_FALSE(readme->group().isEmpty());
        // The summary shows the listed date, which the item keeps itself.
        EXPECT_TRUE(readme->shortInfo().contains(MivDateFormatter().stringFromDate(readme->modificationDate())))
            << readme->shortInfo().toStdString();
        // One batch of children shares one copy of its owner's and group's
        // texts, not one each.
        const MivFileDataPtr blanks = childNamed(children, QStringLiteral("name with  blanks.bin"));
        ASSERT_NE(blanks, nullptr);
        // Compares the buffers, not the texts: equal addresses mean that the QStrings refer to one
        // implicitly shared copy, which equal texts would not prove.
        EXPECT_EQ(blanks->owner().constData(), readme->owner().constData());
        EXPECT_EQ(blanks->group().constData(), readme->group().constData());
        const MivFileDataPtr linkdir = childNamed(children, QStringLiteral("linkdir"));
        ASSERT_NE(linkdir, nullptr);
        // The link's text is "docs". The item gives the target resolved against the listed folder,
        // which is "/".
        EXPECT_EQ(linkdir->linkPath(), QStringLiteral("/docs"));
        // A link to a folder gets a fixed marker as its size, not the length of its target text as
        // linkfile does.
        EXPECT_EQ(linkdir->size(), MivFileData::kSizeLinkToFolder);
        // A listed folder can be listed in turn, over the same connection.
        const auto docs = std::dynamic_pointer_cast<MivFtpFileData>(childNamed(children, QStringLiteral("docs")));
        ASSERT_NE(docs, nullptr);
        // The same connection object, not merely one to the same server, so listing docs needs no
        // login of its own.
        EXPECT_EQ(docs->con(), root->con());
        EXPECT_EQ(docs->parent(), m_owner) << "children of a root belong to its owner";
        QList<MivFileDataPtr> inner;
        ASSERT_TRUE(docs->listElementsToArray(inner, params, MivFileCallback(), nullptr));
        EXPECT_EQ(describe(inner), QStringList{QStringLiteral("d inner")});

        // URLs only: folders by their listed kind, files when asked.
        QStringList folderPaths;
        // linkdir is not among the folders here, because its listed kind is link. The children
        // made above did count it as a folder.
        for (const QUrl& url : root->listURLElements(false, false, nullptr))
            folderPaths << url.path(QUrl::FullyEncoded);
        folderPaths.sort();
        EXPECT_EQ(folderPaths, (QStringList{QStringLiteral("/docs"), QStringLiteral("/my%20folder")}));
        // With hidden entries and files these are docs, my folder, linkdir, readme.txt, .hidden,
        // the file with blanks and linkfile.
        EXPECT_EQ(root->listURLElements(true, true, nullptr).size(), 7);
        EXPECT_TRUE(shown().isEmpty());
    }
}

// An address opened directly (from the command line or Go To) has the
// network root as owner, which stands for no folder of the server: going up
// from what it lists comes back to it, not to the network root.
TEST_F(MivFtpListingTest, EntriesOfAFolderOpenedByItsAddressGoUpToIt)
{
    const auto server = startPyftpdlib();
    ASSERT_NE(server, nullptr);
    ASSERT_NO_FATAL_FAILURE(makeFixture(server->root()));
    const QUrl url = server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                                 QStringLiteral("/docs/"));
    const auto docs = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
    // Opened without connectedRoot, which would give the item an owner for the same folder, and
    // the case tested here would not arise.
    ASSERT_TRUE(docs->openRemoteFile(false));
    QList<MivFileDataPtr> children;
    ASSERT_TRUE(
        docs->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr));
    const MivFileDataPtr inner = childNamed(children, QStringLiteral("inner"));
    ASSERT_NE(inner, nullptr);
    const MivFileDataPtr up = inner->parent();
    // Compares identity: the parent is the very item that was listed, not an equal one made anew.
    EXPECT_EQ(up.get(), docs.get()) << (up ? up->pathKey() : QStringLiteral("no parent")).toStdString();
    docs->close();
}

// The lines a broken first attempt delivered are read as they came: the
// retry's listing stands alone, each child once.
TEST_F(MivFtpListingTest, RetriesOnceWhenTheDataConnectionBreaks)
{
    // The two rounds differ in what the retry has to throw away: nothing, or what was already read
    // from half of the lines.
    for (const bool halfSent : {false, true}) {
        SCOPED_TRACE(halfSent ? "half the lines sent first" : "nothing sent first");
        FtpTestServer::Options options;
        options.failFirstList = !halfSent;
        options.breakFirstList = halfSent;
        // Each round gets its own tree, as the fixture's links cannot be made twice in one folder.
        const QString where = m_folder.path() + (halfSent ? QStringLiteral("/half") : QStringLiteral("/none"));
        ASSERT_TRUE(QDir().mkpath(where));
        QString why;
        const auto server = FtpTestServer::startPyftpdlib(where, options, &why);
        ASSERT_NE(server, nullptr) << why.toStdString();
        makeFixture(server->root());
        // Enough lines that the first half fills runs for the builders.
        constexpr int kMany = 300;
        for (int i = 0; i < kMany; ++i) {
            QFile file(server->root() + QStringLiteral("/many-%1").arg(i, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const auto root = connectedRoot(*server);
        ASSERT_NE(root, nullptr);
        Recorder recorder;
        QList<MivFileDataPtr> children;
        plat::Error error;
        ASSERT_TRUE(
            root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error))
            << error.description().toStdString();
        QStringList names;
        for (const MivFileDataPtr& child : children) {
            // The many- files are checked by number alone. The list of names then stays short
            // enough to read and would still show a doubled fixture entry.
            if (!child->name().startsWith(QLatin1String("many-")))
                names << child->name();
        }
        names.sort();
        EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(),
                  "docs|linkdir|linkfile|my folder|name with  blanks.bin|readme.txt");
        // Six entries of the fixture, as .hidden is left out, and 300 more make 306. Children kept
        // from a broken first half would push the count above that.
        EXPECT_EQ(children.size(), 6 + kMany);
        // One failed attempt and one retry. Together with the count of children this shows that
        // the second reply alone made the listing.
        EXPECT_EQ(recorder.commands().count(QStringLiteral("LIST")), 2);
        root->close();
    }
}

// vsftpd answers MLSD with 500: a refusal for good is not asked again on a
// fresh connection, which would log in once more for every listing.
TEST_F(MivFtpListingTest, AServerWithoutMlsdIsAskedOnceOnTheSameConnection)
{
    QString why;
    const auto server = FtpTestServer::startVsftpd(m_folder.path(), &why);
    ASSERT_NE(server, nullptr) << why.toStdString();
    makeFixture(server->root());
    const auto root = connectedRoot(*server, true);
    ASSERT_NE(root, nullptr);
    // Taken after connecting, so the login made by connectedRoot is already counted and a higher
    // number after the listing means a further one.
    const int logins = server->countInLog(QStringLiteral("USER"));
    Recorder recorder;
    QList<MivFileDataPtr> children;
    plat::Error error;
    ASSERT_TRUE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error))
        << error.description().toStdString();
    EXPECT_EQ(children.size(), 6);
    // Sent once and refused. Asking again on the same connection would raise this count, asking on
    // a new one the count of logins below.
    EXPECT_EQ(recorder.commands().count(QStringLiteral("MLSD")), 1);
    EXPECT_EQ(server->countInLog(QStringLiteral("USER")), logins);
}

// Unusable lines must not fail the listing: it succeeds with the entries that can be read, and the
// refused lines are found in the log.
TEST_F(MivFtpListingTest, HostileListingGivesItsSaneEntriesAndLogsTheRest)
{
    FtpTestServer::Options options;
    options.listing = listingFile("hostile.txt");
    const auto server = startPyftpdlib(options);
    ASSERT_NE(server, nullptr);
    const auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    // With 4 names are read as UTF-8, with a fallback for bytes that are not valid in it. The
    // first name expected below depends on both.
    root->setEncoding(4);
    Recorder recorder;
    QList<MivFileDataPtr> children;
    plat::Error error;
    // Hidden entries are let in, so a name with a leading dot that is missing from the result was
    // refused and not just filtered out.
    ASSERT_TRUE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), &error))
        << error.description().toStdString();
    QStringList names;
    for (const MivFileDataPtr& child : children)
        names << child->name();
    names.sort();
    // "caf\xE9" is no UTF-8: its Mac OS Roman reading. A text-mode transfer
    // takes a lone CR for a line end, so "cr\rname" arrives as two lines.
    EXPECT_EQ(names, (QStringList{QStringLiteral("caf\u00C8"), QStringLiteral("cr"), QStringLiteral("ctl\x1bname"),
                                  QStringLiteral("sane")}));
    const QStringList dropped = recorder.log().filter(QStringLiteral("FTP LIST entry dropped"));
    // Every refused line but "." and "..", which are skipped quietly.
    EXPECT_EQ(dropped.size(), 18) << dropped.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dropped.filter(QStringLiteral("Jan 1 2000 a/b")).size() == 1) << "the line as sent, without its line end";
    for (const QString& line : dropped) {
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\0'))) << "log lines stay printable";
        // This is the escape as text, a backslash followed by x0a. A log line ending in it would
        // have taken in the line end of the entry.
        EXPECT_FALSE(line.endsWith(QLatin1String("\\x0a")));
        EXPECT_LT(line.size(), 400) << "a megabyte line is cut in the log";
    }
}

TEST_F(MivFtpListingTest, AListingPastTheLimitEndsWithAnError)
{
    FtpTestServer::Options options;
    // The line has 37 bytes with its CR LF, so when it is repeated, 7084 lines come to 262108
    // bytes and the next one passes the limit of 262144 set below.
    options.listing = "-rw-r--r-- 1 a b 5 Jan 1 2000 again\r\n";
    options.endlessListing = true;
    const auto server = startPyftpdlib(options);
    ASSERT_NE(server, nullptr);
    const auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    // A 1024th of the 256 MiB that TearDown restores, so the limit is reached after little
    // traffic.
    MivRemoteFileData::setListingByteLimit(256 * 1024);
    QList<MivFileDataPtr> children;
    plat::Error error;
    EXPECT_FALSE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error));
    // What was read before the limit is not handed out, as a caller could take it for the whole
    // folder.
    EXPECT_TRUE(children.isEmpty());
    EXPECT_EQ(error.code(), kRemoteListingTooLarge);
    EXPECT_EQ(error.domain(), QLatin1String(ksFtpFileOperationErrorDomain));
    // Without an out-parameter the error is shown.
    EXPECT_FALSE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr));
    // Two listings have failed but one error was shown, so the first one, which had an
    // out-parameter, presented nothing.
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().front().code(), kRemoteListingTooLarge);
}

TEST_F(MivFtpListingTest, MlsdFactsMergeByName)
{
    FtpTestServer::Options options;
    options.listing = "-rw-r--r-- 1 a b 5 Jan 1 2000 name with space\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 fraction\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 upper;case\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 case\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 month-13\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xC3\xA9\r\n";
    options.mlsd = listingFile("mlsd-own.txt");
    const QList<MivFileDataPtr> children = listedFrom(options, false, 4); // UTF-8
    // The canned lines all carry this date, at midnight because LIST gives only the day. A child
    // with a different date got it from MLSD.
    const QDateTime listed(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Case
    {
        QString name;
        QDateTime modified, created;
    };
    // A default QDateTime under created means that the child has no creation date. "upper;case" is
    // the one entry here with both dates, and its name holds the semicolon that also ends a fact,
    // so the name has to be split off at the blank.
    const Case cases[] = {
        {QStringLiteral("name with space"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()), QDateTime()},
        // Dates the strict format refuses leave the LIST date.
        {QStringLiteral("fraction"), listed, QDateTime()},
        {QStringLiteral("month-13"), listed, QDateTime()},
        {QStringLiteral("upper;case"), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), QTimeZone::utc()),
         QDateTime(QDate(2022, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
        // Not the facts of "upper;case", whose name ends the same.
        {QStringLiteral("case"), listed, QDateTime()},
        // Found by the bytes the server sent, not by the name as read.
        {QStringLiteral("caf\u00e9"), QDateTime(QDate(2021, 1, 2), QTime(3, 4, 5), QTimeZone::utc()), QDateTime()},
    };
    for (const Case& c : cases) {
        const MivFileDataPtr child = childNamed(children, c.name);
        ASSERT_NE(child, nullptr) << c.name.toStdString();
        EXPECT_EQ(child->modificationDate(), c.modified) << c.name.toStdString();
        EXPECT_EQ(child->creationDate(), c.created) << c.name.toStdString();
    }
}

// Children wait for MLSD in runs of the listing; the facts find each one by
// its name wherever it stands in either reply, past links (made only once
// MLSD has come), hidden entries left out and names whose bytes the child's
// name does not give back.
TEST_F(MivFtpListingTest, MlsdFactsReachTheirChildrenWhateverTheOrder)
{
    constexpr int kEntries = 300;
    // The first match wins, so the hidden form beats the other two: 253 leaves 3 modulo 50 and
    // also 7 modulo 41 and becomes .h253, while 153 leaves 3 modulo 50 and 5 modulo 37 and becomes
    // .h153.
    const auto nameOf = [](int i) -> QByteArray {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
        if (i % 50 == 3)
            return ".h" + number;
        if (i % 41 == 7)
            return "caf\xC3\xA9" + number;
        if (i % 37 == 5)
            return "l" + number;
        return "f" + number;
    };
    const QDateTime listed(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime firstFact(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    FtpTestServer::Options options;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray name = nameOf(i);
        // The target f000 is the name of entry 0, and its four characters are the size given for
        // the link.
        options.listing += name.startsWith('l') ? "lrwxrwxrwx 1 a b 4 Jan 1 2000 " + name + " -> f000\r\n"
                                                : "-rw-r--r-- 1 a b 5 Jan 1 2000 " + name + "\r\n";
    }
    options.listing += "-rw-r--r-- 1 a b 5 Jan 1 2000 only-list\r\n";
    // MLSD in the other order, with a name LIST lacks.
    options.mlsd = "type=file;modify=20240102030405; only-mlsd\r\n";
    for (int i = kEntries - 1; i >= 0; --i) {
        // Each entry has a minute of its own: 0 gets 20010203040506, 1 gets 20010203040606 and 299
        // gets 20010203090406. A fact that reaches the wrong child therefore shows up as a wrong
        // date.
        options.mlsd += "type=file;modify=" + firstFact.addSecs(60 * i).toString(u"yyyyMMddHHmmss").toLatin1() + "; "
                        + nameOf(i) + "\r\n";
    }
    const QList<MivFileDataPtr> children = listedFrom(options, false, 4); // UTF-8
    int shown = 0;
    for (int i = 0; i < kEntries; ++i) {
        const QString name = QString::fromUtf8(nameOf(i));
        const MivFileDataPtr child = childNamed(children, name);
        if (name.startsWith(QLatin1Char('.'))) {
            // MLSD gives facts for hidden entries too, and these must not bring back what the
            // filter left out.
            EXPECT_EQ(child, nullptr) << i;
            continue;
        }
        ++shown;
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(child->link(), name.startsWith(QLatin1Char('l'))) << i;
        // Holds for links as well: l005 has the date of its own fact, 300 seconds after the first,
        // and not that of its target f000.
        EXPECT_EQ(child->modificationDate(), firstFact.addSecs(60 * i)) << i;
    }
    const MivFileDataPtr onlyListed = childNamed(children, QStringLiteral("only-list"));
    ASSERT_NE(onlyListed, nullptr);
    // No MLSD line names this entry, so the date from LIST stays.
    EXPECT_EQ(onlyListed->modificationDate(), listed);
    // LIST decides which children exist. A name that MLSD alone gives adds none.
    EXPECT_EQ(childNamed(children, QStringLiteral("only-mlsd")), nullptr);
    // Six of the 300 entries are hidden (3, 53, 103, 153, 203 and 253), so shown is 294 and the
    // list holds 295 with only-list.
    EXPECT_EQ(children.size(), shown + 1);
}

// Several builders make a listing's children, the links among them only
// once MLSD has come: the array still holds them in the order the server
// listed them, and the callback hears of each child once.
TEST_F(MivFtpListingTest, ChildrenComeInTheServersOrderAndEachIsCalledBackOnce)
{
    constexpr int kEntries = 700;
    FtpTestServer::Options options;
    QStringList listed;
    for (int i = 0; i < kEntries; ++i) {
        // Not in name order, so that no sort could pass for the server's order.
        const QByteArray number = QByteArray::number((i * 389) % kEntries).rightJustified(3, '0');
        // Hidden lines, like the unreadable ones further down, go into the listing but not into
        // listed. They must vanish without shifting the order of the rest. The branches are tried
        // in turn, so an index that fits two of them counts as the earlier kind.
        if (i % 50 == 3) {
            options.listing += "-rw-r--r-- 1 a b 5 Jan 1 2000 .h" + number + "\r\n";
        } else if (i % 37 == 5) {
            options.listing += "lrwxrwxrwx 1 a b 4 Jan 1 2000 l" + number + " -> f000\r\n";
            listed << QStringLiteral("l") + QLatin1String(number);
        } else if (i % 41 == 7) {
            options.listing += "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xC3\xA9" + number + "\r\n";
            listed << QStringLiteral("caf\u00e9") + QLatin1String(number);
        } else if (i % 97 == 11) {
            options.listing += "this line is no entry " + number + "\r\n";
        } else {
            options.listing += "-rw-r--r-- 1 a b 5 Jan 1 2000 f" + number + "\r\n";
            listed << QStringLiteral("f") + QLatin1String(number);
        }
    }
    // One fact for one plain file. The other children must take their places although MLSD does
    // not name them.
    options.mlsd = "type=file;modify=20240102030405; f000\r\n";
    m_cannedServer = startPyftpdlib(options);
    const auto root = m_cannedServer ? connectedRoot(*m_cannedServer) : nullptr;
    ASSERT_NE(root, nullptr);
    root->setEncoding(4); // UTF-8
    // The callback may be called by several builders at once, so it takes a lock before it adds to
    // the vector.
    std::mutex calledMutex;
    std::vector<const MivFileData*> called;
    QList<MivFileDataPtr> children;
    ASSERT_TRUE(root->listElementsToArray(
        children, MivListFilesParams(std::nullopt, false),
        [&](const MivFileDataPtr& child) {
            std::lock_guard guard(calledMutex);
            called.push_back(child.get());
        },
        nullptr));
    QStringList names;
    std::vector<const MivFileData*> made;
    for (const MivFileDataPtr& child : children) {
        names << child->name();
        made.push_back(child.get());
    }
    EXPECT_EQ(names, listed);
    // The order of the calls may differ from that of the array, so both are sorted by address. A
    // child called back twice, or not at all, still makes the vectors unequal.
    std::sort(called.begin(), called.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(called, made);
}

TEST_F(MivFtpListingTest, NamesAreReadInTheItemsEncodingAndAddressedByTheirBytes)
{
    FtpTestServer::Options options;
    options.listing = "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xC3\xA9\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xE9\r\n";
    const auto server = startPyftpdlib(options);
    ASSERT_NE(server, nullptr);
    const auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    struct Case
    {
        quint64 encoding;
        QString utf8Name, latin1Name;
    };
    // The same two lines are read under each encoding. With 4, C3 A9 is one character, while the
    // lone E9 is not valid UTF-8 and takes its Mac OS Roman reading. With 5, each byte is a
    // Latin-1 character, so C3 A9 becomes two of them and E9 becomes the accented e.
    const Case cases[] = {
        {4, QStringLiteral("caf\u00E9"), QStringLiteral("caf\u00C8")},
        {5, QStringLiteral("caf\u00C3\u00A9"), QStringLiteral("caf\u00E9")},
    };
    for (const Case& c : cases) {
        root->setEncoding(c.encoding);
        QList<MivFileDataPtr> children;
        ASSERT_TRUE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr));
        ASSERT_EQ(children.size(), 2);
        const auto utf8 = std::dynamic_pointer_cast<MivFtpFileData>(childNamed(children, c.utf8Name));
        const auto latin1 = std::dynamic_pointer_cast<MivFtpFileData>(childNamed(children, c.latin1Name));
        ASSERT_NE(utf8, nullptr) << c.encoding;
        ASSERT_NE(latin1, nullptr) << c.encoding;
        // Children take the encoding their folder has when it is listed, so the change made at the
        // top of this round reaches them.
        EXPECT_EQ(utf8->encoding(), c.encoding);
        // Whatever the name reads as, the request goes out with the listed bytes.
        EXPECT_TRUE(utf8->prepareURL(utf8->fileURL()).endsWith("/caf%C3%A9")) << c.encoding;
        if (c.encoding == 5) {
            // Escaping the name as read would give %C3%A9 here, the address of the other file. The
            // single listed byte goes out as %E9, so the two entries stay apart.
            EXPECT_TRUE(latin1->prepareURL(latin1->fileURL()).endsWith("/caf%E9"));
        }
    }
}

// A listed child's address is its folder's joined with its name: it is the
// same URL an item made from the text of that URL has, compares and hashes
// as that item does, and stays what it was when the child's name changes.
TEST_F(MivFtpListingTest, AListedChildIsAddressedAsAnItemMadeFromItsUrl)
{
    FtpTestServer::Options options;
    // Names with characters that mean something in a URL or a path: blanks, percent signs that
    // look like escapes and one that does not, a question mark, a hash, a semicolon, brackets,
    // bytes that are not UTF-8, and two leading dots that do not mean the parent folder.
    options.listing = "-rw-r--r-- 1 a b 5 Jan 1 2000 plain.txt\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 two  blanks\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 100%25 a%b\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 q?x#y\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 semi;=x\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 at@col:[br]\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xC3\xA9 \xE2\x82\xAC\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 raw\xFF\xFE\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 ..x\r\n"
                      "drwxr-xr-x 1 a b 0 Jan 1 2000 folder\r\n";
    const auto server = startPyftpdlib(options);
    ASSERT_NE(server, nullptr);
    // The path of this folder needs an escape itself, so the front part of the joined address is
    // checked too. The canned listing is served for it as for the root.
    ASSERT_TRUE(QDir(server->root()).mkpath(QStringLiteral("sub dir")));
    // Each child's name, and the last segment of its URL where it is not
    // the one UrlParameters gives for the name in the folder.
    struct Expected
    {
        QString name;
        // Null, not merely empty, means that UrlParameters::suburlForURL supplies the reference.
        // The other entries write out the escaped text, so they do not lean on that function.
        QString escapedLast;
    };
    const Expected expected[] = {
        {QStringLiteral("plain.txt"), QStringLiteral("plain.txt")},
        {QStringLiteral("two  blanks"), QStringLiteral("two%20%20blanks")},
        {QStringLiteral("100%25 a%b"), QString()},
        {QStringLiteral("q?x#y"), QString()},
        {QStringLiteral("semi;=x"), QString()},
        {QStringLiteral("at@col:[br]"), QString()},
        {QStringLiteral("caf\u00E9 \u20AC"), QStringLiteral("caf%C3%A9%20%E2%82%AC")},
        // Bytes UTF-8 cannot read stay the server's own escapes, whatever
        // the name reads as.
        {QStringLiteral("raw\u02C7\u02DB"), QStringLiteral("raw%FF%FE")},
        {QStringLiteral("..x"), QStringLiteral("..x")},
        {QStringLiteral("folder"), QStringLiteral("folder/")},
    };
    for (const QString& folderPath : {QStringLiteral("/"), QStringLiteral("/sub dir/")}) {
        SCOPED_TRACE(folderPath.toStdString());
        const auto root = connectedRoot(*server, false, folderPath);
        ASSERT_NE(root, nullptr);
        root->setEncoding(4);
        QList<MivFileDataPtr> children;
        ASSERT_TRUE(
            root->listElementsToArray(children, MivListFilesParams(std::nullopt, true), MivFileCallback(), nullptr));
        // The full count also shows that "..x" was not skipped as if it were the parent folder.
        ASSERT_EQ(children.size(), std::size(expected)) << describe(children).join(QLatin1Char('|')).toStdString();
        const QString folderText = root->fileURL().toString(QUrl::FullyEncoded);
        // The written-out segment is appended without a separator, so the folder's text has to end
        // in one.
        ASSERT_TRUE(folderText.endsWith(QLatin1Char('/'))) << folderText.toStdString();
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name.toStdString());
            const auto child = std::dynamic_pointer_cast<MivFtpFileData>(childNamed(children, e.name));
            ASSERT_NE(child, nullptr);
            // Copied before the child is renamed further down, as the value that its address must
            // keep.
            const QUrl url = child->fileURL();
            // StrictMode makes QUrl refuse a badly escaped text instead of repairing it, so a slip
            // in the table cannot turn into a matching address.
            const QUrl reference = e.escapedLast.isNull() ? UrlParameters::suburlForURL(root->fileURL(), e.name)
                                                          : QUrl(folderText + e.escapedLast, QUrl::StrictMode);
            EXPECT_EQ(url.toString(QUrl::FullyEncoded), reference.toString(QUrl::FullyEncoded));
            EXPECT_EQ(url, reference);
            // Built from the URL alone, without a listing. Key, hash and equality in both
            // directions are checked together, because items that compare equal must also hash
            // alike to be found in a hash table.
            const auto made = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
            EXPECT_EQ(url, made->fileURL());
            EXPECT_EQ(child->pathKey(), made->pathKey());
            EXPECT_EQ(child->hash(), made->hash());
            EXPECT_TRUE(child->isEqual(made.get()));
            EXPECT_TRUE(made->isEqual(child.get()));
            EXPECT_EQ(child->sourcePath(), made->sourcePath());
            EXPECT_EQ(child->password(), QStringLiteral("secret"));
            EXPECT_EQ(child->host(), made->host());
            // The same child listed again is the same item.
            QList<MivFileDataPtr> again;
            ASSERT_TRUE(
                root->listElementsToArray(again, MivListFilesParams(std::nullopt, true), MivFileCallback(), nullptr));
            const MivFileDataPtr twin = childNamed(again, e.name);
            ASSERT_NE(twin, nullptr);
            EXPECT_TRUE(twin->isEqual(child.get()));
            // A new name is only shown: the address stays the listed one.
            child->updateName(QStringLiteral("shown"));
            // The renamed item stays in children under the name "shown". No expected entry is
            // called that, so the later rounds still find theirs.
            EXPECT_EQ(child->fileURL(), url);
            EXPECT_EQ(child->pathKey(), made->pathKey());
            EXPECT_EQ(child->name(), QStringLiteral("shown"));
        }
    }
}

// A listed child shows what its entry makes it: a file's extension, the
// icon of its type and its name without the extension; a folder's name
// whole, with no extension and the folder icon, whatever dots it holds.
TEST_F(MivFtpListingTest, AListedChildShowsTheIconAndNameItsEntryGives)
{
    // Hidden entries are let in because the table holds .profile and .hidden.txt, and the encoding
    // makes the names read as UTF-8.
    const QList<MivFileDataPtr> children = listedFrom("-rw-r--r-- 1 a b 5 Jan 1 2000 report.pdf\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 archive.tar.gz\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 README\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 notes.TXT\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 two words.md\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 caf\xC3\xA9.html\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 q?x.png\r\n"
                                                      "drwxr-xr-x 1 a b 0 Jan 1 2000 photos.2020\r\n"
                                                      "drwxr-xr-x 1 a b 0 Jan 1 2000 plain\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 .profile\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 .hidden.txt\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 100% a%20b.jpg\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 a#b.c#d\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 dots..\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 \xE6\x97\xA5\xE6\x9C\xAC.zip\r\n"
                                                      "lrwxrwxrwx 1 a b 5 Jan 1 2000 alias.pdf -> report.pdf\r\n",
                                                      true, 4);
    struct Expected
    {
        QString name;
        QString extension;
        QString displayName;
        // False unless stated, so the table needs to mark alias.pdf alone.
        bool link = false;
    };
    // For a file the extension is what follows the last dot, unless that dot is the first
    // character or nothing comes after it. So archive.tar.gz gives "gz" and shows as
    // "archive.tar", .hidden.txt gives "txt" and shows as ".hidden", and .profile and "dots.."
    // give none and are shown whole. The case of the extension is kept, as notes.TXT shows.
    const Expected expected[] = {
        {QStringLiteral("report.pdf"), QStringLiteral("pdf"), QStringLiteral("report")},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("gz"), QStringLiteral("archive.tar")},
        {QStringLiteral("README"), QString(), QStringLiteral("README")},
        {QStringLiteral("notes.TXT"), QStringLiteral("TXT"), QStringLiteral("notes")},
        {QStringLiteral("two words.md"), QStringLiteral("md"), QStringLiteral("two words")},
        {QStringLiteral("caf\u00E9.html"), QStringLiteral("html"), QStringLiteral("caf\u00E9")},
        {QStringLiteral("q?x.png"), QStringLiteral("png"), QStringLiteral("q?x")},
        {QStringLiteral("photos.2020"), QString(), QStringLiteral("photos.2020")},
        {QStringLiteral("plain"), QString(), QStringLiteral("plain")},
        // A leading dot starts no extension; the name's bytes are the name,
        // escapes, "#" and all; a link to a file is shown as the file.
        {QStringLiteral(".profile"), QString(), QStringLiteral(".profile")},
        {QStringLiteral(".hidden.txt"), QStringLiteral("txt"), QStringLiteral(".hidden")},
        {QStringLiteral("100% a%20b.jpg"), QStringLiteral("jpg"), QStringLiteral("100% a%20b")},
        {QStringLiteral("a#b.c#d"), QStringLiteral("c#d"), QStringLiteral("a#b")},
        {QStringLiteral("dots.."), QString(), QStringLiteral("dots..")},
        {QStringLiteral("\u65E5\u672C.zip"), QStringLiteral("zip"), QStringLiteral("\u65E5\u672C")},
        {QStringLiteral("alias.pdf"), QStringLiteral("pdf"), QStringLiteral("alias"), true},
    };
    ASSERT_EQ(children.size(), std::size(expected)) << describe(children).join(QLatin1Char('|')).toStdString();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        const MivFileDataPtr child = childNamed(children, e.name);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->name(), e.name);
        EXPECT_EQ(child->pureName(), e.name);
        EXPECT_EQ(child->extension(), e.extension);
        EXPECT_EQ(child->displayName(), e.displayName);
        EXPECT_EQ(child->link(), e.link);
        if (!child->folder()) {
            EXPECT_EQ(child->size(), 5);
        }
        // A folder's path ends in a slash and a file's does not: "/photos.2020/" but
        // "/report.pdf".
        EXPECT_EQ(child->sourcePath(), QLatin1Char('/') + e.name + QLatin1String(child->folder() ? "/" : ""));
        // Its URL, made when asked or kept, is the one its path is read from.
        const auto* urlItem = dynamic_cast<const IMivUrlFile*>(child.get());
        ASSERT_NE(urlItem, nullptr);
        const QUrl childURL = urlItem->fileURL();
        // "100% a%20b.jpg" is the telling entry: its percent signs must be escaped in the URL and
        // unescaped once on the way back, so that the %20 in the name does not turn into a blank.
        EXPECT_EQ(MivFileUtils::resolvePath(childURL), child->sourcePath()) << childURL.toString().toStdString();
        EXPECT_EQ(childURL.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(childURL.userName(), QStringLiteral("tester"));
        // The folder icon stands for folders whatever their name, so photos.2020 is not looked up
        // by "2020". For a file the lookup by extension may give null, and the general file icon
        // then takes its place.
        MivIconDescriptorPtr icon =
            child->folder() ? MivFileUtils::folderIconImage() : MivImageUtils::iconForFileType(e.extension);
        if (!icon)
            icon = MivFileUtils::fileIconImage();
        EXPECT_EQ(child->icon(), icon);
        EXPECT_TRUE(child->refreshed());
    }
}

// A plug-in that may claim the children's keys is asked for each child, and
// the item it gives for a key it claims is that child.
TEST_F(MivFtpListingTest, APluginIsAskedForEachListedChild)
{
    // Notes the keys it is asked about and claims those that contain "/claimed". The mutex is
    // needed because builders may ask from several threads.
    class ClaimingPlugin : public IMivFileHandlingPlugin
    {
    public:
        bool checkInstanceForPath(const QString& key) override
        {
            std::lock_guard guard(mutex);
            asked.append(key);
            return key.contains(QLatin1String("/claimed"));
        }
        MivFileDataPtr instanceForKey(const QString& key, plat::Error*) override
        {
            // Gives a MivRemoteFileData, for which the cast to MivFtpFileData fails. That is how
            // the checks below tell this item from one the listing made itself.
            return MivUrlFileData::createWithURL<MivRemoteFileData>(QUrl(key, QUrl::StrictMode), false);
        }
        MivFileDataPtr openFileData(const MivFileDataPtr&) override { return nullptr; }
        MivFileDataPtr closeFileData(const MivFileDataPtr&, const MivFileDataPtr&) override { return nullptr; }

        std::mutex mutex;
        QStringList asked;
    };
    mivtest::ScopedPropertiesProvider provider;
    const auto plugin = std::make_shared<ClaimingPlugin>();
    // Set before listedFrom, since the plug-ins are consulted while the children are made. The
    // test keeps its own pointer to read asked afterwards.
    provider->pluginsValue = {plugin};
    const QList<MivFileDataPtr> children = listedFrom("-rw-r--r-- 1 a b 5 Jan 1 2000 plain.txt\r\n"
                                                      "-rw-r--r-- 1 a b 5 Jan 1 2000 claimed.txt\r\n",
                                                      false);
    ASSERT_EQ(children.size(), 2);
    const MivFileDataPtr plain = childNamed(children, QStringLiteral("plain.txt"));
    const MivFileDataPtr claimed = childNamed(children, QStringLiteral("claimed.txt"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(claimed, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<MivFtpFileData>(plain), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<MivFtpFileData>(claimed), nullptr) << "the plug-in's item";
    std::lock_guard guard(plugin->mutex);
    // A key is the text of a URL, as instanceForKey parses it, and starts with the address of the
    // server, so it is compared by its end.
    const auto askedFor = [&](const char* name) {
        return std::any_of(plugin->asked.cbegin(), plugin->asked.cend(),
                           [name](const QString& key) { return key.endsWith(QLatin1String(name)); });
    };
    EXPECT_TRUE(askedFor("/plain.txt")) << plugin->asked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(askedFor("/claimed.txt")) << plugin->asked.join(QLatin1Char(' ')).toStdString();
}

// The children of a listing speak as their folder does, with what the
// descriptor they are given sets over it; one child that changes its own
// leaves its siblings as they were, and a reconnection reaches every child.
TEST_F(MivFtpListingTest, ChildrenSpeakAsTheirFolderAndEachChangesAlone)
{
    FtpTestServer::Options options;
    // rwxr-x--- is 0750 and rw-r--r-- is 0644. The third line is in the DOS style, which has no
    // permissions, so its child has no posix value.
    options.listing = "-rwxr-x--- 1 a b 5 Jan 1 2000 one\r\n"
                      "-rw-r--r-- 1 a b 5 Jan 1 2000 two\r\n"
                      "12-31-1999  11:59PM               12345 dos.txt\r\n";
    const auto server = startPyftpdlib(options);
    ASSERT_NE(server, nullptr);
    auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    // The descriptor the children get, their parent's (passive mode
    // without EPSV), wins over the folder's own mode and encoding; the
    // keep-alive flag is the folder's.
    const QVariantMap values{
        {QStringLiteral("mode"), 3}, {QStringLiteral("encoding"), 4}, {QStringLiteral("log_info"), false}};
    // The children get their descriptor from this item and not from root, so the values are set on
    // it, and before the listing.
    const auto parent = std::dynamic_pointer_cast<MivRemoteFileData>(root->parentForListedEntries());
    ASSERT_NE(parent, nullptr);
    parent->setDescriptor(std::make_shared<MivConnectionDescriptor>(values));
    // Both differ from the descriptor's 3 and 4, so the value found in a child tells which side it
    // came from.
    root->setMode(1);
    root->setEncoding(5);
    root->setKeepAlive(false);
    // Held apart from root, which is dropped before the end of the test.
    const MivFtpConnectionPtr connection = root->con();
    QList<MivFileDataPtr> listed;
    ASSERT_TRUE(root->listElementsToArray(listed, MivListFilesParams(std::nullopt, false), MivFileCallback(), nullptr));
    ASSERT_EQ(listed.size(), 3) << describe(listed).join(QLatin1Char('|')).toStdString();
    struct Expected
    {
        QString name;
        std::optional<qint64> posix;
    };
    const Expected expected[] = {
        {QStringLiteral("one"), 0750},
        {QStringLiteral("two"), 0644},
        {QStringLiteral("dos.txt"), std::nullopt},
    };
    // Filled in the order of expected, as is urls, so from here on index 0 is "one", 1 is "two"
    // and 2 is "dos.txt".
    std::vector<std::shared_ptr<MivFtpFileData>> children;
    std::vector<QUrl> urls;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name.toStdString());
        const auto child = std::dynamic_pointer_cast<MivFtpFileData>(childNamed(listed, e.name));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->mode(), 3);
        EXPECT_EQ(child->encoding(), 4u);
        EXPECT_FALSE(child->logEnabled());
        EXPECT_FALSE(child->keepAlive());
        EXPECT_EQ(child->con(), connection);
        ASSERT_NE(child->descriptor(), nullptr);
        EXPECT_EQ(child->descriptor()->toMap(), values);
        EXPECT_EQ(child->posix(), e.posix);
        EXPECT_EQ(child->fileURL(), UrlParameters::suburlForURL(root->fileURL(), e.name));
        children.push_back(child);
        urls.push_back(child->fileURL());
    }
    // The first child changes each of its own; the others keep theirs.
    const auto elsewhere = std::make_shared<MivFtpConnection>();
    children[0]->setMode(2);
    children[0]->setEncoding(5);
    children[0]->setLogEnabled(true);
    children[0]->setKeepAlive(true);
    // Takes this child off the shared connection, and so out of reach of the notification sent at
    // the end.
    children[0]->setConnection(elsewhere);
    children[0]->setPosix(std::nullopt);
    // The leading 4 is the set-user-ID bit, which lies above 0777 and must be kept along with the
    // permissions.
    children[1]->setPosix(04755);
    EXPECT_EQ(children[0]->mode(), 2);
    EXPECT_EQ(children[0]->encoding(), 5u);
    EXPECT_TRUE(children[0]->logEnabled());
    EXPECT_TRUE(children[0]->keepAlive());
    EXPECT_EQ(children[0]->con(), elsewhere);
    EXPECT_EQ(children[0]->posix(), std::nullopt);
    EXPECT_EQ(children[1]->posix(), 04755);
    EXPECT_EQ(children[0]->fileURL(), urls[0]);
    // Starts at 1, as child 0 is the one that was changed. The posix value is not among the
    // checks, since child 1 has just been given its own.
    for (size_t i = 1; i < children.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(children[i]->mode(), 3);
        EXPECT_EQ(children[i]->encoding(), 4u);
        EXPECT_FALSE(children[i]->logEnabled());
        EXPECT_FALSE(children[i]->keepAlive());
        EXPECT_EQ(children[i]->con(), connection);
        EXPECT_EQ(children[i]->fileURL(), urls[i]);
    }
    // A new descriptor changes only the child it is given to.
    children[1]->setDescriptor(std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("mode"), 4}}));
    EXPECT_EQ(children[1]->mode(), 4);
    // The new descriptor names no encoding, so the 4 from the earlier one stays.
    EXPECT_EQ(children[1]->encoding(), 4u);
    EXPECT_EQ(children[2]->mode(), 3);

    // Another item of the connection reconnects with a new password: the
    // children still on it take it and its descriptor; the one that moved
    // to another connection does not.
    const QUrl senderURL =
        server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("renewed"), QStringLiteral("/"));
    const auto sender = MivUrlFileData::createWithURL<MivFtpFileData>(senderURL, false);
    // The sender shares nothing with the children but this connection, and that is how the
    // notification finds them.
    sender->setConnection(connection);
    const auto renewed = std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("mode"), 3}});
    sender->setDescriptor(renewed);
    // With root and listed gone, the items are held by children, so the notification has to reach
    // them without the folder or the array they came from.
    root.reset();
    listed.clear();
    sender->pushReconnectNotification();
    EXPECT_EQ(children[0]->password(), QStringLiteral("secret"));
    for (size_t i = 1; i < children.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(children[i]->password(), QStringLiteral("renewed"));
        // Compares pointers: the children hold the sender's descriptor itself, not one with equal
        // values.
        EXPECT_EQ(children[i]->descriptor(), renewed);
        EXPECT_EQ(children[i]->name(), expected[i].name);
        EXPECT_EQ(children[i]->fileURL().path(), urls[i].path());
    }
}

// Children whose lines give the same owner, group and mode share them,
// and those that differ in one of the three keep their own; a child that
// changes one (or is read by a header request, or listed again without a
// mode) leaves the siblings that had the same as they were.
TEST_F(MivFtpListingTest, ChildrenKeepTheirOwnListedOwnerGroupAndMode)
{
    // same3 comes after four lines that differ from it, so it must get the values of same1 and
    // same2 and not those of the line before it. The lines group, owner and mode each differ from
    // them in a single value.
    const QList<MivFileDataPtr> listed = listedFrom("-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 same1\r\n"
                                                    "-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 same2\r\n"
                                                    "-rw-r--r-- 1 ftp www 5 Jan 1 2000 group\r\n"
                                                    "-rw-r--r-- 1 www ftp 5 Jan 1 2000 owner\r\n"
                                                    "-rwxr-xr-x 1 ftp ftp 5 Jan 1 2000 mode\r\n"
                                                    "12-31-1999  11:59PM               12345 dos.txt\r\n"
                                                    "-rw-r--r-- 1 ftp ftp 5 Jan 1 2000 same3\r\n",
                                                    false);
    struct Expected
    {
        const char* name;
        const char* owner;
        const char* group;
        std::optional<qint64> posix;
    };
    const Expected expected[] = {
        {"same1", "ftp", "ftp", 0644}, {"same2", "ftp", "ftp", 0644}, {"group", "ftp", "www", 0644},
        {"owner", "www", "ftp", 0644}, {"mode", "ftp", "ftp", 0755},  {"dos.txt", "", "", std::nullopt},
        {"same3", "ftp", "ftp", 0644},
    };
    ASSERT_EQ(listed.size(), qsizetype(std::size(expected))) << describe(listed).join(QLatin1Char('|')).toStdString();
    const auto child = [&](const char* name) {
        return std::dynamic_pointer_cast<MivFtpFileData>(childNamed(listed, QString::fromLatin1(name)));
    };
    const auto expectListed = [&](const Expected& e) {
        SCOPED_TRACE(e.name);
        const auto item = child(e.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->owner(), QLatin1String(e.owner));
        EXPECT_EQ(item->group(), QLatin1String(e.group));
        EXPECT_EQ(item->posix(), e.posix);
        // Being listed does not count as having been read by a header request.
        EXPECT_FALSE(item->infoFetched());
    };
    for (const Expected& e : expected)
        expectListed(e);

    // Each of these three children changes a different value of the set it has in common with the
    // others. The checks that follow also read a neighbouring value: same1 has a new owner but
    // still the group "ftp".
    child("same1")->setOwner(QStringLiteral("root"));
    child("same2")->setGroup(QStringLiteral("wheel"));
    child("same3")->setPosix(0600);
    child("mode")->setInfoFetched(true);
    EXPECT_EQ(child("same1")->owner(), QStringLiteral("root"));
    EXPECT_EQ(child("same1")->group(), QStringLiteral("ftp"));
    EXPECT_EQ(child("same2")->group(), QStringLiteral("wheel"));
    EXPECT_EQ(child("same2")->owner(), QStringLiteral("ftp"));
    EXPECT_EQ(child("same3")->posix(), 0600);
    EXPECT_TRUE(child("mode")->infoFetched());
    // The children that nobody touched must still match the table. The other four were each
    // changed in one respect and are checked one by one above.
    for (const Expected& e : expected) {
        if (std::strcmp(e.name, "group") == 0 || std::strcmp(e.name, "owner") == 0
            || std::strcmp(e.name, "dos.txt") == 0)
            expectListed(e);
    }

    // Listed again from a line without a mode: the new owner and group, the
    // mode and the header request's reading kept.
    FtpListEntry entry;
    // Type and name are those of the child being refreshed. The permissions are not set, so
    // nothing replaces its 0755.
    entry.type = FtpListEntry::kFile;
    entry.name = "mode";
    entry.owner = "www";
    entry.group = "www";
    child("mode")->refreshWithData(&entry);
    EXPECT_EQ(child("mode")->owner(), QStringLiteral("www"));
    EXPECT_EQ(child("mode")->group(), QStringLiteral("www"));
    EXPECT_EQ(child("mode")->posix(), 0755);
    EXPECT_TRUE(child("mode")->infoFetched());
    // Indexes 2 and 3 are the children "group" and "owner", which have "www" in one place each.
    // The refresh gave "mode" that text in both places and must leave these two as listed.
    expectListed(expected[2]);
    expectListed(expected[3]);
}

// Asks about single paths without listing the folder they are in, so kind, size and date have to
// come from the replies to header requests.
TEST_F(MivFtpListingTest, HeaderOnlyInformationAndExistence)
{
    const auto server = startPyftpdlib();
    ASSERT_NE(server, nullptr);
    makeFixture(server->root());
    const auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    // The items use root's connection, so they need no login. Each call makes a new item that
    // knows nothing from an earlier answer.
    const auto itemFor = [&](const QString& path) {
        auto item = MivUrlFileData::createWithURL<MivFtpFileData>(
            server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"), path), false);
        item->setConnection(root->con());
        return item;
    };

    // Made as a folder (every new FTP item is one), but a file: the folder
    // form fails, the file form answers with size and date.
    const auto readme = itemFor(QStringLiteral("/readme.txt"));
    // If new items were not folders, the change seen after exists() would prove nothing, so this
    // is asserted first.
    ASSERT_TRUE(readme->folder());
    EXPECT_TRUE(readme->exists());
    EXPECT_FALSE(readme->folder());
    EXPECT_EQ(readme->size(), 6);
    EXPECT_EQ(readme->modificationDate(), kReadmeDate);

    const auto docs = itemFor(QStringLiteral("/docs/"));
    // With a null context the item has its own connection to go by.
    EXPECT_TRUE(docs->checkExistWithContext(nullptr));
    EXPECT_TRUE(docs->folder()) << "no file time and no length: a folder";

    EXPECT_FALSE(itemFor(QStringLiteral("/missing.txt"))->exists());

    // The copy context's connection is used when it has one.
    const auto context = MivCopyContext::create();
    // "handle" is the key under which the connection is found in the context.
    context->setValue(QStringLiteral("handle"), QVariant::fromValue(root->con()));
    const auto detached = itemFor(QStringLiteral("/name with  blanks.bin"));
    // Without a connection of its own, this item can get its answer only through the context.
    detached->setConnection(nullptr);
    EXPECT_TRUE(detached->checkExistWithContext(context));
    EXPECT_EQ(detached->size(), 12345);

    // Header-only refreshes in both forms.
    const auto blanks = itemFor(QStringLiteral("/name with  blanks.bin"));
    // The flag picks the form: false asks for the file form, which turns this item, made as a
    // folder, into a file with its size. The call with true further down asks for the folder form.
    EXPECT_TRUE(blanks->refreshData(false));
    EXPECT_FALSE(blanks->folder());
    EXPECT_EQ(blanks->size(), 12345);
    EXPECT_TRUE(itemFor(QStringLiteral("/docs"))->refreshData(true));
    // Nothing may have been shown so far, although readme.txt failed in its folder form and
    // missing.txt was not found: asking whether something exists is not an error for the user.
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(itemFor(QStringLiteral("/missing.txt"))->refreshData(false));
    EXPECT_EQ(shown().size(), 1) << "a failed refresh is shown";
}

TEST_F(MivFtpListingTest, AClosedConnectionIsReported)
{
    const auto server = startPyftpdlib();
    ASSERT_NE(server, nullptr);
    const auto root = connectedRoot(*server);
    ASSERT_NE(root, nullptr);
    root->close();
    QList<MivFileDataPtr> children;
    plat::Error error;
    EXPECT_FALSE(root->listElementsToArray(children, MivListFilesParams(std::nullopt, false), MivFileCallback(), &error));
    // Shown although the caller passed an out-parameter, unlike the error for a listing past the
    // limit, which is then only handed back.
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().front().code(), -300);
    EXPECT_EQ(shown().front().localizedDescription(), QStringLiteral("FTP Connection closed"));
}

} // namespace
