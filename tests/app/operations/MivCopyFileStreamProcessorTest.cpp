/*
 * Drives the stream copier between local files and in-memory items and checks the returned byte
 * count or negative code, the error, and what is left at the destination. Running reports, which
 * come at stage 2 with status 0, double as a clock: tests hook a numbered report to cancel the
 * copy or rewrite the source at a known point. The in-memory items count their open delegates,
 * inject failures and announce false sizes. A copy that fails or is cancelled has to leave the old
 * target as it was, no temporary file and no open side.
 */
#include "app/operations/MivCopyFileStreamProcessor.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivDefaultFileStreamHandlerDelegate.h"
#include "OperationTestSupport.h"
#include "app/operations/ICopyFileProcessorCallback.h"
#include "app/operations/MivFileOperationStatusKeys.h"
#include "platform/PosixError.h"
#include "support/MemoryFileData.h"
#include "support/RandomBytes.h"
#include "support/RewriteInPlace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace {

using localtest::LocalFolderTest;
using mivtest::MemoryFileData;

// Counts the copier's running reports.
class CallbackDouble : public ICopyFileProcessorCallback
{
public:
    std::atomic<int> running{0};

    void callback(quint64 stage, qint64 status) override
    {
        // Stage 2 with status 0 is what counts as a running report; anything else goes uncounted.
        if (stage == 2 && status == 0)
            ++running;
    }
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}
};

// Numbers every running report and hands the number on.
class CountingCallback : public ICopyFileProcessorCallback
{
public:
    std::atomic<int> reports{0};
    // Runs inside the callback, on the thread that reports, so that thread waits until it returns.
    // An empty function is skipped, which lets a test drop the hook between two copies.
    std::function<void(int)> onReport;

    void callback(quint64 stage, qint64 status) override
    {
        if (stage != 2 || status != 0)
            return;
        // The number comes from the increment itself, so another report arriving meanwhile could
        // not change it.
        const int report = ++reports;
        if (onReport)
            onReport(report);
    }
    void progress(const QVariant&, const QVariant&, const QVariant&, const QVariant&) override {}
};

// Answers empty for a missing file as well as for an empty one, so a test that expects no bytes
// must check existence too.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system entries are listed too, so a temporary file with a dotted name or a dangling
// link shows up. Sorting by name lets tests compare against a fixed list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class CopierTest : public LocalFolderTest
{
protected:
    // Gives both sides fresh contexts on each call, so copies share just the copier and whatever
    // items the test reuses.
    qint64 copy(const MivFileDataPtr& from, const MivFileDataPtr& to, plat::Error* error, quint64 flags = 0)
    {
        return m_copier->copy(from, to, MivCopyContext::create(), MivCopyContext::create(), flags, error);
    }
    // Writes the bytes before making the item, so the item stands for a file that exists. target
    // makes an item without writing anything.
    std::shared_ptr<MivFileData> localFile(const char* name, const QByteArray& bytes)
    {
        write(path(QString::fromLatin1(name)), bytes);
        return item(path(QString::fromLatin1(name)));
    }
    std::shared_ptr<MivFileData> target(const char* name) { return item(path(QString::fromLatin1(name))); }

    // Must stay declared before m_copier: members are initialised in this order, and the copier is
    // created from this one.
    std::shared_ptr<CallbackDouble> m_callback = std::make_shared<CallbackDouble>();
    std::shared_ptr<MivCopyFileStreamProcessor> m_copier = MivCopyFileStreamProcessor::create(m_callback);
};

