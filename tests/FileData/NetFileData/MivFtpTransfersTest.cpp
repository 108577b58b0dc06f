#include "FileData/MivErrorPresenter.h"
#include "FileData/NetFileData/MivFtpFileData.h"
#include "FileData/Transfer/IMivStreamHandlerOperationDelegate.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "support/FtpTestItems.h"
#include "support/FtpTestServer.h"
#include "support/MemoryFileData.h"
#include "support/RandomBytes.h"
#include "support/ShownErrors.h"
#include "support/TransferCopy.h"
#include "support/TestThread.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

namespace {

using mivtest::FtpTestServer;
using mivtest::MemoryFileData;
using mivtest::PumpCopy;
namespace ftpitems = mivtest::ftpitems;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a callback on the first chunk notice, once.
class FirstChunk : public IMivStreamHandlerOperationDelegate
{
public:
    explicit FirstChunk(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    bool handler(const std::shared_ptr<MivFileStreamHandler>&, int) override
    {
        if (!m_done.exchange(true))
            m_action();
        return true;
    }

private:
    std::function<void()> m_action;
    std::atomic<bool> m_done{false};
};

// Ends the operation's use of its contexts, as the record does at its end.
void closeContexts(const MivFileDataPtr& source, const MivFileDataPtr& target, const PumpCopy& copy)
{
    if (auto* file = dynamic_cast<IMivCopyFile*>(source.get()))
        file->closeContext(copy.sourceContext());
    if (auto* file = dynamic_cast<IMivCopyFile*>(target.get()))
        file->closeContext(copy.targetContext());
}

class MivFtpTransfersTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        s_servers.clear();
        s_folder.reset();
    }

    // The suite's pyftpdlib of this kind, started on first use: under ctest
    // every test runs alone, and a test starts only what it needs.
    static FtpTestServer* server(const QString& kind, const FtpTestServer::Options& options = {})
    {
        if (!s_folder)
            s_folder = std::make_unique<QTemporaryDir>();
        auto& server = s_servers[kind];
        if (!server) {
            QString why;
            server = FtpTestServer::startPyftpdlib(s_folder->filePath(kind), options, &why);
            EXPECT_NE(server, nullptr) << why.toStdString();
        }
        return server.get();
    }

    static FtpTestServer* throttled()
    {
        FtpTestServer::Options options;
        options.throttleBytesPerSecond = 64 * 1024;
        return server(QStringLiteral("throttled"), options);
    }

    void SetUp() override { mivtest::failOnShownErrors(); }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::map<QString, std::unique_ptr<FtpTestServer>> s_servers;
};

TEST_F(MivFtpTransfersTest, ChunksLargerThanLibcurlAsksForPassInPieces)
{
    FtpTestServer* site = server(QStringLiteral("plain"));
    ASSERT_NE(site, nullptr);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    const QByteArray data = mivtest::randomBytes(700000, 3);
    // The pump offers 300,000 bytes at a time; libcurl reads 64 KiB.
    const auto source = MemoryFileData::create(QStringLiteral("pieces.bin"), data);
    const auto target = ftpitems::entry(root, QStringLiteral("pieces.bin"));
    PumpCopy up(MivCopyContext::create(), MivCopyContext::create());
    plat::Error error;
    EXPECT_TRUE(up.run(source, target, 300000, &error)) << error.description().toStdString();
    closeContexts(source, target, up);
    EXPECT_EQ(readFile(site->root() + QStringLiteral("/pieces.bin")), data);
    EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());

    // Downloads come in libcurl's chunks whatever the pump asks for.
    const auto back = MemoryFileData::create(QStringLiteral("back"));
    const auto remote = ftpitems::entry(root, QStringLiteral("pieces.bin"));
    ASSERT_TRUE(remote->exists());
    PumpCopy down(MivCopyContext::create(), MivCopyContext::create());
    EXPECT_TRUE(down.run(remote, back, 300000, &error)) << error.description().toStdString();
    closeContexts(remote, back, down);
    EXPECT_EQ(back->data(), data);
}

TEST_F(MivFtpTransfersTest, RandomChunksAndCancelsFromAnotherThreadEndCleanly)
{
    FtpTestServer* site = server(QStringLiteral("plain"));
    ASSERT_NE(site, nullptr);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    const QByteArray old = QByteArrayLiteral("the file that was there before");
    for (quint32 round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const bool upload = round % 2 == 0;
        const QByteArray data = mivtest::randomBytes(100000 + 20000 * round, round + 1);
        MivFileDataPtr source;
        MivFileDataPtr target;
        std::shared_ptr<MemoryFileData> memoryTarget;
        const QString remotePath = site->root() + (upload ? QStringLiteral("/up.bin") : QStringLiteral("/down.bin"));
        if (upload) {
            writeFile(remotePath, old);
            auto memory = MemoryFileData::create(QStringLiteral("up.bin"), data);
            memory->downloadOptions.seed = round;
            memory->downloadOptions.maxChunk = 40000;
            source = memory;
            target = ftpitems::entry(root, QStringLiteral("up.bin"));
        } else {
            writeFile(remotePath, data);
            const auto remote = ftpitems::entry(root, QStringLiteral("down.bin"));
            ASSERT_TRUE(remote->exists());
            source = remote;
            memoryTarget = MemoryFileData::create(QStringLiteral("down.bin"), old);
            memoryTarget->uploadOptions.seed = round;
            memoryTarget->uploadOptions.maxChunk = 20000;
            target = memoryTarget;
        }
        PumpCopy copy(MivCopyContext::create(), MivCopyContext::create());
        // Every third round runs to the end; the others are cancelled at
        // some moment: before, during or after the transfer.
        auto canceller = std::async(std::launch::async, [&copy, round] {
            if (round % 3 == 0)
                return;
            const int spins = int(QRandomGenerator(round).bounded(20000));
            for (int i = 0; i < spins; ++i)
                std::this_thread::yield();
            copy.cancel();
        });
        plat::Error error;
        const bool copied = copy.run(source, target, 65536, &error);
        mivtest::getBounded(canceller);
        closeContexts(source, target, copy);
        const QByteArray arrived = upload ? readFile(remotePath) : memoryTarget->data();
        if (round % 3 == 0) {
            EXPECT_TRUE(copied) << error.description().toStdString();
        }
        // Either the whole new file or the old one, never a mix.
        EXPECT_EQ(arrived, copied ? data : old);
        EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
    }
}

