/*
 * Drives an SFTP connection object through its path operations and compares what it reports with
 * what is really on disk. One test uses a connection that was never set up; the others derive from
 * a fixture that serves a folder through sshd, open a session with connectRoot(), prepare files
 * locally and then look at the results through the local file system. The operations report in two
 * ways: some return a libssh2 code or a length, others return a bool and fill an error object.
 * Several tests reuse one error object, so it is reset wherever a later check must not be met by
 * an earlier failure. Tests that end a session also check that the same connection object works
 * again after a new set-up.
 */
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/SftpTestSupport.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <atomic>
#include <csignal>
#include <thread>

using sftptest::linkText;
using sftptest::modeOf;
using sftptest::readAll;
using sftptest::serverBytes;
using sftptest::writeAll;

namespace {

// Reads the SFTP status number that an error carries in its user info, next to its own code. A
// missing entry converts to 0, which is LIBSSH2_FX_OK, so a comparison with a failure status
// cannot pass by accident.
qulonglong statusOf(const plat::Error& error)
{
    return error.userInfo().value(QString::fromLatin1(MivSshFileErrorDomain)).toULongLong();
}

// --- Without a server ---

// A connection that is not (or no longer) set up refuses every operation,
// and the ones that report errors say why: a failure never comes without one.
TEST(MivSftpOperationsOffline, AClosedConnectionRefusesEverything)
{
    const auto connection = std::make_shared<MivSshConnection>();
    const QByteArray path("/tmp");
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    LIBSSH2_SFTP_STATVFS statistics{};
    // Starts filled so that the isEmpty() check after realPath() shows that a refused call clears
    // its output instead of leaving old bytes in it.
    QByteArray target("kept");
    EXPECT_EQ(connection->attributesForPath(path, &attrs), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_EQ(connection->setAttributesForPath(path, &attrs), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_EQ(connection->fileSystemStatistics(&statistics, path), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_EQ(connection->realPath(path, &target), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(connection->unlinkFile(path), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_EQ(connection->removeDir(path), LIBSSH2_ERROR_SOCKET_DISCONNECT);
    EXPECT_FALSE(connection->checkExists(path));
    EXPECT_FALSE(connection->openPath(path));
    // Closing an empty handle on a connection without a session has to be harmless; returning from
    // the call is the whole check.
    connection->closeHandle({});

    // Gives the operations that fill an error one common signature, so the loop below holds them
    // all to the same domain, code and text.
    const std::function<bool(plat::Error*)> reporting[] = {
        [&](plat::Error* e) { return connection->rename(path, "/tmp/b", e); },
        [&](plat::Error* e) { return connection->removeForPath(path, true, e); },
        [&](plat::Error* e) { return connection->makeFolderForPath(path, e); },
        [&](plat::Error* e) { return connection->makeSymlinkForPath(path, "/tmp/l", e); },
        [&](plat::Error* e) { return connection->makeFileForPath(path, e); },
    };
    for (const auto& operation : reporting) {
        // A new error for each operation: one that failed without filling it in would otherwise
        // pass on the values of the one before.
        plat::Error error;
        EXPECT_FALSE(operation(&error));
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
        EXPECT_EQ(error.code(), LIBSSH2_ERROR_SOCKET_DISCONNECT);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Not connected to SFTP server"));
    }
}

// --- Against sshd ---

class MivSftpOperationsTest : public sftptest::SftpServerTest
{};

TEST_F(MivSftpOperationsTest, NewFoldersFilesAndLinksAsTheServerHasThem)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    plat::Error error;

    ASSERT_TRUE(connection->makeFolderForPath(serverBytes(served("folder")), &error))
        << error.description().toStdString();
    // The octal value holds type and permissions together: 040000 for a directory plus 0755. The
    // file below is 0100000 for a regular file plus 0644. The mode seen on disk is what the
    // server's umask leaves over.
    EXPECT_EQ(modeOf(served("folder")), 040755);
    ASSERT_TRUE(connection->makeFileForPath(serverBytes(served("empty")), &error)) << error.description().toStdString();
    EXPECT_EQ(modeOf(served("empty")), 0100644);
    EXPECT_EQ(QFileInfo(served("empty")).size(), 0);

    // The text of the link comes first, the link to make second.
    ASSERT_TRUE(connection->makeSymlinkForPath("folder", serverBytes(served("link")), &error))
        << error.description().toStdString();
    // Masking with S_IFMT keeps only the type, since the permission bits of a symbolic link differ
    // between platforms.
    EXPECT_EQ(modeOf(served("link")) & S_IFMT, S_IFLNK);
    EXPECT_EQ(linkText(served("link")), QByteArray("folder"));
    EXPECT_EQ(modeOf(served("folder")), 040755) << "the folder itself is untouched";

    // Names that exist: the server's generic failure, and nothing changed.
    ASSERT_TRUE(writeAll(served("kept"), "the user's words"));
    // Each entry asks for a name that is already taken: "folder" was made above and "kept" was
    // just written. The lambdas differ only in the operation, so one set of checks covers them.
    const struct
    {
        const char* what;
        std::function<bool(plat::Error*)> make;
    } taken[] = {
        {"folder", [&](plat::Error* e) { return connection->makeFolderForPath(serverBytes(served("folder")), e); }},
        {"file over a file",
         [&](plat::Error* e) { return connection->makeFileForPath(serverBytes(served("kept")), e); }},
        {"link over a file",
         [&](plat::Error* e) { return connection->makeSymlinkForPath("x", serverBytes(served("kept")), e); }},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.what);
        // The error object is shared by the entries, so it is cleared before each call.
        error = plat::Error();
        EXPECT_FALSE(c.make(&error));
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
        // Here the code is the server's status, which is positive; libssh2's own session errors
        // are negative. Both kinds can therefore share one error domain without being confused.
        EXPECT_EQ(error.code(), LIBSSH2_FX_FAILURE);
        EXPECT_EQ(statusOf(error), qulonglong(LIBSSH2_FX_FAILURE));
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Operation failed"));
    }
    // Read back from disk, because a request that opened the existing file with truncation could
    // report a failure and still have emptied it.
    EXPECT_EQ(readAll(served("kept")), QByteArray("the user's words"));
    EXPECT_EQ(modeOf(served("folder")), 040755);

    // libssh2 1.10 reads a link request's number as its status: the first
    // request of a session, refused, read as done.
    const auto fresh = connectRoot();
    // A new session is needed because the case depends on low request numbers; the first
    // connection has already used up its early ones.
    ASSERT_TRUE(fresh);
    error = plat::Error();
    // The parent folder "missing" does not exist, so the server has to refuse. The check is that
    // the call returns false with a described error; the exact code is left open.
    EXPECT_FALSE(fresh->makeSymlinkForPath("x", serverBytes(served("missing/link")), &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
}

// OpenSSH speaks version 3: its rename never replaces a name that exists,
// whatever the flags ask for.
TEST_F(MivSftpOperationsTest, RenameOntoAnExistingNameIsRefused)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(writeAll(served("a"), "first"));
    ASSERT_TRUE(writeAll(served("b"), "second"));
    plat::Error error;
    EXPECT_FALSE(connection->rename(serverBytes(served("a")), serverBytes(served("b")), &error));
    EXPECT_EQ(error.code(), LIBSSH2_FX_FAILURE);
    EXPECT_EQ(statusOf(error), qulonglong(LIBSSH2_FX_FAILURE));
    // Both files are read, since a refused rename must neither remove the source nor touch the
    // target.
    EXPECT_EQ(readAll(served("a")), QByteArray("first"));
    EXPECT_EQ(readAll(served("b")), QByteArray("second"));

    ASSERT_TRUE(connection->rename(serverBytes(served("a")), serverBytes(served("c")), &error))
        << error.description().toStdString();
    // With the free name "c" the same call succeeds, and the old name has to go: a rename moves
    // the file and leaves no copy.
    EXPECT_FALSE(QFile::exists(served("a")));
    EXPECT_EQ(readAll(served("c")), QByteArray("first"));

    error = plat::Error();
    EXPECT_FALSE(connection->rename(serverBytes(served("gone")), serverBytes(served("d")), &error));
    EXPECT_EQ(error.code(), LIBSSH2_FX_NO_SUCH_FILE);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No such file or directory"));
}

// The flag passed to removeForPath() is true for the folders and false for files and for the link,
// even though that link leads to a folder. Every outcome is checked on disk as well as through the
// return value.
TEST_F(MivSftpOperationsTest, RemovingFilesFoldersAndLinks)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(QDir().mkpath(served("full/inner")));
    ASSERT_TRUE(QDir().mkpath(served("empty")));
    ASSERT_TRUE(writeAll(served("file"), "x"));
    ASSERT_TRUE(QFile::link(served("full"), served("to-full")));
    plat::Error error;

    // A folder that is not empty stays, whole.
    EXPECT_FALSE(connection->removeForPath(serverBytes(served("full")), true, &error));
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
    EXPECT_EQ(statusOf(error), qulonglong(LIBSSH2_FX_FAILURE)) << error.description().toStdString();
    EXPECT_TRUE(QFileInfo(served("full/inner")).isDir());

    // A link to a folder goes as a link.
    EXPECT_TRUE(connection->removeForPath(serverBytes(served("to-full")), false, &error))
        << error.description().toStdString();
    // modeOf() looks at the name itself without following it and yields -1 when nothing is there,
    // so it also tells a removed link from one whose target is missing.
    EXPECT_EQ(modeOf(served("to-full")), -1);
    EXPECT_TRUE(QFileInfo(served("full/inner")).isDir());

    EXPECT_TRUE(connection->removeForPath(serverBytes(served("empty")), true, &error));
    EXPECT_TRUE(connection->removeForPath(serverBytes(served("file")), false, &error));
    EXPECT_EQ(modeOf(served("empty")), -1);
    EXPECT_EQ(modeOf(served("file")), -1);

    // Removing the same file a second time is an error, not a silent success.
    error = plat::Error();
    EXPECT_FALSE(connection->removeForPath(serverBytes(served("file")), false, &error));
    EXPECT_EQ(error.code(), LIBSSH2_FX_NO_SUCH_FILE);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No such file or directory"));
}

// A link's own text and the path it finally leads to; a loop ends in an
// error, and an answer longer than the buffer is an error, never a path cut
// short.
TEST_F(MivSftpOperationsTest, LinkChainsLoopsAndLongAnswers)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(writeAll(served("end"), "x"));
    // The links hold bare names, so one leads to two and two to end. Reading the link "one" gives
    // just "two", while resolving it gives the full path of "end".
    ASSERT_TRUE(QFile::link(QStringLiteral("end"), served("two")));
    ASSERT_TRUE(QFile::link(QStringLiteral("two"), served("one")));
    // Each of the two links names the other. The first is made while its target does not exist
    // yet, which a symbolic link allows.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-b"), served("loop-a")));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop-a"), served("loop-b")));
    // With its end, a 1,023-byte answer fills the buffer exactly.
    const QByteArray fits(kSftpPathBufferSize - 1, 'f');
    // One byte longer than the text above, so 1,024 bytes: it fills the buffer by itself and
    // leaves no room for the end.
    const QByteArray tooLong(kSftpPathBufferSize, 'l');
    // A symbolic link stores its text as it is and needs no existing target, so the lengths on
    // disk are exactly those chosen above.
    ASSERT_EQ(::symlink(fits.constData(), serverBytes(served("fits")).constData()), 0);
    ASSERT_EQ(::symlink(tooLong.constData(), serverBytes(served("too-long")).constData()), 0);
    // A real path past the buffer: nested folders of 200 bytes each.
    QString deep = served();
    // Each pass adds 201 bytes, a slash and a 200-byte name, which stays below the usual limit of
    // 255 bytes for one name. From a 60-byte start the length goes 261, 462, 663, 864, 1,065 and
    // the loop ends, as 1,065 is more than 1,024.
    while (serverBytes(deep).size() <= kSftpPathBufferSize)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));

    // The server resolves every link on the way, including any above the served folder, so the
    // expected answer has to be the canonical path and not the one the test uses.
    const QByteArray canonicalEnd = serverBytes(QFileInfo(served("end")).canonicalFilePath());
    // readLink picks the call: true reads the text of one link with symlinkPath(), false resolves
    // the whole path with realPath(). A code other than 0 is the exact return value expected.
    const struct
    {
        const char* what;
        bool readLink;
        QString path;
        int code; // 0: the answer below
        QByteArray answer;
    } cases[] = {
        {"one step of the chain", true, served("one"), 0, "two"},
        {"the whole chain", false, served("one"), 0, canonicalEnd},
        {"a plain file", false, served("end"), 0, canonicalEnd},
        {"a link text that fits", true, served("fits"), 0, fits},
        {"a link text one byte too long", true, served("too-long"), LIBSSH2_ERROR_BUFFER_TOO_SMALL, {}},
        {"a deep real path", false, deep, LIBSSH2_ERROR_BUFFER_TOO_SMALL, {}},
        {"a loop", false, served("loop-a"), LIBSSH2_ERROR_SFTP_PROTOCOL, {}},
        {"not a link", true, served("end"), LIBSSH2_ERROR_SFTP_PROTOCOL, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Not empty at the start, so the isEmpty() check below shows that a failure clears the
        // answer.
        QByteArray answer("stale");
        const int rc = c.readLink ? connection->symlinkPath(serverBytes(c.path), &answer)
                                  : connection->realPath(serverBytes(c.path), &answer);
        if (c.code == 0) {
            // Success returns the length of the answer, not 0: 3 for "two" and 1,023 for the text
            // that just fits.
            EXPECT_EQ(rc, c.answer.size());
            EXPECT_EQ(answer, c.answer);
            continue;
        }
        EXPECT_EQ(rc, c.code);
        EXPECT_TRUE(answer.isEmpty());
        plat::Error error;
        // These two calls return only a number; processResultCode() turns it into an error with a
        // domain and a text. It is given the code of the call just made.
        EXPECT_FALSE(connection->processResultCode(rc, "path", &error));
        EXPECT_EQ(error.domain(), QString::fromLatin1(MivRemoteFileErrorDomain));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    EXPECT_TRUE(connection->connected()) << "errors of single requests leave the session usable";
}

// The server would act on the part of a path before a NUL byte.
TEST_F(MivSftpOperationsTest, PathsWithANulByteAreRefused)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    // The explicit length of 6 counts the NUL and the five characters "/tail". Without it the
    // constructor would stop at the NUL and append nothing, and the path would be an ordinary one.
    const QByteArray withNul = serverBytes(served("made")) + QByteArray("\0/tail", 6);
    plat::Error error;
    EXPECT_FALSE(connection->makeFolderForPath(withNul, &error));
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_INVAL);
    EXPECT_FALSE(connection->makeFileForPath(withNul, &error));
    // Here the NUL sits in the second path, so both arguments have to be checked, not just the
    // first.
    EXPECT_FALSE(connection->rename(serverBytes(served()), withNul, &error));
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    EXPECT_EQ(connection->attributesForPath(withNul, &attrs), LIBSSH2_ERROR_INVAL);
    // If the folder or the file request had gone out cut at the NUL, "made" would now exist.
    EXPECT_EQ(modeOf(served("made")), -1);
    EXPECT_TRUE(QFileInfo(served()).isDir());
    EXPECT_TRUE(connection->connected());
}

// An open that fails with a session error is tried three times in all;
// waiting for the socket does not count, and a failure that libssh2 did not
// record ends it at once.
TEST_F(MivSftpOperationsTest, OpenTriesThreeTimes)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(writeAll(served("file"), "x"));
    const struct
    {
        const char* what;
        int failures;
        int code;
        int attempts;
        bool opened;
        bool usableAfter;
    } cases[] = {
        {"two failures", 2, LIBSSH2_ERROR_SFTP_PROTOCOL, 3, true, true},
        {"three failures", 3, LIBSSH2_ERROR_SFTP_PROTOCOL, 3, false, true},
        {"failing on", 9, LIBSSH2_ERROR_ALLOC, 3, false, true},
        {"nothing recorded", 9, 0, 1, false, true},
        {"a dead socket", 9, LIBSSH2_ERROR_SOCKET_SEND, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that costs the session must not spoil the one after it, so a new connection is
        // made when the shared one is down.
        const auto live = connection->connected() ? connection : connectRoot();
        ASSERT_TRUE(live);
        // Attempts that ended: a call that would block is no attempt.
        int attempts = 0;
        // Replaces the call that opens a handle for as long as this case runs. The lambda refers
        // to locals of the loop body, so it must be taken out again before they go out of scope.
        live->setOpenCallForTesting([&](LIBSSH2_SFTP* sftp, const QByteArray& path, unsigned long flags, long mode,
                                        int type) -> LIBSSH2_SFTP_HANDLE* {
            if (attempts < c.failures) {
                ++attempts;
                // Records the error in the session, where a real failure would leave it. Code 0
                // stands for a failure that left nothing recorded.
                libssh2_session_set_last_error(live->session(), c.code, "injected");
                return nullptr;
            }
            LIBSSH2_SFTP_HANDLE* const handle =
                libssh2_sftp_open_ex(sftp, path.constData(), unsigned(path.size()), flags, mode, type);
            // A null result with LIBSSH2_ERROR_EAGAIN means that the answer has not come yet and
            // the same open is to be called again, so it is not counted. A handle or any other
            // error ends the attempt.
            if (handle || libssh2_session_last_errno(live->session()) != LIBSSH2_ERROR_EAGAIN)
                ++attempts;
            return handle;
        });
        const MivSshConnection::Handle handle =
            live->openHandleFor(serverBytes(served("file")), LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(bool(handle), c.opened);
        // In the cases that fail the handle is empty, and closing it must still be allowed.
        live->closeHandle(handle);
        live->setOpenCallForTesting(nullptr);
        EXPECT_EQ(live->connected(), c.usableAfter);
    }
}

// A handle of a session that has gone is never handed to libssh2 again,
// also not once a new session runs on the same connection.
TEST_F(MivSftpOperationsTest, HandlesOfAClosedSessionAreLeftAlone)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    const MivSshConnection::Handle folder = connection->openPath(serverBytes(served()));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(connection->isLive(folder));
    EXPECT_TRUE(connection->disconnect());
    EXPECT_FALSE(connection->isLive(folder));
    // The handle belongs to a session that has ended, so the call has to return without passing it
    // to libssh2.
    connection->closeHandle(folder);

    plat::Error error;
    ASSERT_TRUE(connection->reconnectForUrl(rootUrl(), 10, server().clientKey(), nullptr, &error))
        << error.description().toStdString();
    // The connection is up again, yet the old handle stays dead: being live depends on the session
    // that opened it, not on whether the connection has one now.
    EXPECT_FALSE(connection->isLive(folder));
    connection->closeHandle(folder);
    const MivSshConnection::Handle again = connection->openPath(serverBytes(served()));
    ASSERT_TRUE(again);
    EXPECT_TRUE(connection->isLive(again));
    connection->closeHandle(again);
    // The new session still answers after an attempt to close the old handle on it.
    EXPECT_TRUE(connection->checkExists(serverBytes(served())));
}

// A server that stops answering mid-request: the call ends with an error
// after the time-out, the session counts as gone (libssh2 would hand the
// late answer to the next request of the same kind), and the next set-up
// starts anew.
TEST_F(MivSftpOperationsTest, AServerThatStopsAnsweringEndsTheSession)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(writeAll(served("file"), "x"));
    // Shortened only after the connection is up, so the set-up ran with the usual time-out and
    // just the request below has to wait this one out.
    connection->setTimeOut(1);
    const QList<pid_t> children = server().sessionProcesses();
    ASSERT_FALSE(children.isEmpty());
    // SIGSTOP freezes the processes but leaves their sockets open. The client sees silence and not
    // a closed connection, so only the time-out can end the request.
    for (const pid_t child : children)
        ::kill(child, SIGSTOP);
    plat::Error error;
    EXPECT_FALSE(connection->makeFolderForPath(serverBytes(served("late")), &error));
    // Let go before anything is checked against the error, and no ASSERT stands between stop and
    // continue, so a failing check cannot leave stopped processes behind.
    for (const pid_t child : children)
        ::kill(child, SIGCONT);
    EXPECT_EQ(error.code(), LIBSSH2_ERROR_TIMEOUT) << error.description().toStdString();
    EXPECT_FALSE(connection->connected());
    // The file does exist. Without a session checkExists() answers false, so false alone does not
    // prove that a name is absent.
    EXPECT_FALSE(connection->checkExists(serverBytes(served("file"))));

