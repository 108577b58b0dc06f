/*
 * Runs FTP item commands (delete, rename, make folder or file, permissions, dates) against real
 * local servers and checks each from several sides: the result and error the caller gets, the
 * commands in the server's log, and the state of the disk. The fixture starts pyftpdlib once for
 * the suite and vsftpd on first use; each test gets a folder named after itself and a connected
 * root item whose listing supplies the items to act on. Tests take a mark in the command log
 * before an action and look only at what came after it. Errors sent to the presenter are collected
 * separately, so a test can tell a returned error from a shown one.
 */
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivItemHooks.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "support/FtpTestServer.h"
#include "support/ListedChild.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

using mivtest::FtpTestServer;

// Creates the missing parent folders first, so a caller can name a nested path such as "F/s/c"
// directly. It returns void because ASSERT_TRUE can only be used in a function that returns
// nothing.
void writeFile(const QString& path, const QByteArray& bytes = "x\n")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

bool onDisk(const QString& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is gone.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The DELE, RMD, RNFR, RNTO, MKD, STOR, SITE and SRFT commands of a log.
QStringList changes(const QStringList& commands)
{
    // The trailing space ties each entry to a whole verb with an argument. Log-in, CWD and listing
    // commands match none of them, so they drop out, while order and repeats of the rest are kept.
    static const QStringList words{QStringLiteral("DELE "), QStringLiteral("RMD "), QStringLiteral("RNFR "),
                                   QStringLiteral("RNTO "), QStringLiteral("MKD "), QStringLiteral("STOR "),
                                   QStringLiteral("SITE "), QStringLiteral("SRFT ")};
    QStringList found;
    for (const QString& command : commands) {
        if (std::any_of(words.begin(), words.end(), [&](const QString& word) { return command.startsWith(word); }))
            found << command;
    }
    return found;
}

// One pyftpdlib for the suite (it refuses to delete "locked", pretends to
// delete "sticky", and knows SRFT) and one read-only vsftpd; each test works
// in a folder of its own on them.
class MivFtpCommandsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The suite's objects are plain pointers in static fields, released from their smart
        // pointers here and deleted in TearDownTestSuite.
        s_folder = new QTemporaryDir;
        FtpTestServer::Options options;
        options.refuseDelete = QStringLiteral("locked");
        options.fakeDelete = QStringLiteral("sticky");
        options.acceptSrft = true;
        QString why;
        s_server =
            FtpTestServer::startPyftpdlib(s_folder->filePath(QStringLiteral("pyftpdlib")), options, &why).release();
        // A failed start is only remembered here; SetUp then fails every test with this reason as
        // its message.
        if (!s_server)
            s_why = why;
    }
    static void TearDownTestSuite()
    {
        // The servers go before the folder, because their files live inside it. The pointers are
        // cleared so that a repeated run of the suite starts afresh, including the lazy start in
        // vsftpd().
        delete s_server;
        delete s_vsftpd;
        delete s_folder;
        s_server = nullptr;
        s_vsftpd = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        // An ASSERT that fails in SetUp keeps the test body from running, so the bodies can use
        // s_server without a check of their own.
        ASSERT_NE(s_server, nullptr) << s_why.toStdString();
        m_name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_dir = s_server->root() + QLatin1Char('/') + m_name;
        ASSERT_TRUE(QDir().mkpath(m_dir));
        // The handler captures this fixture, so TearDown has to replace it before the object is
        // destroyed. The lock lets it append from another thread while a test reads the list
        // through shown().
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard guard(m_mutex);
            m_shown << error;
        });
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    static FtpTestServer* vsftpd()
    {
        // Started on first use, so a run that never asks for the read-only server does not need
        // it. After a failed start the pointer stays null and the next call tries again. EXPECT is
        // used because ASSERT cannot return from a function with a result.
        if (!s_vsftpd) {
            QString why;
            s_vsftpd = FtpTestServer::startVsftpd(s_folder->filePath(QStringLiteral("vsftpd")), &why).release();
            EXPECT_NE(s_vsftpd, nullptr) << why.toStdString();
        }
        return s_vsftpd;
    }

    // The test's folder (or a path below it) as a connected root.
    std::shared_ptr<MivFtpFileData> connectedRoot(const QString& below = QStringLiteral("/"))
    {
        // With the default argument the path ends in "/", as in "/TestName/", so the root is the
        // test's own folder. That is why the expected commands name paths relative to it, such as
        // "DELE F/a".
        return connect(*s_server, s_server->url(QStringLiteral("ftp"), QStringLiteral("tester"),
                                                QStringLiteral("secret"), QLatin1Char('/') + m_name + below));
    }
    std::shared_ptr<MivFtpFileData> connect(const FtpTestServer& server, const QUrl& url)
    {
        (void)server;
        auto item = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        // The owner is a second item for the same URL, not the root itself. The fixture holds it,
        // so it stays alive for the whole test.
        m_owner = MivUrlFileData::createWithURL<MivFtpFileData>(url, false);
        EXPECT_TRUE(item->openRootForOwner(m_owner));
        plat::Error error;
        EXPECT_EQ(item->connect(false, &error), 0) << error.description().toStdString();
        // A root that did not become active is returned as null, which lets callers stop with one
        // ASSERT_NE.
        return item->active() ? item : nullptr;
    }

    static MivFileDataPtr child(const MivFileDataPtr& folder, const QString& name)
    {
        return mivtest::listedChild(folder, name);
    }
    static QStringList names(const MivFileDataPtr& folder)
    {
        QStringList result;
        for (const MivFileDataPtr& item : folder->listElements(true, MivFileCallback(), nullptr))
            result << item->name();
        // Sorted because a server may list in any order; diskNames sorts the same way, so the two
        // lists can be compared directly.
        result.sort();
        return result;
    }
    QStringList diskNames(const QString& below) const
    {
        // Hidden covers dot files and System covers entries such as broken links, so nothing on
        // the disk is missing from a comparison with the server's listing.
        QStringList result =
            QDir(m_dir + below).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        result.sort();
        return result;
    }

    // A mark is the length of the log at that moment. With 12 entries logged, mark() gives 12 and
    // commandsSince(12) returns entry 12 onwards, which is what the server logged afterwards.
    static qsizetype mark() { return s_server->commandLog().size(); }
    static QStringList commandsSince(qsizetype mark) { return s_server->commandLog().mid(mark); }

    QList<plat::Error> shown()
    {
        // Returns a copy made under the lock, so the caller can inspect it while the handler goes
        // on adding errors.
        std::lock_guard guard(m_mutex);
        return m_shown;
    }

    static inline QTemporaryDir* s_folder = nullptr;
    static inline FtpTestServer* s_server = nullptr;
    static inline FtpTestServer* s_vsftpd = nullptr;
    static inline QString s_why;

    // The running test's name, used both as the folder name on the disk and as the first part of
    // the path in the FTP URL; m_dir is the same folder as a local path.
    QString m_name;
    QString m_dir;
    MivFileDataPtr m_owner;
    std::mutex m_mutex;
    QList<plat::Error> m_shown;
};