TEST_F(MivFtpTransfersTest, ClosingTheOperationsConnectionEndsARunningTransfer)
{
    FtpTestServer* site = throttled();
    ASSERT_NE(site, nullptr);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    const QByteArray old = QByteArrayLiteral("old bytes");
    writeFile(site->root() + QStringLiteral("/remote.bin"), mivtest::randomBytes(1024 * 1024, 5));
    writeFile(site->root() + QStringLiteral("/target.bin"), old);
    // More than the ring, libcurl's buffer and the loopback's socket buffers
    // take in at once, so the pump is still at work when the close comes.
    const QByteArray upData(32 * 1024 * 1024, 'u');
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        const auto remote = ftpitems::entry(root, upload ? QStringLiteral("target.bin") : QStringLiteral("remote.bin"));
        ASSERT_TRUE(remote->exists());
        const auto memory = MemoryFileData::create(QStringLiteral("local"), upload ? upData : old);
        const MivFileDataPtr source = upload ? MivFileDataPtr(memory) : MivFileDataPtr(remote);
        const MivFileDataPtr target = upload ? MivFileDataPtr(remote) : MivFileDataPtr(memory);
        PumpCopy copy(MivCopyContext::create(), MivCopyContext::create());
        const MivCopyContextPtr remoteContext = upload ? copy.targetContext() : copy.sourceContext();
        // The operation ends (its record closes the contexts) while the
        // server is still sending or receiving.
        std::future<void> closing;
        const auto observer = std::make_shared<FirstChunk>(
            [&] { closing = std::async(std::launch::async, [&] { remote->closeContext(remoteContext); }); });
        plat::Error error;
        EXPECT_FALSE(copy.run(source, target, 65536, &error, observer));
        ASSERT_TRUE(closing.valid());
        mivtest::getBounded(closing);
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("closed")))
            << error.description().toStdString();
        EXPECT_FALSE(remoteContext->value(QStringLiteral("handle")).isValid());
        EXPECT_EQ(upload ? readFile(site->root() + QStringLiteral("/target.bin")) : memory->data(), old);
        EXPECT_EQ(ftpitems::temporariesIn(site->root()), QStringList());
    }
}

TEST_F(MivFtpTransfersTest, FilesOfOneSideShareOneLogInUntilTheContextCloses)
{
    FtpTestServer* site = server(QStringLiteral("plain"));
    ASSERT_NE(site, nullptr);
    const auto root = ftpitems::connectedRoot(*site);
    ASSERT_NE(root, nullptr);
    const MivCopyContextPtr local = MivCopyContext::create();
    const MivCopyContextPtr remote = MivCopyContext::create();
    const int before = site->countInLog(QStringLiteral("USER"));
    const auto upload = [&](const QString& name) {
        const auto source = MemoryFileData::create(name, name.toUtf8().repeated(1000));
        plat::Error error;
        EXPECT_TRUE(PumpCopy(local, remote).run(source, ftpitems::entry(root, name), 4096, &error))
            << error.description().toStdString();
    };
    upload(QStringLiteral("one.txt"));
    upload(QStringLiteral("two.txt"));
    const auto download = [&](const QString& name) {
        const auto target = MemoryFileData::create(name);
        const auto entry = ftpitems::entry(root, name);
        plat::Error error;
        EXPECT_TRUE(PumpCopy(remote, local).run(entry, target, 4096, &error)) << error.description().toStdString();
        EXPECT_EQ(target->data(), name.toUtf8().repeated(1000));
    };
    download(QStringLiteral("one.txt"));
    download(QStringLiteral("two.txt"));
    EXPECT_EQ(site->countInLog(QStringLiteral("USER")), before + 1);

    // The end of the operation closes the connection; a later transfer in
    // the same context logs in anew.
    root->closeContext(remote);
    EXPECT_FALSE(remote->value(QStringLiteral("handle")).isValid());
    root->closeContext(remote);
    download(QStringLiteral("one.txt"));
    EXPECT_EQ(site->countInLog(QStringLiteral("USER")), before + 2);
    root->closeContext(remote);
}

} // namespace