TEST_F(CopierTest, BufferSizeFollowsTheSourceSize)
{
    // Sizes up to 2048, negative ones included, give 2048. The rows in the middle give the size
    // plus 20: 2049 gives 2069, and 65535 gives 65555, which is more than the 65536 that larger
    // files get. A null item and a folder get the smallest buffer.
    const std::pair<qint64, quint64> rows[] = {
        {-99, 2048},  {-1, 2048},     {0, 2048},      {1, 2048},          {2048, 2048},
        {2049, 2069}, {65535, 65555}, {65536, 65536}, {1LL << 40, 65536},
    };
    for (const auto& [size, expected] : rows) {
        const auto source = MemoryFileData::create(QStringLiteral("s"));
        source->setSize(size);
        EXPECT_EQ(MivCopyFileStreamProcessor::calculateBufferSizeFor(source), expected) << size;
    }
    EXPECT_EQ(MivCopyFileStreamProcessor::calculateBufferSizeFor(nullptr), 2048u);
    makeFolder(path(QStringLiteral("folder")));
    EXPECT_EQ(MivCopyFileStreamProcessor::calculateBufferSizeFor(item(path(QStringLiteral("folder")))), 2048u);
}

TEST_F(CopierTest, CopiesLocalFilesOfEverySizeBetweenTheBuffers)
{
    // The sizes sit on both sides of the buffer limits. The last is 196615, three full buffers of
    // 65536 and a rest of seven bytes.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(2048), qsizetype(2049), qsizetype(65535),
                                 qsizetype(65536), qsizetype(3 * 65536 + 7)}) {
        // Each size has its own seed, so the contents differ between rounds but repeat from run to
        // run.
        const QByteArray bytes = mivtest::randomBytes(size, quint32(size) + 1);
        const auto source = localFile("source", bytes);
        remove(path(QStringLiteral("copy")));
        plat::Error error;
        EXPECT_EQ(copy(source, target("copy"), &error), size) << size << error.description().toStdString();
        EXPECT_FALSE(error) << size;
        // readAll gives the same empty answer for a missing file, so for size 0 this line is what
        // proves that a copy was made.
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("copy")))) << size;
        EXPECT_EQ(readAll(path(QStringLiteral("copy"))), bytes) << size;
    }
    EXPECT_GT(m_callback->running.load(), 0);
    // Both handlers are let go when a copy ends; the copier holds none between files.
    EXPECT_EQ(m_copier->downloader(), nullptr);
    EXPECT_EQ(m_copier->uploader(), nullptr);
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"copy", "source"}));
}

// A source gone since it was listed fails with an error naming it (the
// no-such-file error of its path beneath), never silently: the caller
// would go on as if it were copied.
TEST_F(CopierTest, AVanishedSourceFailsWithAnErrorNamingIt)
{
    const auto source = localFile("gone", "bytes");
    // Removed after the item was made, so the copier is handed an item whose file is already gone.
    remove(path(QStringLiteral("gone")));
    plat::Error error;
    EXPECT_EQ(copy(source, target("copy"), &error), -1);
    // The outer error names the file in the operation's own domain, while the errno error stays
    // reachable beneath it as the cause.
    EXPECT_EQ(error.domain(), QLatin1String(MivFileOperationErrorDomain));
    EXPECT_EQ(error.code(), plat::osstatus::fnfErr);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("\u201c%1\u201d no longer exists.").arg(path(QStringLiteral("gone"))));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(*error.underlyingError(),
              plat::errorFromErrno(ENOENT, plat::FileAccess::Reading, path(QStringLiteral("gone"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("copy"))));
}

TEST_F(CopierTest, TransferFailuresOnEitherSideReportTheirError)
{
    struct Case
    {
        const char* what;
        bool failDownload;
    };
    for (const Case& c : {Case{"download", true}, Case{"upload", false}}) {
        // The failure is set after 70000 of 200000 bytes. A source of this size gets a 65536-byte
        // buffer, so more than one buffer's worth passes first and the failure falls in the middle
        // of the transfer.
        const auto source = MemoryFileData::create(QStringLiteral("s"), mivtest::randomBytes(200000, 3));
        const auto dest = MemoryFileData::create(QStringLiteral("d"), "kept");
        (c.failDownload ? source->downloadOptions : dest->uploadOptions).failAfter = 70000;
        plat::Error error;
        EXPECT_EQ(copy(source, dest, &error), -1) << c.what;
        // The error of the failing side comes through unchanged, not wrapped in the operation's
        // domain.
        EXPECT_EQ(error, MemoryFileData::injectedError()) << c.what;
        // New data replaces the old when an upload finishes well, not chunk by chunk, so a failure
        // half way leaves the old contents.
        EXPECT_EQ(dest->data(), "kept") << c.what;
        EXPECT_EQ(source->openDelegates.load() + dest->openDelegates.load(), 0) << c.what;
    }
}