TEST_F(MivFtpCommandsTest, DeletesAFolderDepthFirstInOneRequestOnItsParent)
{
    // Hidden entries at two levels, and a link to a folder outside the tree
    // whose content must survive.
    for (const char* file : {"F/a", "F/b", "F/.hidden", "F/s/c", "F/s/.h2", "keep/precious", "solo"})
        writeFile(m_dir + QLatin1Char('/') + QLatin1String(file));
    // The relative target is resolved from inside F, so "../keep" is the test's own keep folder,
    // next to F. A delete that went through the link would remove keep/precious.
    ASSERT_EQ(::symlink("../keep", QFile::encodeName(m_dir + QStringLiteral("/F/ln")).constData()), 0);
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr folder = child(root, QStringLiteral("F"));
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->folder());

    const qsizetype before = mark();
    const plat::Error error = std::dynamic_pointer_cast<IMivRemovable>(folder)->remove();
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    const QStringList log = commandsSince(before);
    const QStringList sent = changes(log);
    QStringList expected{QStringLiteral("DELE F/a"),   QStringLiteral("DELE F/b"),     QStringLiteral("DELE F/.hidden"),
                         QStringLiteral("DELE F/s/c"), QStringLiteral("DELE F/s/.h2"), QStringLiteral("RMD F/s"),
                         QStringLiteral("DELE F/ln"),  QStringLiteral("RMD F")};
    // The order among siblings follows the server's listing and is not fixed, so the set of
    // commands is compared sorted. The order that matters, content before its folder, is checked
    // on the unsorted list below.
    QStringList sorted = sent;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(sent.value(sent.size() - 1), QStringLiteral("RMD F")) << sent.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(sent.indexOf(QStringLiteral("RMD F/s")), sent.indexOf(QStringLiteral("DELE F/s/c")));
    EXPECT_GT(sent.indexOf(QStringLiteral("RMD F/s")), sent.indexOf(QStringLiteral("DELE F/s/.h2")));
    // One request: the commands follow each other after a change to the
    // parent folder, the listings all came before.
    const qsizetype first = log.indexOf(sent.value(0));
    // The eight commands must fill eight consecutive log entries. A listing or folder change
    // between two of them would shift the slice and make it differ.
    EXPECT_EQ(log.mid(first, sent.size()), sent);
    EXPECT_TRUE(log.value(first - 1).startsWith(QLatin1String("CWD ")) && log.value(first - 1).endsWith(m_name))
        << log.value(first - 1).toStdString();
    EXPECT_FALSE(onDisk(m_dir + QStringLiteral("/F")));
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/keep/precious"))) << "the link was followed";

    // A file is one DELE.
    const qsizetype again = mark();
    const MivFileDataPtr solo = child(root, QStringLiteral("solo"));
    ASSERT_NE(solo, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<IMivRemovable>(solo)->remove().isNull());
    // The mark was taken before the listing that found the item, so the log also holds listing
    // commands; changes() leaves just the DELE.
    EXPECT_EQ(changes(commandsSince(again)), QStringList{QStringLiteral("DELE solo")});
    EXPECT_FALSE(onDisk(m_dir + QStringLiteral("/solo")));
    EXPECT_TRUE(shown().isEmpty());
}

