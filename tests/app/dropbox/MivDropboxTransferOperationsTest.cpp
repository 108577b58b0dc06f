/*
 * Moves file content through upload and download operations against a fake Dropbox service and
 * checks bytes, progress and errors. Two small loader classes stand in for the copy engine: one
 * gathers the chunks a download delivers, the other hands out the pieces an upload asks for. They
 * are called while the operation runs on a queue's worker, so their state is locked. Uploads are
 * checked by downloading the file again, which makes most upload checks depend on a working
 * download. Clients, stored files and injected faults come from the shared fixture.
 */
#include "DropboxTestSupport.h"

#include "FileData/Transfer/IMivDownloaderProtocol.h"
#include "FileData/Transfer/IMivUploaderProtocol.h"
#include "FileData/Transfer/IOperationProgressProvider.h"
#include "FileData/Transfer/MivLoaderInputStream.h"
#include "app/dropbox/MivDropboxDownloadOperation.h"
#include "app/dropbox/MivDropboxMetadataOperation.h"
#include "app/dropbox/MivDropboxUploadOperation.h"
#include "platform/OperationQueue.h"
#include "support/WaitUntil.h"

#include <QJsonObject>

#include <mutex>

namespace {

using mivtest::DropboxTest;
using Op = MivDropboxV2Operation;

// Builds repeatable content in which misplaced blocks show up. The i / 251 part shifts the
// sequence, so it does not simply repeat every 256 bytes: byte 0 is 0, but byte 256 is (1792 + 1)
// & 0xff = 1. The whole repeats after 251 * 256 = 64256 bytes, which matches neither the 48 KiB
// nor the 64 KiB sizes used below.
QByteArray pattern(qint64 size)
{
    // The bytes start out undefined, which is fine only because the loop writes all of them before
    // the array is returned.
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xff);
    return data;
}

// Keeps just the latest report, so a test reading it after the run sees the final state. Readers
// take the same mutex as progress().
class RecordingProgress : public IOperationProgressProvider
{
public:
    void progress(const QVariant& progress, const QVariant& total, const QVariant&, const QVariant& message) override
    {
        std::lock_guard lock(mutex);
        last = {progress, total};
        // The parameter hides the member of the same name, so this-> is needed to store the text.
        this->message = message.toString();
    }
    std::mutex mutex;
    std::pair<QVariant, QVariant> last;
    QString message;
};

// The copy engine's side of a download: keeps the chunks as they come.
class ChunkCollector : public IMivDownloaderProtocol
{
public:
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override { return nullptr; }
    std::shared_ptr<IOperationProgressProvider> progressProvider() const override { return progress; }
    // Appends in order of arrival, so comparing the content with the source also checks the order
    // of the chunks.
    void handleDataChunk(const QByteArray& data) override
    {
        std::lock_guard lock(mutex);
        content += data;
        ++chunks;
    }
    // Returns a copy made under the lock; chunks arriving later do not change what the caller
    // holds.
    QByteArray received()
    {
        std::lock_guard lock(mutex);
        return content;
    }
    int chunkCount()
    {
        std::lock_guard lock(mutex);
        return chunks;
    }

    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();

private:
    std::mutex mutex;
    QByteArray content;
    int chunks = 0;
};

// The copy engine's side of an upload: hands the content out in pieces.
class ChunkSource : public IMivUploaderProtocol
{
public:
    explicit ChunkSource(QByteArray data)
        : m_data(std::move(data))
    {
    }
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override { return nullptr; }
    // Each call continues where the last one stopped and gives at most 64 KiB, even if more is
    // asked for. With 204805 bytes and a large maxLength the pieces are three of 65536 and one of
    // 8197, then nullopt marks the end. Empty content gives nullopt at once.
    std::optional<QByteArray> handleDataChunk(const std::shared_ptr<plat::Stream>&, quint64 maxLength) override
    {
        std::lock_guard lock(m_mutex);
        if (m_offset >= m_data.size())
            return std::nullopt;
        // The minimum is taken in quint64, so a huge maxLength is cut to 64 KiB before it is
        // narrowed to qsizetype. Near the end mid() returns just what is left.
        const QByteArray piece = m_data.mid(m_offset, qsizetype(std::min<quint64>(maxLength, 64 * 1024)));
        m_offset += piece.size();
        return piece;
    }

private:
    std::mutex m_mutex;
    QByteArray m_data;
    qsizetype m_offset = 0;
};

class MivDropboxTransferOperationsTest : public DropboxTest
{
protected:
    // Shared by run() and by the cancel test, which has to queue its operation without waiting for
    // it.
    static const std::shared_ptr<plat::OperationQueue>& queue()
    {
        static const auto queue = plat::OperationQueue::create(QStringLiteral("dropbox-transfer-test"));
        return queue;
    }
    static void run(const std::shared_ptr<Op>& operation)
    {
        queue()->addOperation(operation);
        operation->waitUntilFinished();
    }