TEST_F(CopierTest, CancelFromAnotherThreadMidTransferClosesBothSides)
{
    const auto source = MemoryFileData::create(QStringLiteral("s"), mivtest::randomBytes(1 << 20, 5));
    // With at most 4096 bytes to a chunk, 1 MiB takes at least 256 chunks. Report 1 precedes the
    // transfer, so report 3 follows the second chunk, when no more than 8192 bytes have passed.
    source->downloadOptions.maxChunk = 4096;
    write(path(QStringLiteral("copy")), "old contents");
    // Reports go out before the transfer and after every chunk: the third
    // one comes with a few chunks passed and most still to go.
    const auto counting = std::make_shared<CountingCallback>();
    const auto copier = MivCopyFileStreamProcessor::create(counting);
    // Held weakly because the copier is created with counting: a hook that owned the copier could
    // make the two keep each other alive.
    const std::weak_ptr<MivCopyFileStreamProcessor> weak = copier;
    counting->onReport = [weak](int report) {
        if (report != 3)
            return;
        // The join completes the cancel before the report returns, so the copier meets it at a
        // fixed point. It also means that cancel must not wait for the copy to end: the copy is
        // itself waiting here for the join, and both would hang.
        std::thread([weak] {
            if (auto strong = weak.lock())
                strong->cancel();
        }).join();
    };
    plat::Error error;
    EXPECT_EQ(copier->copy(source, target("copy"), MivCopyContext::create(), MivCopyContext::create(), 0, &error), -1);
    EXPECT_TRUE(copier->cancelled());
    // No report follows the cancel, so no further chunk was passed on and reported.
    EXPECT_EQ(counting->reports.load(), 3);
    EXPECT_EQ(copier->downloader(), nullptr);
    EXPECT_EQ(copier->uploader(), nullptr);
    EXPECT_EQ(source->openDelegates.load(), 0);
    EXPECT_EQ(source->cancelCount.load(), 1);
    // The existing target is untouched and no temporary file stays.
    EXPECT_EQ(readAll(path(QStringLiteral("copy"))), "old contents");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"copy"}));
}

// Between local files the kernel copies in steps of 8 MiB, each one
// reported; a cancel from another thread after the first step ends the
// copy there (it does not wait for the copy to end), the old target stays
// and nothing temporary is left.
TEST_F(CopierTest, ACancelFromAnotherThreadStopsAKernelCopyBetweenSteps)
{
    constexpr qsizetype kStep = qsizetype(8) << 20;
    // Three whole steps, 25165824 bytes, so two are still to come when the cancel arrives at
    // report 2.
    const QByteArray bytes = mivtest::randomBytes(3 * kStep, 21);
    const auto source = localFile("source", bytes);
    write(path(QStringLiteral("copy")), "old contents");
    const auto counting = std::make_shared<CountingCallback>();
    const auto copier = MivCopyFileStreamProcessor::create(counting);
    const std::weak_ptr<MivCopyFileStreamProcessor> weak = copier;
    // The first report comes before the transfer, the second after its
    // first step.
    counting->onReport = [weak](int report) {
        if (report != 2)
            return;
        std::thread([weak] {
            if (auto strong = weak.lock())
                strong->cancel();
        }).join();
    };
    plat::Error error;
    EXPECT_EQ(copier->copy(source, target("copy"), MivCopyContext::create(), MivCopyContext::create(), 0, &error), -1);
    // A cancel during the transfer answers -1 as a failure does, but sets no error; cancelled()
    // tells the two apart.
    EXPECT_FALSE(error) << error.description().toStdString();
    EXPECT_TRUE(copier->cancelled());
    EXPECT_EQ(counting->reports.load(), 2);
    EXPECT_EQ(readAll(path(QStringLiteral("copy"))), "old contents");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"copy", "source"}));

    // Uncancelled, the same copy reports every step and ends whole.
    counting->onReport = nullptr;
    // The counter runs on from copy to copy, so it is reset to count this one alone. The copier is
    // the one just cancelled, so this also shows that a new copy is not held back by an earlier
    // cancel.
    counting->reports.store(0);
    EXPECT_EQ(copier->copy(source, target("copy"), MivCopyContext::create(), MivCopyContext::create(), 0, &error),
              bytes.size());
    EXPECT_FALSE(error) << error.description().toStdString();
    // One report before the transfer and one after each of the three steps.
    EXPECT_EQ(counting->reports.load(), 4);
    EXPECT_EQ(readAll(path(QStringLiteral("copy"))), bytes);
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"copy", "source"}));
}