// A refusal part-way ends the request there and the error reaches the
// caller; a DELE answered with success that kept the file reports success,
// and the listing afterwards shows what is there in both cases.
TEST_F(MivFtpCommandsTest, RefusalsAndFalseSuccessLeaveWhatTheListingShows)
{
    // "locked" and "sticky" are the names given to the server's options in SetUpTestSuite; the
    // other files are deleted normally.
    for (const char* file : {"F/one", "F/locked", "F/two", "F/three", "G/sticky"})
        writeFile(m_dir + QLatin1Char('/') + QLatin1String(file));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);

    const qsizetype before = mark();
    const plat::Error refused = std::dynamic_pointer_cast<IMivRemovable>(child(root, QStringLiteral("F")))->remove();
    EXPECT_EQ(refused.domain(), QLatin1String(MivRemoteFileErrorDomain));
    EXPECT_EQ(refused.code(), CURLE_QUOTE_ERROR);
    const QStringList sent = changes(commandsSince(before));
    ASSERT_TRUE(sent.contains(QStringLiteral("DELE F/locked")));
    EXPECT_EQ(sent.last(), QStringLiteral("DELE F/locked")) << "nothing goes after the refusal";
    // Where "locked" falls in the listing is not fixed, so each neighbour is judged by the log: it
    // must be gone if its DELE was sent and still there if not. If the order were one, locked,
    // two, three, only "one" would be gone.
    for (const QString& name : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
        EXPECT_EQ(onDisk(m_dir + QStringLiteral("/F/") + name), !sent.contains(QStringLiteral("DELE F/") + name))
            << name.toStdString();
    EXPECT_EQ(names(child(root, QStringLiteral("F"))), diskNames(QStringLiteral("/F")));

    const MivFileDataPtr sticky = child(child(root, QStringLiteral("G")), QStringLiteral("sticky"));
    ASSERT_NE(sticky, nullptr);
    // The server answered the DELE with success, so remove() has no error to report. Only the new
    // listing on the next line reveals that the file is still there.
    EXPECT_TRUE(std::dynamic_pointer_cast<IMivRemovable>(sticky)->remove().isNull());
    EXPECT_EQ(names(child(root, QStringLiteral("G"))), QStringList{QStringLiteral("sticky")});
    // Its folder is not empty, so the server refuses the folder.
    EXPECT_EQ(std::dynamic_pointer_cast<IMivRemovable>(child(root, QStringLiteral("G")))->remove().code(),
              CURLE_QUOTE_ERROR);
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/G/sticky")));
    EXPECT_TRUE(shown().isEmpty()) << "the caller shows command errors";
}