    bool reconnected = false;
    ASSERT_TRUE(connection->reconnectForUrl(rootUrl(), 10, server().clientKey(), &reconnected, &error))
        << error.description().toStdString();
    EXPECT_TRUE(reconnected);
    // One name that exists and one that does not, so an answer left over from another request
    // could not satisfy both checks. The name "late" would not serve here: the server may still
    // have made that folder once it ran again.
    EXPECT_TRUE(connection->checkExists(serverBytes(served("file"))));
    EXPECT_FALSE(connection->checkExists(serverBytes(served("gone"))));
}

TEST_F(MivSftpOperationsTest, AttributesStatisticsAndExistence)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(writeAll(served("file"), "12345"));
    ASSERT_TRUE(QFile::link(QStringLiteral("file"), served("link")));
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    ASSERT_EQ(connection->attributesForPath(serverBytes(served("link")), &attrs), 0);
    EXPECT_EQ(attrs.permissions & LIBSSH2_SFTP_S_IFMT, LIBSSH2_SFTP_S_IFLNK) << "a link is not followed";
    // The same link asked about with LIBSSH2_SFTP_STAT, which follows it: the type is now that of
    // the file, and so is the size, 5 bytes for "12345" against 4 for the link's own text "file".
    ASSERT_EQ(connection->attributesOperForPath(serverBytes(served("link")), &attrs, LIBSSH2_SFTP_STAT), 0);
    EXPECT_EQ(attrs.permissions & LIBSSH2_SFTP_S_IFMT, LIBSSH2_SFTP_S_IFREG);
    EXPECT_EQ(attrs.filesize, 5u);

    LIBSSH2_SFTP_ATTRIBUTES change{};
    // The flags say which fields of the structure count. Without this bit the permissions below
    // would not be part of the request.
    change.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    change.permissions = 0600;
    ASSERT_EQ(connection->setAttributesForPath(serverBytes(served("file")), &change), 0);
    EXPECT_EQ(modeOf(served("file")), 0100600);

    LIBSSH2_SFTP_STATVFS statistics{};
    EXPECT_EQ(connection->fileSystemStatistics(&statistics, serverBytes(served())), 0);
    EXPECT_GT(statistics.f_blocks, 0u);
    EXPECT_NE(connection->fileSystemStatistics(&statistics, serverBytes(served("gone"))), 0);

    EXPECT_TRUE(connection->checkExists(serverBytes(served("link"))));
    EXPECT_FALSE(connection->checkExists(serverBytes(served("gone"))));
    // The link now points to nothing. checkExists() must still say yes, so it has to ask about the
    // name itself and not about what it leads to.
    ASSERT_TRUE(QFile::remove(served("file")));
    EXPECT_TRUE(connection->checkExists(serverBytes(served("link")))) << "a dangling link is still there";
}