// A local source rewritten in place while it is copied keeps its size, so
// only its times tell: the copy fails naming it, whether its bytes went
// through our buffers (to an item in memory) or were copied by the kernel
// (to a local file), and the target keeps what it held. The rewrite comes
// at the report after the first chunk or kernel step.
TEST_F(CopierTest, ALocalSourceRewrittenInPlaceWhileCopiedFailsTheCopy)
{
    constexpr qsizetype kStep = qsizetype(8) << 20;
    // Two steps and five bytes, 16777221 in all, so data is still left to copy when the rewrite
    // follows the first step.
    const QByteArray bytes = mivtest::randomBytes(2 * kStep + 5, 31);
    for (const bool toMemory : {true, false}) {
        SCOPED_TRACE(toMemory ? "through the buffers" : "by the kernel");
        // Written anew each round, as the round before has rewritten the file.
        const auto source = localFile("source", bytes);
        write(path(QStringLiteral("copy")), "old contents");
        // Both possible targets exist in either round, so the same checks serve both: the one
        // copied to and the one left out must each keep their contents.
        const auto memory = MemoryFileData::create(QStringLiteral("m"), "before");
        const MivFileDataPtr to = toMemory ? MivFileDataPtr(memory) : target("copy");
        const auto counting = std::make_shared<CountingCallback>();
        const auto copier = MivCopyFileStreamProcessor::create(counting);
        const QByteArray native = QFile::encodeName(path(QStringLiteral("source")));
        // A reference is enough, since native outlives the copy call below that runs the hook.
        counting->onReport = [&native](int report) {
            if (report == 2)
                mivtest::rewriteInPlace(native);
        };
        plat::Error error;
        EXPECT_EQ(copier->copy(source, to, MivCopyContext::create(), MivCopyContext::create(), 0, &error), -1);
        // At least two reports prove that the rewrite took place; the exact number depends on the
        // route.
        EXPECT_GE(counting->reports.load(), 2);
        EXPECT_EQ(
            error.localizedDescription(),
            QStringLiteral("\u201c%1\u201d changed while it was being copied.").arg(path(QStringLiteral("source"))));
        EXPECT_EQ(memory->data(), "before");
        EXPECT_EQ(readAll(path(QStringLiteral("copy"))), "old contents");
        EXPECT_EQ(entries(m_dir.path()), (QStringList{"copy", "source"}));
    }

    // Left alone, the same copy ends whole.
    const auto source = localFile("source", bytes);
    plat::Error error;
    EXPECT_EQ(copy(source, target("copy"), &error), bytes.size());
    EXPECT_FALSE(error) << error.description().toStdString();
    EXPECT_EQ(readAll(path(QStringLiteral("copy"))), bytes);
}