TEST_F(MivFtpCommandsTest, ADeleteOnAClosedConnectionFailsAndSendsNothing)
{
    writeFile(m_dir + QStringLiteral("/file"));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);
    const MivFileDataPtr file = child(root, QStringLiteral("file"));
    ASSERT_NE(file, nullptr);
    // Closed only after the item was fetched, since child() needs a working connection to list the
    // folder.
    root->close();
    const qsizetype before = mark();
    const plat::Error error = std::dynamic_pointer_cast<IMivRemovable>(file)->remove();
    EXPECT_EQ(error.code(), -300);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("FTP Connection closed"));
    // The other commands that do not open the connection say so as well.
    plat::Error chmodError;
    EXPECT_FALSE(std::dynamic_pointer_cast<MivFtpFileData>(file)->setPosix(0600, nullptr, &chmodError));
    EXPECT_EQ(chmodError.code(), -300);
    plat::Error folderError;
    EXPECT_EQ(root->makeFolderWithName(QStringLiteral("new"), &folderError), nullptr);
    EXPECT_EQ(folderError.code(), -300);
    // The mark was taken after the close, so an empty log shows that none of the three commands
    // reached the server and none logged in again to try.
    EXPECT_TRUE(commandsSince(before).isEmpty());
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/file")));
    EXPECT_FALSE(onDisk(m_dir + QStringLiteral("/new")));
}