// Threads sharing one session ask about different paths at once: each
// gets the answer about its own path. (libssh2 keeps one request of a kind
// in flight per channel; a second thread that came in while the first one's
// answer was awaited would take that answer for its own.)
TEST_F(MivSftpOperationsTest, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    const auto connection = connectRoot();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(QDir().mkpath(served("folder")));
    ASSERT_TRUE(writeAll(served("file"), "12345"));
    constexpr int kRounds = 300;
    // Both threads count into these, so they are atomic. Failures are kept apart from wrong
    // answers: if every request failed, wrong would stay 0 and show nothing.
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    // Each thread knows the type its path must have, and the two types differ, so an answer taken
    // from the other thread shows up as the wrong kind.
    const auto ask = [&](const QString& path, unsigned long kind) {
        for (int i = 0; i < kRounds; ++i) {
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            if (connection->attributesForPath(serverBytes(path), &attrs) != 0)
                ++failed;
            else if ((attrs.permissions & LIBSSH2_SFTP_S_IFMT) != kind)
                ++wrong;
        }
    };
    // Both threads run 300 rounds on the same connection, 600 requests in all. They use locals of
    // this test by reference, so both must be joined before the counters are read and before the
    // test returns.
    mivtest::TestThread folders([&] { ask(served("folder"), LIBSSH2_SFTP_S_IFDIR); });
    mivtest::TestThread files([&] { ask(served("file"), LIBSSH2_SFTP_S_IFREG); });
    folders.join();
    files.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

} // namespace