// A source that cancels the copier as its stream opens: the cancel lands
// between opening and the transfer.
class CancellingOnOpen : public MemoryFileData
{
public:
    std::weak_ptr<MivCopyFileStreamProcessor> copier;
    // The base class opens the stream first, so the cancel finds the source already opened and the
    // copier has to close it again.
    std::shared_ptr<MivFileStreamHandler> openStream(const std::shared_ptr<plat::Stream>& stream, quint64 bufferSize,
                                                     const MivFileDataPtr& target,
                                                     const MivCopyContextPtr& context) override
    {
        auto handler = MemoryFileData::openStream(stream, bufferSize, target, context);
        if (auto strong = copier.lock())
            strong->cancel();
        return handler;
    }
};

TEST_F(CopierTest, ACancelBeforeTheTransferAnswersCancelled)
{
    const auto source = std::make_shared<CancellingOnOpen>();
    source->setData("abc");
    // Must be the fixture's copier, the one that copy() uses; otherwise the cancel would go
    // elsewhere and the copy would run through.
    source->copier = m_copier;
    const auto dest = MemoryFileData::create(QStringLiteral("d"));
    plat::Error error;
    // A cancel before the transfer answers -2, one in the middle of it -1. Here too no error is
    // set, so the code is what tells the caller.
    EXPECT_EQ(copy(source, dest, &error), -2);
    EXPECT_FALSE(error);
    EXPECT_EQ(source->openDelegates.load() + dest->openDelegates.load(), 0);
    // The next copy opens afresh and clears the flag.
    const auto plain = MemoryFileData::create(QStringLiteral("p"), "xyz");
    EXPECT_EQ(copy(plain, dest, &error), 3);
    EXPECT_EQ(dest->data(), "xyz");
}

// A destination that takes the bytes but refuses the attributes with an error, noting how often it
// was asked and whether permissions were wanted.
class RefusingAttributes : public MemoryFileData
{
public:
    std::atomic<int> asked{0};
    std::atomic<bool> permsAsked{false};
    bool copyAttributes(const MivFileDataPtr&, bool perms, const MivCopyContextPtr&, plat::Error* error) override
    {
        ++asked;
        permsAsked = perms;
        plat::Error::assign(
            error, plat::Error(QStringLiteral("com.quorvex.MivRemoteFileErrorDomain"), 3, QStringLiteral("refused")));
        return false;
    }
};

TEST_F(CopierTest, ARefusedAttributeCopyStillSucceeds)
{
    const auto source = MemoryFileData::create(QStringLiteral("s"), "payload");
    const auto dest = std::make_shared<RefusingAttributes>();
    plat::Error error;
    // The contents have arrived, so the byte count of 7 is returned and the refusal's error is
    // dropped instead of reaching the caller.
    EXPECT_EQ(copy(source, dest, &error, MivCopyFileStreamProcessor::kCopyAttributesFlag), 7);
    EXPECT_FALSE(error);
    EXPECT_EQ(dest->data(), "payload");
    EXPECT_EQ(dest->asked.load(), 1);
    EXPECT_FALSE(dest->permsAsked.load());

    EXPECT_EQ(copy(source, dest, &error,
                   MivCopyFileStreamProcessor::kCopyAttributesFlag | MivCopyFileStreamProcessor::kCopyPermissionsFlag),
              7);
    EXPECT_TRUE(dest->permsAsked.load());
    // Without the flag the attributes are left alone.
    EXPECT_EQ(copy(source, dest, &error, 0), 7);
    // One request from each of the two flagged copies, none from this one.
    EXPECT_EQ(dest->asked.load(), 2);
}

TEST_F(CopierTest, ASourceCutShortLeavesNoDestinationAndReportsTheError)
{
    const QByteArray body = mivtest::randomBytes(100000, 9);
    // Announces more than it delivers, and ends without an error.
    const auto cut = MemoryFileData::create(QStringLiteral("cut"), body);
    // The 150000 bytes that never come are the one sign of the cut, as the stream itself ends
    // normally.
    cut->setSize(250000);

    plat::Error error;
    EXPECT_EQ(copy(cut, target("new"), &error), -1);
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_EQ(error.code(), -1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("new"))));

    write(path(QStringLiteral("existing")), "the user's file");
    EXPECT_EQ(copy(cut, target("existing"), &error), -1);
    EXPECT_EQ(readAll(path(QStringLiteral("existing"))), "the user's file");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"existing"}));

    // An in-memory destination is not committed either.
    const auto memory = MemoryFileData::create(QStringLiteral("m"), "before");
    EXPECT_EQ(copy(cut, memory, &error), -1);
    EXPECT_EQ(memory->data(), "before");
    // The destination is told on finishing that the transfer failed, which is why it keeps its old
    // contents.
    EXPECT_FALSE(memory->lastFinishResult.load());
}