// CR, LF or a character the item's encoding cannot carry never reaches a
// command line: the command fails with -35 and nothing of it is sent, also
// not the rest of a folder's delete.
TEST_F(MivFtpCommandsTest, NamesThatCannotBeSentAreRefusedBeforeAnythingIsSent)
{
    writeFile(m_dir + QStringLiteral("/file"));
    writeFile(m_dir + QStringLiteral("/mixed/plain"));
    // The bytes C3 A9 are "é" in UTF-8, so the file is called "été". It sits beside "plain", whose
    // name ASCII can carry, so a delete that started before checking every name would show.
    writeFile(m_dir + QString::fromUtf8("/mixed/\xC3\xA9t\xC3\xA9"));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);
    const auto file = std::dynamic_pointer_cast<MivFtpFileData>(child(root, QStringLiteral("file")));
    ASSERT_NE(file, nullptr);

    const qsizetype before = mark();
    struct Case
    {
        const char* what;
        // Returns whether the command succeeded. Calls that return an item are turned into a bool
        // by comparing with null, so one loop can check them all.
        std::function<bool(plat::Error*)> run;
    };
    // Sent as it stands, the second case would put "DELE file" on a line of its own, which the
    // server would take as a separate command. The check at the end that the file still exists
    // covers this.
    const Case cases[] = {
        {"rename with CR", [&](plat::Error* e) { return file->rename(QStringLiteral("x\ry"), true, e); }},
        {"rename with LF", [&](plat::Error* e) { return file->rename(QStringLiteral("x\nDELE file"), false, e); }},
        {"folder with LF",
         [&](plat::Error* e) { return root->makeFolderWithName(QStringLiteral("a\nb"), e) != nullptr; }},
        {"file with CR", [&](plat::Error* e) { return root->makeFileWithName(QStringLiteral("a\rb"), e) != nullptr; }},
        {"permissions of a name with NUL",
         [&](plat::Error* e) {
             // createChild makes the item without a listing, so it can carry a name with a NUL
             // character, which no file on the disk could have.
             const auto odd =
                 std::dynamic_pointer_cast<MivFtpFileData>(root->createChild(QStringLiteral("a") + QChar(0), false));
             return odd->setPosix(0644, nullptr, e);
         }},
    };
    for (const Case& c : cases) {
        // A new error for each case, so a code left by an earlier one cannot satisfy the check.
        plat::Error error;
        EXPECT_FALSE(c.run(&error)) << c.what;
        EXPECT_EQ(error.code(), kFtpTextCannotBeEncoded) << c.what;
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("A name holding a line break cannot be sent to the server. Command cannot be processed"))
            << c.what;
    }

    // In plain ASCII "été" has no bytes: the folder is left whole, not
    // emptied up to that name.
    root->setEncoding(1);
    // Fetched after the encoding was switched to ASCII, so the folder's item is created under the
    // encoding being tested.
    const MivFileDataPtr mixed = child(root, QStringLiteral("mixed"));
    ASSERT_NE(mixed, nullptr);
    const plat::Error refused = std::dynamic_pointer_cast<IMivRemovable>(mixed)->remove();
    EXPECT_EQ(refused.code(), kFtpTextCannotBeEncoded);
    // The alert says which encoding could not hold the name.
    EXPECT_EQ(refused.localizedDescription(),
              QStringLiteral("Text cannot be encoded in the connection's encoding, Western (ASCII). Command cannot be "
                             "processed"));
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/mixed/plain")));

    // The mark dates from before the first case, so this one check covers the five refused
    // commands and the refused folder delete.
    EXPECT_EQ(changes(commandsSince(before)), QStringList());
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/file")));
}

