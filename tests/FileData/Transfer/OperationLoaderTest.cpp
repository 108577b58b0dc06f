/*
 * Runs copies whose bytes are moved by a request object on an event loop. RequestItem creates the
 * loaders, and a loader gets its request from a factory that the test sets on the item before the
 * copy starts. A download request pushes blocks into its loader, from which the copy takes chunks
 * of the pump's size; an upload request reads the body stream that the copy fills. The tests keep
 * their own pointer to the request, so they can make it fail or hang and look afterwards at what
 * it received.
 */
#include "support/MemoryFileData.h"
#include "support/TransferCopy.h"

#include "FileData/Transfer/IMivDownloadOperation.h"
#include "FileData/Transfer/IMivDownloaderProtocol.h"
#include "FileData/Transfer/IMivStreamHandlerOperationDelegate.h"
#include "FileData/Transfer/IMivUploadOperation.h"
#include "FileData/Transfer/IMivUploaderProtocol.h"
#include "FileData/Transfer/MivEventLoopOperation.h"
#include "FileData/Transfer/MivOperationDownloader.h"
#include "FileData/Transfer/MivOperationUploader.h"
#include "platform/EventLoop.h"
#include "platform/InputStream.h"
#include "support/TestThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using mivtest::MemoryFileData;

namespace {

// Both kinds of request fail with this one value, so a test can compare the error that comes out
// of the pump with it and see that it was passed on unchanged.
const plat::Error kRequestError(QStringLiteral("org.w3.http"), 500, QStringLiteral("Internal Server Error"));

// A download request that hands its data over on later turns of its loop,
// or, when told to hang, waits until it is cancelled.
class DownloadRequest : public MivEventLoopOperation, public IMivDownloadOperation
{
public:
    QByteArray data;
    qsizetype block = 0; // 0: all in one block
    bool hang = false;
    bool fail = false;
    // Atomic because the request sets it on its own thread while the cancelling thread of
    // CancelStopsAHangingDownload polls it.
    std::atomic<bool> running{false};

    std::weak_ptr<IMivDownloaderProtocol> loader() const override { return m_loader; }
    void setLoader(const std::weak_ptr<IMivDownloaderProtocol>& loader) override { m_loader = loader; }

protected:
    void doOperation() override
    {
        // Set before the hang branch, so a waiting thread learns that the request has begun. A
        // cancel that comes before the timer exists is not lost, since each tick asks
        // isCancelled() afresh.
        running = true;
        auto loop = plat::EventLoop::current();
        if (hang) {
            // The loop is the pool thread's and outlives the request: its
            // timer holds the request weakly and ends with it.
            const std::weak_ptr<plat::Operation> weak = weak_from_this();
            // Nothing wakes a hanging request, so the timer polls for the cancel every 5 ms.
            m_hangTimer = loop->addTimer(std::chrono::milliseconds(5), true, [weak] {
                const auto self = std::static_pointer_cast<DownloadRequest>(weak.lock());
                if (!self || !self->isCancelled())
                    return;
                // The timer goes first: a further tick would find the request still cancelled and
                // finish it a second time.
                plat::EventLoop::current()->cancelTimer(self->m_hangTimer);
                self->setError(plat::Error(QStringLiteral("MivUrlErrorDomain"), -999, QStringLiteral("cancelled")));
                self->finished();
            });
            return;
        }
        // The block holds a bare this, so the request has to stay alive until the loop has run it.
        // The tests see to that with their own shared pointer.
        loop->post([this] {
            // With block 0 the step is the whole size, so 100000 bytes go over in one call. With
            // block 777, 1000003 bytes take 1288 calls, the last one with 4 bytes. The lower bound
            // of 1 keeps the step above zero for empty data.
            const qsizetype step = block > 0 ? block : std::max<qsizetype>(data.size(), 1);
            // If the loader is already gone the data is dropped, but the request still finishes.
            if (auto target = m_loader.lock())
                for (qsizetype at = 0; at < data.size(); at += step)
                    target->handleDataChunk(data.mid(at, step));
            // The error is set after the data has been handed over, so a failing download has
            // delivered all its bytes by then. It must be set before finished(), which ends the
            // request.
            if (fail)
                setError(kRequestError);
            finished();
        });
    }

private:
    // Weak, so that a request kept by a test does not keep its loader alive.
    std::weak_ptr<IMivDownloaderProtocol> m_loader;
    plat::EventLoop::TimerId m_hangTimer = 0;
};

// An upload request that reads its body stream to the end (and then
// fails, when told to: the server refused what it got).
class UploadRequest : public MivEventLoopOperation, public IMivUploadOperation
{
public:
    QByteArray received;
    quint64 announcedLength = 0;
    bool fail = false;