TEST_F(CopierTest, UnknownOrTooSmallAnnouncedSizesStillDeliverEveryByte)
{
    const QByteArray body = mivtest::randomBytes(150000, 11);
    // The announced size picks the buffer, 2048 bytes for the first three and 65536 for 149999,
    // but does not end the copy, which runs until the source has no more. More bytes than
    // announced are accepted; fewer are the failure tested above.
    for (const qint64 announced : {qint64(-1), qint64(0), qint64(10), qint64(149999)}) {
        const auto source = MemoryFileData::create(QStringLiteral("s"), body);
        source->setSize(announced);
        source->downloadOptions.maxChunk = 30000;
        const auto dest = MemoryFileData::create(QStringLiteral("d"));
        plat::Error error;
        EXPECT_EQ(copy(source, dest, &error), body.size()) << announced << error.description().toStdString();
        EXPECT_EQ(dest->data(), body) << announced;
    }
}

// A download delegate that throws inside the transfer.
class ThrowingDownload : public MivDefaultFileStreamHandlerDelegate
{
public:
    ThrowingDownload()
        : MivDefaultFileStreamHandlerDelegate(false)
    {
    }
    qint64 handleDataBuffer(char*, qint64, qint64) override { throw std::runtime_error("back-end exploded"); }
};

// Swaps in the throwing delegate for downloads and otherwise behaves as a normal in-memory item.
class ThrowingSource : public MemoryFileData
{
public:
    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override
    {
        return std::make_shared<ThrowingDownload>();
    }
};

TEST_F(CopierTest, AnExceptionInsideTheTransferBecomesAFailureWithAnError)
{
    const auto source = std::make_shared<ThrowingSource>();
    source->setData("will never pass");
    write(path(QStringLiteral("existing")), "kept");
    plat::Error error;
    // The exception must not leave copy(): it is turned into -1 and an error in the operation's
    // domain that keeps the exception's text.
    EXPECT_EQ(copy(source, target("existing"), &error), -1);
    EXPECT_TRUE(error);
    EXPECT_EQ(error.domain(), QString::fromLatin1(MivFileOperationErrorDomain));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("back-end exploded")))
        << error.localizedDescription().toStdString();
    EXPECT_EQ(readAll(path(QStringLiteral("existing"))), "kept");
    EXPECT_EQ(entries(m_dir.path()), (QStringList{"existing"}));
    // The handler is let go on the exception path as well, so the copier holds no stream of the
    // failed copy.
    EXPECT_EQ(m_copier->downloader(), nullptr);
}

TEST_F(CopierTest, StatusBetweenCopiesCountsOnlyEarlierFiles)
{
    // With no copy running, the length passed in is all that counts as complete, and the total and
    // throughput stay 0. The path comes back unchanged as the message.
    const QVariantMap status = m_copier->statusDictionaryForLength(1234, QStringLiteral("/some/path"));
    EXPECT_EQ(status.value(QString::fromLatin1(kFSOperationBytesCompleteKey)).toULongLong(), 1234u);
    EXPECT_EQ(status.value(QString::fromLatin1(kFSOperationTotalBytesKey)).toULongLong(), 0u);
    EXPECT_EQ(status.value(QString::fromLatin1(kFSOperationThroughputKey)).toFloat(), 0.0f);
    EXPECT_EQ(status.value(QStringLiteral("message")).toString(), QStringLiteral("/some/path"));
    EXPECT_EQ(m_copier->progressProvider(), m_callback);
}

} // namespace