TEST_F(MivFtpCommandsTest, RenamesOnAnOpenOrClosedConnection)
{
    for (const char* file : {"old.txt", "closed.txt", "dir/inside"})
        writeFile(m_dir + QLatin1Char('/') + QLatin1String(file));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);

    // With refresh the item moves to the new URL under the same parent.
    const MivFileDataPtr old = child(root, QStringLiteral("old.txt"));
    ASSERT_NE(old, nullptr);
    // Kept from before the rename, so the later comparison shows that the item still has the very
    // same parent object.
    const MivFileDataPtr parent = old->parent();
    plat::Error error;
    ASSERT_TRUE(old->rename(QStringLiteral("new name.txt"), true, &error)) << error.description().toStdString();
    EXPECT_EQ(old->name(), QStringLiteral("new name.txt"));
    // QUrl's path() decodes by default, so the space appears as a space here and not as "%20".
    EXPECT_EQ(std::dynamic_pointer_cast<MivFtpFileData>(old)->fileURL().path(),
              QStringLiteral("/%1/new name.txt").arg(m_name));
    EXPECT_EQ(old->parent(), parent);
    EXPECT_FALSE(old->folder());
    EXPECT_EQ(diskNames(QStringLiteral("/")),
              (QStringList{QStringLiteral("closed.txt"), QStringLiteral("dir"), QStringLiteral("new name.txt")}));

    // A folder renamed with refresh is still a folder that lists its content.
    const MivFileDataPtr dir = child(root, QStringLiteral("dir"));
    ASSERT_NE(dir, nullptr);
    ASSERT_TRUE(dir->rename(QStringLiteral("dir2"), true, &error)) << error.description().toStdString();
    EXPECT_TRUE(dir->folder());
    EXPECT_EQ(dir->name(), QStringLiteral("dir2"));
    EXPECT_EQ(names(dir), QStringList{QStringLiteral("inside")});

    // A closed connection is opened for the rename (a new log-in) and
    // closed again after it.
    const MivFileDataPtr closed = child(root, QStringLiteral("closed.txt"));
    ASSERT_NE(closed, nullptr);
    root->close();
    const qsizetype before = mark();
    ASSERT_TRUE(closed->rename(QStringLiteral("reopened.txt"), false, &error)) << error.description().toStdString();
    EXPECT_FALSE(root->active());
    const QStringList log = commandsSince(before);
    // Exactly one USER after the mark: the connection was opened once for the whole rename, not
    // once for each of RNFR and RNTO.
    EXPECT_EQ(log.count(QStringLiteral("USER tester")), 1);
    EXPECT_EQ(changes(log), (QStringList{QStringLiteral("RNFR closed.txt"), QStringLiteral("RNTO reopened.txt")}));
    EXPECT_TRUE(onDisk(m_dir + QStringLiteral("/reopened.txt")));

    // A refused rename is an error and leaves the connection as it was.
    ASSERT_EQ(root->connect(false, nullptr), 0);
    // No such file exists, so a listing could not supply the item; createChild makes it directly
    // and the refusal comes from the server.
    const auto missing = root->createChild(QStringLiteral("missing.txt"), false);
    EXPECT_FALSE(missing->rename(QStringLiteral("other.txt"), true, &error));
    EXPECT_EQ(error.code(), CURLE_QUOTE_ERROR);
    EXPECT_TRUE(root->active());
    // Refresh was asked for, but a failed rename must not move the item to the new name.
    EXPECT_EQ(missing->name(), QStringLiteral("missing.txt"));
}

TEST_F(MivFtpCommandsTest, MakesFoldersAndEmptyFilesInTheRightFolder)
{
    ASSERT_TRUE(QDir().mkpath(m_dir + QStringLiteral("/sub")));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);
    const qsizetype before = mark();
    plat::Error error;
    const MivFileDataPtr made = root->makeFolderWithName(QStringLiteral("made folder"), &error);
    ASSERT_NE(made, nullptr) << error.description().toStdString();
    EXPECT_TRUE(made->folder());
    EXPECT_EQ(made->name(), QStringLiteral("made folder"));
    EXPECT_TRUE(QFileInfo(m_dir + QStringLiteral("/made folder")).isDir());

    const MivFileDataPtr empty = root->makeFileWithName(QStringLiteral("empty.txt"), &error);
    ASSERT_NE(empty, nullptr) << error.description().toStdString();
    EXPECT_FALSE(empty->folder());
    EXPECT_EQ(QFileInfo(m_dir + QStringLiteral("/empty.txt")).size(), 0);
    // The empty file is made by a STOR with no content, so two creations give exactly two changing
    // commands.
    EXPECT_EQ(changes(commandsSince(before)),
              (QStringList{QStringLiteral("MKD made folder"), QStringLiteral("STOR empty.txt")}));

    // A folder addressed without its trailing "/" gets the new folder
    // inside, not beside it.
    const auto sub = MivUrlFileData::createWithURL<MivFtpFileData>(
        s_server->url(QStringLiteral("ftp"), QStringLiteral("tester"), QStringLiteral("secret"),
                      QStringLiteral("/%1/sub").arg(m_name)),
        false);
    // Shares the root's open connection, as this item was built from a URL and has none yet;
    // makeFolderWithName does not open one itself.
    sub->setConnection(root->con());
    ASSERT_NE(sub->makeFolderWithName(QStringLiteral("inner"), &error), nullptr) << error.description().toStdString();
    EXPECT_TRUE(QFileInfo(m_dir + QStringLiteral("/sub/inner")).isDir());
    EXPECT_FALSE(onDisk(m_dir + QStringLiteral("/inner")));
}