    std::weak_ptr<IMivUploaderProtocol> loader() const override { return m_loader; }
    void setLoader(const std::weak_ptr<IMivUploaderProtocol>& loader) override { m_loader = loader; }
    QString fileName() const override { return m_fileName; }
    void setFileName(const QString& name) override { m_fileName = name; }
    std::shared_ptr<plat::InputStream> inputStream() const override { return m_body; }
    void setInputStream(const std::shared_ptr<plat::InputStream>& stream) override { m_body = stream; }
    quint64 length() const override { return announcedLength; }
    void setLength(quint64 length) override { announcedLength = length; }

protected:
    // Opens the body at once but reads it on a later turn of the loop. That one turn lasts until
    // the body ends, so whoever fills the stream cannot depend on this loop to run in between.
    void doOperation() override
    {
        m_body->open();
        plat::EventLoop::current()->post([this] {
            char buffer[10000];
            for (;;) {
                const qint64 n = m_body->read(buffer, sizeof buffer);
                // Zero at the end of the body and a negative error both stop the loop. The tests
                // tell a whole body from a broken one by comparing the received bytes.
                if (n <= 0)
                    break;
                received.append(buffer, n);
            }
            m_body->close();
            // Comes after the last read, so the refusal becomes known only when the body has been
            // taken completely.
            if (fail)
                setError(kRequestError);
            finished();
        });
    }

private:
    std::weak_ptr<IMivUploaderProtocol> m_loader;
    QString m_fileName;
    std::shared_ptr<plat::InputStream> m_body;
};

using RequestFactory = std::function<std::shared_ptr<MivEventLoopOperation>()>;

// A downloader that leaves the making of its request to the test's factory.
class RequestDownloader : public MivOperationDownloader
{
public:
    RequestDownloader(MivFileDataPtr data, RequestFactory factory)
        : MivOperationDownloader(std::move(data))
        , m_factory(std::move(factory))
    {
    }
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override
    {
        // Calling an empty std::function would throw, so an unset factory gives a null request
        // instead. NoRequestFailsAtOnce depends on this.
        return m_factory ? m_factory() : nullptr;
    }

private:
    RequestFactory m_factory;
};

class RequestUploader : public MivOperationUploader
{
public:
    // A bufferSize of 0 leaves the choice to open(), as OpenTakesThePumpChunkUnlessSmaller shows.
    RequestUploader(MivFileDataPtr data, RequestFactory factory, quint64 bufferSize = 0)
        : MivOperationUploader(std::move(data), bufferSize)
        , m_factory(std::move(factory))
    {
    }
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override
    {
        return m_factory ? m_factory() : nullptr;
    }

private:
    RequestFactory m_factory;
};

// An item whose transfers are requests, as on a WebDAV server.
class RequestItem : public MemoryFileData
{
public:
    RequestFactory download;
    RequestFactory upload;
    // Lets a test reach the loader in the middle of a copy without prolonging its life. It holds
    // the loader made last, for either direction.
    std::weak_ptr<MivOperationLoader> lastLoader;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override
    {
        // The factory is copied into the loader, so changing it later affects new transfers but
        // not this one.
        auto loader = std::make_shared<RequestDownloader>(shared_from_this(), download);
        lastLoader = loader;
        return loader;
    }
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override
    {
        auto loader = std::make_shared<RequestUploader>(shared_from_this(), upload);
        lastLoader = loader;
        return loader;
    }
};

// Counts the notices of a copy and lets each one pass, since returning false would fail the run.
class CountingObserver : public IMivStreamHandlerOperationDelegate
{
public:
    bool handler(const std::shared_ptr<MivFileStreamHandler>&, int) override
    {
        ++notices;
        return true;
    }
    int notices = 0;
};

// Gives the same bytes for the same size, with no random source. The term i / 251 breaks the
// period of 256 that i * 131 alone would have: byte 0 is 0, but byte 256 is 1. A block that is
// lost, doubled or out of place therefore shows up in a comparison.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

// The request makes a single call with 100000 bytes, yet the observer counts four notices: they
// follow the chunks the copy takes and not the blocks the request delivers.
TEST(OperationLoaderTest, DownloadDeliveredInOneBlockComesInChunks)
{
    auto request = std::make_shared<DownloadRequest>();
    request->data = pattern(100000);
    auto source = std::make_shared<RequestItem>();
    source->setSize(100000);
    source->download = [request] { return request; };
    auto target = MemoryFileData::create(QStringLiteral("target"));
    auto observer = std::make_shared<CountingObserver>();
    plat::Error error;
    EXPECT_TRUE(mivtest::copyThroughPump(source, target, 32768, &error, observer));
    EXPECT_FALSE(error) << error.description().toStdString();
    EXPECT_EQ(target->data(), request->data);
    EXPECT_EQ(observer->notices, 4) << "32768 x 3 and 1696";
}

TEST(OperationLoaderTest, DownloadInManySmallBlocks)
{
    auto request = std::make_shared<DownloadRequest>();
    request->data = pattern(1000003);
    request->block = 777;
    auto source = std::make_shared<RequestItem>();
    // The item claims 0 bytes although 1000003 will come, so the copy has to go on until the
    // request finishes and must not trust the size.
    source->setSize(0);
    source->download = [request] { return request; };
    auto target = MemoryFileData::create(QStringLiteral("target"));
    EXPECT_TRUE(mivtest::copyThroughPump(source, target, 65536));
    EXPECT_EQ(target->data(), request->data);
}

// All 5000 bytes reach the loader before the error does. The old content must survive even so,
// which shows that delivered data is not committed until the request has succeeded.
TEST(OperationLoaderTest, FailedRequestFailsTheTransferWithItsError)
{
    auto request = std::make_shared<DownloadRequest>();
    request->data = pattern(5000);
    request->fail = true;
    auto source = std::make_shared<RequestItem>();
    source->download = [request] { return request; };
    auto target = MemoryFileData::create(QStringLiteral("target"), QByteArray("old"));
    plat::Error error;
    EXPECT_FALSE(mivtest::copyThroughPump(source, target, 65536, &error));
    EXPECT_EQ(error, kRequestError);
    EXPECT_EQ(target->data(), "old");
}

// Without a request the transfer fails at once instead of waiting for ever.
TEST(OperationLoaderTest, NoRequestFailsAtOnce)
{
    // Neither factory is set, so this item yields a null request both as a source and as a target.
    auto remote = std::make_shared<RequestItem>();
    auto local = MemoryFileData::create(QStringLiteral("local"), pattern(200000));
    plat::Error error;
    EXPECT_FALSE(mivtest::copyThroughPump(remote, local, 65536, &error)) << "download";
    EXPECT_EQ(error.domain(), "com.quorvex.MivFileOperationErrorDomain");
    // Uploads of a few bytes (all of them buffered before the failure is
    // known) and of many.
    for (const qsizetype size : {qsizetype(11), qsizetype(200000)}) {
        // Cleared in each round, or the error of the round before could satisfy the check on the
        // domain.
        error = {};
        const auto source = MemoryFileData::create(QStringLiteral("local"), pattern(size));
        EXPECT_FALSE(mivtest::copyThroughPump(source, remote, 65536, &error)) << "upload of " << size;
        EXPECT_EQ(error.domain(), "com.quorvex.MivFileOperationErrorDomain");
    }
}

// A request that takes the whole body and then fails fails the copy: the
// pump learns the request's end before it calls the copy done.
TEST(OperationLoaderTest, AnUploadRefusedAtItsEndFailsTheCopy)
{
    // An empty body, one smaller than a chunk, and one of 3 x 65536 + 3392 bytes. For the small
    // ones there is little or no writing left in which a failure could be noticed, so the result
    // hangs on the request's end.
    for (const qsizetype size : {qsizetype(0), qsizetype(11), qsizetype(200000)}) {
        SCOPED_TRACE(size);
        auto request = std::make_shared<UploadRequest>();
        request->fail = true;
        auto target = std::make_shared<RequestItem>();
        target->upload = [request] { return request; };
        plat::Error error;
        EXPECT_FALSE(mivtest::copyThroughPump(MemoryFileData::create(QStringLiteral("source"), pattern(size)), target,
                                              65536, &error));
        EXPECT_EQ(error, kRequestError);
    }
}

TEST(OperationLoaderTest, UploadFeedsTheBodyStream)
{
    // Nothing, one byte, exactly one chunk, and 10 x 65536 + 44641 bytes.
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65536), qsizetype(700001)}) {
        SCOPED_TRACE(size);
        auto request = std::make_shared<UploadRequest>();
        auto target = std::make_shared<RequestItem>();
        target->setName(QStringLiteral("remote.bin"));
        target->upload = [request] { return request; };
        auto source = MemoryFileData::create(QStringLiteral("source"), pattern(size));
        // With at most 30000 bytes an answer, a chunk of 65536 needs at least three of them, and
        // some answers are transient. The body must still arrive without gaps.
        source->downloadOptions.maxChunk = 30000;
        source->downloadOptions.transientRate = 0.1;
        plat::Error error;
        EXPECT_TRUE(mivtest::copyThroughPump(source, target, 65536, &error)) << error.description().toStdString();
        EXPECT_EQ(request->received, source->data());
        // The request learns the length from the source, but the file name from the target item.
        EXPECT_EQ(request->announcedLength, quint64(size));
        EXPECT_EQ(request->fileName(), "remote.bin");
    }
}