    // The caller must keep the collector alive until the operation has finished, as the operation
    // does not do so.
    static std::shared_ptr<MivDropboxDownloadOperation> download(const std::shared_ptr<MivDropboxClient>& client,
                                                                 const QString& path,
                                                                 const std::shared_ptr<ChunkCollector>& collector)
    {
        auto operation = std::make_shared<MivDropboxDownloadOperation>(client);
        operation->setPath(path);
        operation->setLoader(collector);
        return operation;
    }

    // The upload as the copy engine sets it up; the source stays alive with
    // the operation, as the loader does in a copy.
    struct Upload
    {
        std::shared_ptr<MivDropboxUploadOperation> operation;
        std::shared_ptr<ChunkSource> source;
    };
    // Sets path, mode, length and name before the run. The length is taken from the same data the
    // source hands out, so the two agree.
    static Upload upload(const std::shared_ptr<MivDropboxClient>& client, const QString& path, const QByteArray& data,
                         bool overwrite)
    {
        Upload made{std::make_shared<MivDropboxUploadOperation>(client), std::make_shared<ChunkSource>(data)};
        made.operation->setPath(path);
        made.operation->setOverwrite(overwrite);
        made.operation->setLength(quint64(data.size()));
        // Takes the part after the last slash: in /Docs/1.txt the slash is at 5, so the name
        // starts at 6 and is 1.txt. Without a slash lastIndexOf() gives -1 and the whole path is
        // used.
        made.operation->setFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        made.operation->setLoader(made.source);
        // The stream reads from the same source object that is set as loader, so both share one
        // read position.
        made.operation->setInputStream(MivLoaderInputStream::create(made.source));
        return made;
    }

    // Reads a file back through a full download. A failure is recorded with EXPECT, since ASSERT
    // cannot be used in a function that returns a value; the caller then gets whatever had
    // arrived.
    QByteArray contentOf(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
    {
        const auto collector = std::make_shared<ChunkCollector>();
        const auto operation = download(client, path, collector);
        run(operation);
        EXPECT_TRUE(operation->error().isNull()) << operation->error().description().toStdString();
        return collector->received();
    }
};

TEST_F(MivDropboxTransferOperationsTest, ADownloadReachesTheLoaderInChunksAsTheyArrive)
{
    const auto client = linkedClient();
    // The 17 extra bytes leave a short tail after the even 3 MiB, so a lost or padded last chunk
    // would show.
    const QByteArray content = pattern(3 * 1024 * 1024 + 17);
    fake()->putFile(QStringLiteral("/Big/file.bin"), content);
    const auto collector = std::make_shared<ChunkCollector>();
    const auto operation = download(client, QStringLiteral("/Big/file.bin"), collector);
    run(operation);

    ASSERT_TRUE(operation->error().isNull()) << operation->error().description().toStdString();
    // Comparing inside EXPECT_TRUE keeps a failure message short, where EXPECT_EQ would print both
    // arrays.
    EXPECT_TRUE(collector->received() == content);
    // Not one piece at the end: the loader got the file as it came.
    EXPECT_GT(collector->chunkCount(), 1);
    ASSERT_TRUE(operation->metadata());
    EXPECT_EQ(operation->metadata()->size, content.size());
    std::lock_guard lock(collector->progress->mutex);
    // Done and total both equal the file size, so the last report stands at 100 percent.
    EXPECT_EQ(collector->progress->last.first.toLongLong(), content.size());
    EXPECT_EQ(collector->progress->last.second.toLongLong(), content.size());
    EXPECT_EQ(collector->progress->message, QStringLiteral("Downloading file from dropbox ..."));
}

TEST_F(MivDropboxTransferOperationsTest, FailedDownloadsEndWithAnErrorNeverAsSuccess)
{
    const auto client = linkedClient();
    fake()->putFile(QStringLiteral("/f.bin"), pattern(100 * 1024));
    // A null fault leaves the service working normally, so that row fails only because the file
    // was not stored.
    struct Case
    {
        const char* name;
        const char* path;
        const char* fault;
        qint64 code; // 0: any error outside the route codes
    };
    const Case cases[] = {
        {"a file deleted meanwhile", "/gone.bin", nullptr, Op::kLookupErrorCode},
        {"a body cut short", "/f.bin", "cut", 0},
        {"no result header", "/f.bin", "no_result_header", 0},
        {"a result header that does not parse", "/f.bin", "malformed", 0},
        {"server error", "/f.bin", "500", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            fake()->addFault(QStringLiteral("/2/files/download"), QString::fromLatin1(c.fault));
        // The operation holds its loader weakly, as a copy's loader is held.
        const auto collector = std::make_shared<ChunkCollector>();
        const auto operation = download(client, QString::fromLatin1(c.path), collector);
        run(operation);
        const plat::Error error = operation->error();
        // An ASSERT here leaves the whole test, not just this case, since the checks below need an
        // error to look at.
        ASSERT_FALSE(error.isNull());
        if (c.code != 0) {
            EXPECT_EQ(error.code(), c.code);
        }
        if (c.code == Op::kLookupErrorCode) {
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.path)));
        }
        // Even when part of the body has arrived, as with the cut one, no metadata is left that
        // could pass for a finished download.
        EXPECT_FALSE(operation->metadata());
    }
}