TEST_F(MivFtpCommandsTest, PermissionsAndDatesReachTheServer)
{
    writeFile(m_dir + QStringLiteral("/f"));
    const auto root = connectedRoot();
    ASSERT_NE(root, nullptr);
    const auto file = std::dynamic_pointer_cast<MivFtpFileData>(child(root, QStringLiteral("f")));
    ASSERT_NE(file, nullptr);
    // The mask 07777 drops the file type bits and keeps the permissions with setuid, setgid and
    // sticky. A failed stat gives 0, which matches none of the modes expected below.
    const auto modeOnDisk = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(m_dir + QStringLiteral("/f")).constData(), &info) == 0 ? info.st_mode & 07777
                                                                                               : 0u;
    };

    const qsizetype before = mark();
    plat::Error error;
    ASSERT_TRUE(file->setPosix(04755, nullptr, &error)) << error.description().toStdString();
    // Only the lower nine bits are sent: 04755 goes out as 755. The item still remembers the full
    // 04755, while the file on the disk has 0755.
    EXPECT_EQ(changes(commandsSince(before)), QStringList{QStringLiteral("SITE CHMOD 755 f")});
    EXPECT_EQ(file->posix(), std::optional<qint64>(04755));
    EXPECT_EQ(modeOnDisk(), 0755u);

    // After a copy: the source's mode when permissions are copied, on the
    // copy's own connection when its context has one; nothing otherwise.
    const auto source = MivUrlFileData::createWithURL<MivFtpFileData>(file->fileURL(), false);
    source->setPosix(0600);
    const qsizetype quiet = mark();
    // With the second argument false, permissions are not copied. That counts as success and sends
    // no command, although the source's mode differs.
    EXPECT_TRUE(file->copyAttributes(source, false, nullptr, &error));
    EXPECT_TRUE(changes(commandsSince(quiet)).isEmpty());
    const auto context = MivCopyContext::create();
    const auto own = std::make_shared<MivFtpConnection>();
    own->doOpenHandle();
    // The context offers its connection under the key "handle". It has not logged in yet, so the
    // single USER checked below shows that the command used it and not the root's open connection.
    context->setValue(QStringLiteral("handle"), QVariant::fromValue(own));
    const qsizetype copied = mark();
    ASSERT_TRUE(file->copyAttributes(source, true, context, &error)) << error.description().toStdString();
    EXPECT_EQ(commandsSince(copied).count(QStringLiteral("USER tester")), 1) << "the context's connection logs in";
    EXPECT_EQ(modeOnDisk(), 0600u);

    // SRFT, in local time; the item takes the date.
    const QDateTime date(QDate(2021, 6, 7), QTime(8, 9, 10), QTimeZone::utc());
    const qsizetype dated = mark();
    // No error can be returned here, so a refusal would go to the presenter; the empty shown() at
    // the end rules that out. The time sent is local: in a zone two hours ahead of UTC, 08:09:10
    // becomes 20210607100910.
    file->updateModTime(date, nullptr);
    EXPECT_EQ(
        changes(commandsSince(dated)),
        QStringList{QStringLiteral("SRFT %1 f").arg(date.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")))});
    EXPECT_EQ(QFileInfo(m_dir + QStringLiteral("/f")).lastModified().toUTC(), date);
    EXPECT_EQ(file->modificationDate(), date);
    EXPECT_TRUE(shown().isEmpty());
}

// A read-only server refuses: the caller gets the refusal (or sees it when
// it gave no out-parameter). The item still takes the mode and the date it
// was given, as the panel shows what was asked until it lists again.
TEST_F(MivFtpCommandsTest, ARefusingServerReportsEveryCommand)
{
    FtpTestServer* server = vsftpd();
    ASSERT_NE(server, nullptr);
    // Written straight to the disk under the server's root, as this server accepts no uploads.
    writeFile(server->root() + QStringLiteral("/ro.txt"));
    const auto root = connect(*server, server->url(QStringLiteral("ftp"), QStringLiteral("anonymous"), QString()));
    ASSERT_NE(root, nullptr);
    const auto file = std::dynamic_pointer_cast<MivFtpFileData>(child(root, QStringLiteral("ro.txt")));
    ASSERT_NE(file, nullptr);

    plat::Error error;
    EXPECT_EQ(root->makeFolderWithName(QStringLiteral("nope"), &error), nullptr);
    EXPECT_EQ(error.code(), CURLE_QUOTE_ERROR);
    EXPECT_EQ(root->makeFileWithName(QStringLiteral("nope.txt"), &error), nullptr);
    // Making a file is an upload and not a quoted command like the others, so the test asks for an
    // error without fixing its code.
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(file->rename(QStringLiteral("other.txt"), true, &error));
    EXPECT_EQ(error.code(), CURLE_QUOTE_ERROR);
    EXPECT_EQ(file->name(), QStringLiteral("ro.txt"));
    EXPECT_FALSE(file->setPosix(0600, nullptr, &error));
    EXPECT_EQ(error.code(), CURLE_QUOTE_ERROR);
    EXPECT_EQ(file->posix(), std::optional<qint64>(0600));
    EXPECT_NE(std::dynamic_pointer_cast<IMivRemovable>(file)->remove().code(), 0);
    // Every call so far returned its error or filled an out-parameter, so nothing may have reached
    // the presenter.
    EXPECT_TRUE(shown().isEmpty());

    const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    file->updateModTime(date, nullptr);
    // updateModTime has no way to return an error, so the refusal is shown. The updatePosix call
    // below passes null for the error and adds the second one.
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().value(0).code(), CURLE_QUOTE_ERROR);
    EXPECT_EQ(file->modificationDate(), date);
    EXPECT_FALSE(file->updatePosix(0644, QString(), QString(), nullptr));
    EXPECT_EQ(shown().size(), 2) << "without an out-parameter the refusal is shown";
    EXPECT_TRUE(onDisk(server->root() + QStringLiteral("/ro.txt")));
    EXPECT_FALSE(onDisk(server->root() + QStringLiteral("/nope")));
}

// The folder made for an item while going up is a folder named after its
// URL, on the item's connection.
TEST(MivFtpParentTest, AParentMadeWhileGoingUpSharesTheConnection)
{
    // The factory makes the parent, as in the program; only for this test.
    MivItemHooks::setMakeInstanceForURL(
        [](const QUrl& url, bool withRefresh) { return MivFileDataManager::makeInstanceForURL(url, withRefresh); });
    // The hook is shared by the whole program. The guard clears it on every way out, including a
    // failed ASSERT, so later tests do not inherit it.
    const auto clearHook = qScopeGuard([] { MivItemHooks::setMakeInstanceForURL(nullptr); });
    const auto item = MivUrlFileData::createWithURL<MivFtpFileData>(
        QUrl(QStringLiteral("ftp://u:p@127.0.0.1:2121/a/b%20c/file.txt")), false);
    // Never opened, so no server is needed at this address; the test compares only which
    // connection object the two items hold.
    const auto connection = std::make_shared<MivFtpConnection>();
    item->setConnection(connection);
    const auto parent = std::dynamic_pointer_cast<MivFtpFileData>(item->resolveParent());
    ASSERT_NE(parent, nullptr);
    // Going up from "/a/b%20c/file.txt" gives the folder "/a/b%20c/"; the name is its last part,
    // decoded to "b c". The path keeps its trailing "/", which marks it as a folder.
    EXPECT_EQ(parent->name(), QStringLiteral("b c"));
    EXPECT_TRUE(parent->folder());
    EXPECT_EQ(parent->con(), connection);
    EXPECT_EQ(parent->fileURL().path(), QStringLiteral("/a/b c/"));
}

} // namespace