TEST(OperationLoaderTest, CancelStopsAHangingDownload)
{
    auto request = std::make_shared<DownloadRequest>();
    request->hang = true;
    auto source = std::make_shared<RequestItem>();
    source->download = [request] { return request; };
    auto target = MemoryFileData::create(QStringLiteral("target"));
    // The copy blocks the test's own thread, so the cancel has to come from another one. It waits
    // for running because by then the loader has been created and stored in lastLoader.
    mivtest::TestThread canceller([&] {
        while (!request->running.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (auto loader = source->lastLoader.lock())
            loader->processCancelOperation();
    });
    plat::Error error;
    EXPECT_FALSE(mivtest::copyThroughPump(source, target, 65536, &error));
    // The thread uses request and source by reference, so it must end before they go out of scope.
    canceller.join();
    // This code is set by the hanging request itself, so seeing it here shows that the cancel went
    // through the loader to the request and that its error came back through the pump.
    EXPECT_EQ(error.code(), -999);
}

// The smaller of the loader's own size and the pump's chunk wins, and 0 counts as no size of its
// own: 1000000 is cut to 65536, while 8192 stays.
TEST(OperationLoaderTest, OpenTakesThePumpChunkUnlessSmaller)
{
    struct Case
    {
        quint64 made;
        quint64 expected;
    };
    for (const Case& c : {Case{0, 65536}, Case{1000000, 65536}, Case{8192, 8192}}) {
        auto item = std::make_shared<RequestItem>();
        auto request = std::make_shared<UploadRequest>();
        item->upload = [request] { return request; };
        auto loader = std::make_shared<RequestUploader>(item, item->upload, c.made);
        // The size is settled by open(), so it is read after that call.
        ASSERT_TRUE(loader->open(65536, nullptr));
        EXPECT_EQ(loader->transitBufferSize(), c.expected) << c.made;
        loader->close();
    }
}

namespace {
// Refuses to start. Its doOperation(), the one place here that calls finished(), is then never
// reached, so the base class has to finish the request.
class RefusingRequest : public MivEventLoopOperation
{
public:
    bool ran = false;

protected:
    bool doStartOperation() override { return false; }
    void doOperation() override
    {
        ran = true;
        finished();
    }
};
} // namespace

TEST(EventLoopOperationTest, RefusedStartFinishesWithoutRunning)
{
    auto item = MemoryFileData::create(QStringLiteral("x"));
    auto request = std::make_shared<RefusingRequest>();
    plat::Error error;
    // A refused start is not a failure: the request sets no error, so performing it returns true.
    // A null request, further down, returns false and fills in the error.
    EXPECT_TRUE(item->performOperation(request, &error));
    EXPECT_TRUE(request->isFinished());
    EXPECT_FALSE(request->ran);

    EXPECT_FALSE(item->performOperation(nullptr, &error));
    EXPECT_TRUE(error);
}
