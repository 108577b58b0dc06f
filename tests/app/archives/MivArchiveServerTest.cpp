/*
 * Runs the manifest plugin against real FTP servers, one writable and one read-only. Opening goes
 * from the server entry to a temporary local copy, which the root reads and deletes when it
 * closes. Packing goes the other way: the archive is written in a temporary folder, uploaded after
 * the root closes, and the result arrives through a callback. The tests look at the server's
 * folder on disk, so the checks do not depend on the FTP client that did the transfer.
 */
#include "ArchiveManifestTest.h"

#include "FileData/MivErrorPresenter.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>
#include <thread>

namespace {

using archivetest::ManifestTest;
using mivtest::FtpTestServer;
namespace ftpitems = mivtest::ftpitems;

// Archives on an FTP server (pyftpdlib, and vsftpd's read-only anonymous
// folder): opened through a temporary copy, packed through one.
class ArchiveServerTest : public ManifestTest
{
protected:
    // Presented errors are collected in the fixture rather than handed to the default
    // presentation.
    void SetUp() override
    {
        ManifestTest::SetUp();
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { shown.push_back(error); });
    }
    // The handler captures this fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        ManifestTest::TearDown();
    }

    // The expectation here does not stop the caller, which may get null and must check for it.
    std::unique_ptr<FtpTestServer> start(bool readOnly)
    {
        QString why;
        auto server = readOnly ? FtpTestServer::startVsftpd(m_serverFolder.filePath(QStringLiteral("ro")), &why)
                               : FtpTestServer::startPyftpdlib(m_serverFolder.filePath(QStringLiteral("rw")), {}, &why);
        EXPECT_NE(server, nullptr) << why.toStdString();
        return server;
    }

    // Runs the call on a worker (copies of remote files are not made on
    // the GUI thread) while this thread turns its loop.
    template <class Call>
    static auto onWorker(Call call)
    {
        // The packaged task carries the call's result, or an exception it throws, back to this
        // thread through the future.
        std::packaged_task<decltype(call())()> task(std::move(call));
        auto result = task.get_future();
        std::thread worker(std::move(task));
        // A zero wait only polls the future, so the event loop keeps turning between checks and
        // can serve what the worker asks of this thread.
        EXPECT_TRUE(
            mivtest::waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                               std::chrono::seconds(60)));
        worker.join();
        return result.get();
    }

    // Packs one folder entry into name in the folder and closes the root;
    // what the delivery reported.
    plat::Error pack(const MivFileDataPtr& folder, const QString& name, QString* tempFolder)
    {
        // The plugin returns a general item; the cast reaches the tree root's own calls for
        // packing.
        const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.makeInstanceForParent(folder, name));
        EXPECT_NE(root, nullptr);
        if (!root)
            return plat::Error();
        EXPECT_TRUE(root->hasPackTarget());
        EXPECT_NE(root->makeFolderWithName(QStringLiteral("packed"), nullptr), nullptr);
        std::optional<plat::Error> delivered;
        // The optional tells "not delivered yet" from "delivered without an error", which an empty
        // error alone could not.
        root->setWhenDelivered([&](const plat::Error& error) { delivered = error; });
        *tempFolder = plat::PathString::deletingLastPathComponent(
            dynamic_cast<mivtest::ManifestArchiveRoot*>(root.get())->manifestPath());
        EXPECT_TRUE(QDir(*tempFolder).exists());
        // An operation still writing keeps the archive where it is.
        root->setBlocked(true);
        // The block postpones the close and with it the upload, so nothing may have been delivered
        // at this point. Releasing the block lets both go ahead.
        root->close();
        EXPECT_FALSE(delivered);
        root->setBlocked(false);
        // The delivery may finish later than the release, so the loop is turned until the callback
        // has run.
        EXPECT_TRUE(mivtest::waitUntil([&] { return delivered.has_value(); }, std::chrono::seconds(60)));
        return delivered.value_or(plat::Error());
    }

    QTemporaryDir m_serverFolder;
    std::vector<plat::Error> shown;
};

// The archive is placed straight into the server's folder, and the client then sees it as an
// ordinary remote entry.
TEST_F(ArchiveServerTest, ARemoteArchiveOpensThroughACopyThatGoesWithTheRoot)
{
    const auto server = start(false);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(mivtest::ManifestFile::write(server->root() + QStringLiteral("/r.mtest"),
                                             {file(QStringLiteral("d/x"), 7), file(QStringLiteral("d/y"))}, nullptr));
    const auto folder = ftpitems::connectedRoot(*server);
    ASSERT_NE(folder, nullptr);
    const MivFileDataPtr remote = ftpitems::entry(folder, QStringLiteral("r.mtest"));
    const auto root =
        std::dynamic_pointer_cast<MivArchiveTreeRoot>(onWorker([&] { return m_plugin.goInside(remote); }));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->remote(), nullptr);
    // local() is the temporary copy and remote() the server's entry; the test needs the copy's
    // path before the close removes it.
    const QString copy = root->local()->realPath();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_NE(copy, server->root() + QStringLiteral("/r.mtest"));
    EXPECT_EQ(names(child(root, QStringLiteral("d"))), (QStringList{"x", "y"}));
    EXPECT_FALSE(root->makeFolderAllowed());

    // Closed while an operation reads it: the copy stays until it ends.
    const MivFileDataPtr x = child(child(root, QStringLiteral("d")), QStringLiteral("x"));
    // Blocking a single entry is enough to hold back the close of the whole root, since reading
    // the entry needs the copy.
    x->setBlocked(true);
    root->close();
    EXPECT_TRUE(QFile::exists(copy));
    x->setBlocked(false);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(root->closeCount(), 1);
    // Only the copy is deleted; the original on the server is untouched.
    EXPECT_TRUE(QFile::exists(server->root() + QStringLiteral("/r.mtest")));
}

// The uploaded file is read back from disk and must parse with its one entry, so a partial upload
// would not pass.
TEST_F(ArchiveServerTest, PackingForAServerFolderDeliversTheWholeArchive)
{
    const auto server = start(false);
    ASSERT_NE(server, nullptr);
    const auto folder = ftpitems::connectedRoot(*server);
    ASSERT_NE(folder, nullptr);
    QString tempFolder;
    const plat::Error error = pack(folder, QStringLiteral("p.mtest"), &tempFolder);
    EXPECT_FALSE(error) << error.description().toStdString();
    plat::Error readError;
    const auto entries = mivtest::ManifestFile::read(server->root() + QStringLiteral("/p.mtest"), &readError);
    EXPECT_FALSE(readError) << readError.description().toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0)->name(), QStringLiteral("packed/"));
    // After the delivery the temporary folder is no longer needed and has to be gone.
    EXPECT_FALSE(QDir(tempFolder).exists());
}

// The folder is read-only, so packing itself succeeds locally and the upload is what fails. That
// error has to reach the callback, with no file left on the server and no temporary folder left
// behind.
TEST_F(ArchiveServerTest, ARefusedUploadIsThePacksError)
{
    const auto server = start(true);
    ASSERT_NE(server, nullptr);
    const auto folder = ftpitems::connectedRoot(*server, QStringLiteral("/"), true);
    ASSERT_NE(folder, nullptr);
    QString tempFolder;
    const plat::Error error = pack(folder, QStringLiteral("p.mtest"), &tempFolder);
    EXPECT_TRUE(error);
    // The failure is reported as a file operation error, the domain that callers can test for.
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_FALSE(QFile::exists(server->root() + QStringLiteral("/p.mtest")));
    EXPECT_FALSE(QDir(tempFolder).exists());
}

} // namespace