TEST_F(MivDropboxTransferOperationsTest, UploadsReplaceOnlyWhenTheyOverwrite)
{
    const auto client = linkedClient();
    // The four rows cover both values of exists with both values of overwrite. Only adding over an
    // existing file is refused.
    struct Case
    {
        const char* name;
        bool exists;
        bool overwrite;
        bool succeeds;
    };
    const Case cases[] = {
        {"a new file, added", false, false, true},
        {"a new file, overwriting", false, true, true},
        {"over a file, added", true, false, false},
        {"over a file, overwriting", true, true, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path, /Docs/1.txt to /Docs/4.txt, so a file uploaded by one case
        // does not count as existing in the next.
        const QString path = QStringLiteral("/Docs/%1.txt").arg(++index);
        if (c.exists)
            fake()->putFile(path, "old content");
        const QByteArray content = pattern(10000);
        const Upload made = upload(client, path, content, c.overwrite);
        run(made.operation);
        // The mode sent is checked before the outcome, so it is covered for the refused upload as
        // well.
        EXPECT_EQ(fake()->lastArguments(QStringLiteral("/2/files/upload")).value(QLatin1String("mode")).toString(),
                  c.overwrite ? QStringLiteral("overwrite") : QStringLiteral("add"));
        if (c.succeeds) {
            ASSERT_TRUE(made.operation->error().isNull()) << made.operation->error().description().toStdString();
            ASSERT_TRUE(made.operation->metadata());
            EXPECT_EQ(made.operation->metadata()->size, content.size());
            EXPECT_TRUE(contentOf(client, path) == content);
        } else {
            EXPECT_EQ(made.operation->error().code(), Op::kWriteErrorCode);
            EXPECT_TRUE(made.operation->error().localizedDescription().contains(path));
            // Nothing lost: the file there is as it was.
            EXPECT_EQ(contentOf(client, path), QByteArray("old content"));
        }
    }
}

TEST_F(MivDropboxTransferOperationsTest, AnUploadAboveTheSingleLimitGoesInSessionsByteForByte)
{
    const auto client = linkedClient();
    fake()->configure({{QStringLiteral("upload_limit"), 64 * 1024}});
    // The first value is the largest size sent in one request, the second the size of a session
    // chunk. The fake enforces the same 64 KiB limit, so a chunk has to stay within it.
    client->setSingleUploadLimit(64 * 1024, 48 * 1024);
    const QByteArray content = pattern(200 * 1024 + 5);
    const Upload made = upload(client, QStringLiteral("/big.bin"), content, true);
    run(made.operation);
    ASSERT_TRUE(made.operation->error().isNull()) << made.operation->error().description().toStdString();
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload")), 0);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload_session/start")), 1);
    // 204805 bytes make four chunks of 49152 and a rest of 8197, five in all. Even if start and
    // finish carry one each, three are left to append.
    EXPECT_GE(fake()->requestCount(QStringLiteral("/2/files/upload_session/append_v2")), 3);
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/upload_session/finish")), 1);
    EXPECT_TRUE(contentOf(client, QStringLiteral("/big.bin")) == content);

    // The limit is the service's, not a choice: a file above it sent in one
    // request is refused, and that is an error, not a silent success.
    client->setSingleUploadLimit(MivDropboxClient::kSingleUploadLimit, MivDropboxClient::kSessionChunkSize);
    const Upload refused = upload(client, QStringLiteral("/big2.bin"), content, true);
    run(refused.operation);
    EXPECT_FALSE(refused.operation->error().isNull());
}

// Both cases end quietly, with a null error and no content, so a caller has to look at the
// metadata or its own cancel state to tell them from success.
TEST_F(MivDropboxTransferOperationsTest, TransfersWithoutALinkOrCancelledEndWithoutError)
{
    const auto unlinked = makeClient();
    const auto collector = std::make_shared<ChunkCollector>();
    const auto quiet = download(unlinked, QStringLiteral("/f.bin"), collector);
    run(quiet);
    EXPECT_TRUE(quiet->error().isNull());
    EXPECT_FALSE(quiet->metadata());
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/download")), 0);

    const auto client = linkedClient();
    fake()->putFile(QStringLiteral("/f.bin"), pattern(1000));
    fake()->addFault(QStringLiteral("/2/files/download"), QStringLiteral("429"), 1, 200);
    // The collector from the first half is used again, so its being empty at the end covers both
    // downloads.
    const auto waiting = download(client, QStringLiteral("/f.bin"), collector);
    queue()->addOperation(waiting);
    // Waits until the request has been counted, so the cancel meets a download in progress and not
    // one still in the queue.
    ASSERT_TRUE(mivtest::waitUntil([&] { return fake()->requestCount(QStringLiteral("/2/files/download")) == 1; }));
    waiting->cancel();
    waiting->waitUntilFinished();
    EXPECT_TRUE(waiting->error().isNull()) << waiting->error().description().toStdString();
    EXPECT_TRUE(collector->received().isEmpty());
}

} // namespace
