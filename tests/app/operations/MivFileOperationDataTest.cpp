#include "FileData/IMivPluginFileData.h"
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "OperationTestSupport.h"
#include "app/operations/IMivOperationStep.h"
#include "app/operations/MivFileOperationData.h"
#include "support/ArchivePluginDouble.h"
#include "support/MemoryFileData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using localtest::LocalFolderTest;
using optest::RecordWithDelegate;
using optest::RecordingView;
using optest::Signal;

QUrl url(const char* text) { return QUrl(QString::fromLatin1(text)); }

// --- Texts ---

TEST(MivFileOperationDataTexts, KindsAndOptionsAsOneTable)
{
    struct Row
    {
        qint32 kind;
        const char* name;
        const char* preparing;
    };
    const Row rows[] = {
        {0, "Copy files", "Preparing to copy %lld items"},
        {1, "Move files", "Preparing to move %lld items"},
        {2, "Move To Trash", "Preparing to move to trash %lld files"},
        {3, "Create symbolic link", "Preparing to create symbolic link for %lld items"},
        {4, "Decompress archive", "Preparing to decompress %lld archives"},
        {5, "Compress files", "Preparing to compress %lld files"},
        // No such kinds: the copy row.
        {7, "Copy files", "Preparing to copy %lld items"},
        {-1, "Copy files", "Preparing to copy %lld items"},
    };
    const auto record = MivFileOperationData::create({});
    for (const Row& row : rows) {
        record->setOperation(row.kind);
        EXPECT_EQ(record->operationString(), QString::fromLatin1(row.name)) << row.kind;
        EXPECT_EQ(record->operationNameForPrepare(), QString::fromLatin1(row.preparing)) << row.kind;
    }

    const std::pair<qint64, const char*> options[] = {
        {1, "OPTION ASK"}, {2, "OPTION OVERWRITE"}, {3, "OPTION OVERWRITE OLDER"}, {4, "OPTION SKIP"},
        {5, "OPTION RENAME"}, {-1, ""}, {0, ""}, {6, ""},
    };
    for (const auto& [option, name] : options) {
        EXPECT_EQ(MivFileOperationData::OverrideOptionName(option), QString::fromLatin1(name)) << option;
        record->setOption(option);
        EXPECT_EQ(record->optionName(), QString::fromLatin1(name)) << option;
    }
}

TEST(MivFileOperationDataTexts, NewRecordHoldsTheValuesOfCreation)
{
    const auto record = MivFileOperationData::create({});
    EXPECT_EQ(record->currentSource(), nullptr);
    EXPECT_FALSE(record->finished());
    EXPECT_EQ(record->currentSourceIndex(), -1);
    EXPECT_EQ(record->currentArchIndex(), 0);
    EXPECT_EQ(record->option(), -1);
    EXPECT_EQ(record->optionName(), QString());
    EXPECT_FALSE(record->started());
    EXPECT_TRUE(record->recursive());
    EXPECT_TRUE(record->copyAttributes());
    EXPECT_TRUE(record->showProgress());
    EXPECT_TRUE(record->copyFilePermissions());
    EXPECT_FALSE(record->mergeFolders());
    EXPECT_FALSE(record->archiveProcessing());
    EXPECT_NE(record->sourceContext(), nullptr);
    EXPECT_NE(record->destContext(), nullptr);
    EXPECT_NE(record->sourceContext(), record->destContext());
}

TEST(MivFileOperationDataTexts, SourceInfoNamesOneSourceAndCountsSeveral)
{
    const auto record = MivFileOperationData::create({});
    record->setSource({mivtest::MemoryFileData::create(QStringLiteral("notes.txt"))});
    EXPECT_EQ(record->sourceInfo(), QStringLiteral("Copy files 'notes.txt' to:"));

    record->setSource({mivtest::MemoryFileData::create(QStringLiteral("a")), mivtest::MemoryFileData::create(QStringLiteral("b")),
                       mivtest::MemoryFileData::create(QStringLiteral("c"))});
    EXPECT_EQ(record->sourceInfo(), QStringLiteral("Copy files 3 file(s) to:"));

    record->setCustomOperationName(QStringLiteral("Open archive"));
    EXPECT_EQ(record->sourceInfo(), QStringLiteral("Open archive 3 file(s) to:"));
}

TEST(MivFileOperationDataTexts, DescriptionsCarryNoPassword)
{
    const auto record = MivFileOperationData::create({});
    record->setUuid(QStringLiteral("U-1"));
    record->setDest(MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://ann:secret@host/in"), false));
    record->setSource({MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://ann:secret@host/out/a.txt"), false)});
    record->setCurrentSourceIndex(0);
    record->setDestName(QStringLiteral("b.txt"));
    record->setMergeFolders(true);

    const QString description = record->description();
    EXPECT_TRUE(description.startsWith(QStringLiteral(">>OPER::"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("::U-1::(0/0)::"))) << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral("<<"))) << description.toStdString();
    const QString full = record->fullDescription();
    EXPECT_TRUE(full.contains(QStringLiteral("merge folders: YES"))) << full.toStdString();
    EXPECT_TRUE(full.contains(QStringLiteral("OPER [type: 0, option: , started: (null)]"))) << full.toStdString();
    EXPECT_TRUE(full.endsWith(QStringLiteral("processor: (null), view: (null) -->>"))) << full.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral("secret"))) << description.toStdString();
    EXPECT_FALSE(full.contains(QStringLiteral("secret"))) << full.toStdString();
}

// --- Walking ---

class RecordWalkTest : public LocalFolderTest
{
protected:
    // Local folders are measured through the factory's hooks.
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
    }
    MivFileDataPtr file(const char* name, const QByteArray& bytes)
    {
        write(path(QString::fromLatin1(name)), bytes);
        return item(path(QString::fromLatin1(name)));
    }
};

TEST_F(RecordWalkTest, WalksEverySourceAndForgetsAStepsNameOnNext)
{
    makeFolder(path(QStringLiteral("dest")));
    const auto first = file("one.txt", "1");
    const auto second = file("two.txt", "22");
    RecordWithDelegate fixture;
    auto& record = fixture.record;
    record->setOperation(MivFileOperationData::kSymbolicLink);
    record->setSource({first, second});
    record->setDest(item(path(QStringLiteral("dest"))));

    // No size for links: start moves to the first source on this thread.
    record->start();
    EXPECT_TRUE(record->started());
    EXPECT_EQ(record->size(), 0);
    EXPECT_EQ(record->currentSource(), first);
    EXPECT_EQ(record->destPathBySourceComponent(), path(QStringLiteral("dest/one.txt")));
    ASSERT_EQ(fixture.delegate->reports().size(), 1u);
    EXPECT_EQ(fixture.delegate->reports()[0].path, path(QStringLiteral("dest/one.txt")));
    EXPECT_EQ(fixture.delegate->reports()[0].stage, MivFileOperationData::kStageRunning);

    // A second start does nothing.
    record->start();
    EXPECT_EQ(fixture.delegate->processed().size(), 1u);

    record->setDestName(QStringLiteral("renamed.txt"));
    EXPECT_EQ(record->destPathBySourceComponent(), path(QStringLiteral("dest/renamed.txt")));
    EXPECT_TRUE(record->next());
    EXPECT_EQ(record->currentSource(), second);
    EXPECT_TRUE(record->destName().isNull());
    EXPECT_EQ(record->destPathBySourceComponent(), path(QStringLiteral("dest/two.txt")));

    EXPECT_FALSE(record->next());
    EXPECT_TRUE(record->finished());
    EXPECT_EQ(record->currentSource(), nullptr);
    EXPECT_EQ(fixture.delegate->processed(), (std::vector<MivFileDataPtr>{first, second, nullptr}));
    // Links are made inline: there is no step to execute.
    record->execute();
    EXPECT_EQ(fixture.delegate->executed(), 0);
}

TEST_F(RecordWalkTest, WithoutProgressTheStepRunsOnTheCallingThread)
{
    RecordWithDelegate fixture;
    fixture.record->setShowProgress(false);
    fixture.record->setSource({file("a", "a")});
    fixture.record->start();
    fixture.record->execute();
    EXPECT_EQ(fixture.delegate->executed(), 1);
}

TEST_F(RecordWalkTest, NothingToDoClosesTheView)
{
    RecordWithDelegate fixture;
    const auto view = std::make_shared<RecordingView>();
    fixture.record->setViewContext(view);
    fixture.record->setOperation(MivFileOperationData::kSymbolicLink);
    fixture.record->start();
    EXPECT_TRUE(view->closed.wait());
    EXPECT_TRUE(fixture.record->finished());
}

TEST_F(RecordWalkTest, SizeIsCountedOnAQueueBeforeTheFirstSource)
{
    makeFolder(path(QStringLiteral("folder")));
    write(path(QStringLiteral("folder/x")), QByteArray(100, 'x'));
    write(path(QStringLiteral("folder/y")), QByteArray(250, 'y'));
    const auto loose = file("loose", QByteArray(7, 'l'));
    RecordWithDelegate fixture;
    const auto view = std::make_shared<RecordingView>();
    fixture.record->setViewContext(view);
    Signal firstStep;
    fixture.delegate->onProcess = [&] { firstStep.notify(); };
    fixture.record->setSource({item(path(QStringLiteral("folder"))), loose});
    fixture.record->start();
    ASSERT_TRUE(firstStep.wait());
    EXPECT_EQ(fixture.record->size(), 357);
    ASSERT_NE(fixture.record->currentSource(), nullptr);
    EXPECT_EQ(fixture.record->currentSource()->realPath(), path(QStringLiteral("folder")));
    // Each top-level source once, each measured item once more.
    EXPECT_GE(fixture.record->itemsCount(), 2);
    EXPECT_FALSE(view->subjects().isEmpty());
}

TEST_F(RecordWalkTest, ASkippedFolderIsMeasuredBeforeItCounts)
{
    makeFolder(path(QStringLiteral("skipped")));
    write(path(QStringLiteral("skipped/a")), QByteArray(100, 'a'));
    write(path(QStringLiteral("skipped/b")), QByteArray(200, 'b'));
    RecordWithDelegate fixture;
    fixture.record->setTotal(5);

    EXPECT_TRUE(fixture.record->skipSource(item(path(QStringLiteral("skipped"))), QStringLiteral("/shown/path")));
    EXPECT_EQ(fixture.record->total(), 305);
    EXPECT_TRUE(fixture.record->skipSource(file("known", QByteArray(40, 'k')), QStringLiteral("/shown/known")));
    EXPECT_EQ(fixture.record->total(), 345);
    const auto reports = fixture.delegate->reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].path, QStringLiteral("/shown/path"));
    EXPECT_EQ(reports[0].stage, MivFileOperationData::kStageComplete);

    // Without a progress receiver a skip counts nothing.
    fixture.delegate->reportsProgress = false;
    EXPECT_TRUE(fixture.record->skipSource(item(path(QStringLiteral("skipped"))), QString()));
    EXPECT_EQ(fixture.record->total(), 345);
}

// --- Cancel and the size thread ---

// A source whose measuring waits until the test lets it go, so a cancel
// lands while the size thread is inside it.
class GatedSizeItem : public mivtest::MemoryFileData
{
public:
    Signal entered;
    Signal release;
    quint64 calculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>& delegate) override
    {
        entered.notify();
        release.wait();
        if (delegate)
            delegate->sizeCalculatedForItem(QStringLiteral("gated"), 64, 64, false);
        return 64;
    }
};

class StepDouble : public IMivOperationStep
{
public:
    std::atomic<int> cancels{0};
    void cancel() override { ++cancels; }
};

TEST(MivFileOperationDataThreads, CancelDuringTheSizeCalculationStopsAtTheNextSource)
{
    RecordWithDelegate fixture;
    const auto view = std::make_shared<RecordingView>();
    const auto gated = std::make_shared<GatedSizeItem>();
    const auto never = mivtest::MemoryFileData::create(QStringLiteral("never"), QByteArray(1000, 'n'));
    const auto processor = std::make_shared<StepDouble>();
    const auto fileOp = std::make_shared<StepDouble>();
    fixture.record->setViewContext(view);
    fixture.record->setProcessor(processor);
    fixture.record->setFileOp(fileOp);
    fixture.record->setSource({gated, never});

    fixture.record->start();
    ASSERT_TRUE(gated->entered.wait());
    fixture.record->cancel();
    EXPECT_TRUE(fixture.record->finished());
    EXPECT_EQ(processor->cancels.load(), 1);
    EXPECT_EQ(fileOp->cancels.load(), 1);
    gated->release.notify();

    // The partial size still arrives; the record is finished, so the view goes.
    ASSERT_TRUE(view->closed.wait());
    EXPECT_EQ(fixture.record->size(), 64);
    // The first source and its one measured item; the second never counted.
    EXPECT_EQ(fixture.record->itemsCount(), 2);
    for (const auto& seen : fixture.delegate->processed())
        EXPECT_EQ(seen, nullptr);
}

class ThrowingSizeItem : public mivtest::MemoryFileData
{
public:
    quint64 calculateSizeWithDelegate(const std::shared_ptr<IMivCalculateSizeDelegate>&) override
    {
        throw std::runtime_error("size of a broken item");
    }
};

TEST(MivFileOperationDataThreads, AThrowingSizeCalculationStillStartsTheWalk)
{
    RecordWithDelegate fixture;
    const auto broken = std::make_shared<ThrowingSizeItem>();
    fixture.record->setSource({broken});
    Signal stepped;
    fixture.delegate->onProcess = [&] { stepped.notify(); };
    fixture.record->start();
    ASSERT_TRUE(stepped.wait());
    EXPECT_EQ(fixture.record->size(), 0);
    EXPECT_EQ(fixture.delegate->processed(), std::vector<MivFileDataPtr>{broken});
}

// Readers on two threads while the size thread counts and a cancel comes
// from a third: the counters and fields are read whole (run under TSan).
TEST(MivFileOperationDataThreads, SizeThreadWalkAndCancelShareTheRecord)
{
    RecordWithDelegate fixture;
    const auto view = std::make_shared<RecordingView>();
    fixture.record->setViewContext(view);
    QList<MivFileDataPtr> sources;
    for (int i = 0; i < 200; ++i)
        sources.append(mivtest::MemoryFileData::create(QStringLiteral("f%1").arg(i), QByteArray(i, 'x')));
    fixture.record->setSource(sources);
    // Whichever comes first, the size hand-over and the cancel each move the
    // record once.
    Signal bothMoved;
    std::atomic<int> moves{0};
    fixture.delegate->onProcess = [&] {
        if (++moves == 2)
            bothMoved.notify();
    };

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)fixture.record->currentSource();
            (void)fixture.record->itemsCount();
            (void)fixture.record->description();
            (void)fixture.record->source();
        }
    });
    fixture.record->start();
    std::thread canceller([&] { fixture.record->cancel(); });
    canceller.join();
    const bool moved = bothMoved.wait();
    stop = true;
    reader.join();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(fixture.record->finished());
    EXPECT_LE(fixture.record->itemsCount(), 200);
}

// --- Archive entries as sources ---

using mivtest::ArchivePluginDouble;
using mivtest::ArchiveRootDouble;

class ContextObjectDouble : public mivtest::MemoryFileData
{
public:
    std::atomic<int> contextsClosed{0};
    void closeContext(const MivCopyContextPtr&) override { ++contextsClosed; }
};

TEST(MivFileOperationDataArchive, WalksTheEntriesFirstThenMovesPastTheArchive)
{
    RecordWithDelegate fixture;
    const auto plugin = std::make_shared<ArchivePluginDouble>();
    const auto archive = mivtest::MemoryFileData::create(QStringLiteral("pack.arc"));
    const auto after = mivtest::MemoryFileData::create(QStringLiteral("after"));
    const auto a = mivtest::MemoryFileData::create(QStringLiteral("a"), "A");
    const auto b = mivtest::MemoryFileData::create(QStringLiteral("b"), "B");
    plugin->root->entries = {a, b};
    const auto contextObject = std::make_shared<ContextObjectDouble>();
    fixture.record->sourceContext()->setValue(QString::fromLatin1(MivFileOperationData::kContextObjectKey),
                                              QVariant::fromValue(MivFileDataPtr(contextObject)));
    fixture.record->setSource({archive, after});
    fixture.record->setCurrentSourceIndex(0);

    plat::Error error;
    ASSERT_TRUE(fixture.record->startProcessArchive(plugin->goInside(archive), plugin, &error));
    EXPECT_TRUE(fixture.record->archiveProcessing());
    EXPECT_EQ(fixture.record->currentSource(), a);
    EXPECT_TRUE(fixture.record->next());
    EXPECT_EQ(fixture.record->currentSource(), b);
    EXPECT_EQ(fixture.record->currentSourceIndex(), 0);
    EXPECT_EQ(plugin->closed.load(), 0);

    // Past the last entry the archive is handed back and the walk goes on.
    EXPECT_TRUE(fixture.record->next());
    EXPECT_FALSE(fixture.record->archiveProcessing());
    EXPECT_EQ(plugin->closed.load(), 1);
    EXPECT_EQ(contextObject->contextsClosed.load(), 1);
    EXPECT_EQ(fixture.record->currentSource(), after);
    EXPECT_EQ(fixture.delegate->processed(), (std::vector<MivFileDataPtr>{a, b, after}));
}

TEST(MivFileOperationDataArchive, CancelWhileWalkingEntriesFinishesAtOnce)
{
    RecordWithDelegate fixture;
    const auto plugin = std::make_shared<ArchivePluginDouble>();
    plugin->root->entries = {mivtest::MemoryFileData::create(QStringLiteral("a")), mivtest::MemoryFileData::create(QStringLiteral("b")),
                             mivtest::MemoryFileData::create(QStringLiteral("c"))};
    fixture.record->setSource({mivtest::MemoryFileData::create(QStringLiteral("pack.arc")),
                               mivtest::MemoryFileData::create(QStringLiteral("rest"))});
    fixture.record->setCurrentSourceIndex(0);
    ASSERT_TRUE(fixture.record->startProcessArchive(plugin->root, plugin, nullptr));

    fixture.record->cancel();
    EXPECT_TRUE(fixture.record->finished());
    EXPECT_EQ(fixture.delegate->processed().back(), nullptr);
}

TEST(MivFileOperationDataArchive, AFailedListingLeavesTheRecordAndReturnsTheError)
{
    RecordWithDelegate fixture;
    const auto plugin = std::make_shared<ArchivePluginDouble>();
    plugin->root->listError = mivtest::MemoryFileData::injectedError();
    const auto archive = mivtest::MemoryFileData::create(QStringLiteral("pack.arc"));
    fixture.record->setSource({archive});
    fixture.record->setCurrentSourceIndex(0);

    plat::Error error;
    EXPECT_FALSE(fixture.record->startProcessArchive(plugin->root, plugin, &error));
    EXPECT_EQ(error, mivtest::MemoryFileData::injectedError());
    EXPECT_FALSE(fixture.record->archiveProcessing());
    EXPECT_EQ(fixture.record->currentSource(), archive);
    EXPECT_TRUE(fixture.delegate->processed().empty());
}

TEST(MivFileOperationDataArchive, ThePlugInIsHeldWeakly)
{
    RecordWithDelegate fixture;
    auto plugin = std::make_shared<ArchivePluginDouble>();
    plugin->root->entries = {mivtest::MemoryFileData::create(QStringLiteral("a"))};
    const auto root = plugin->root;
    fixture.record->setSource({mivtest::MemoryFileData::create(QStringLiteral("pack.arc"))});
    fixture.record->setCurrentSourceIndex(0);
    ASSERT_TRUE(fixture.record->startProcessArchive(root, plugin, nullptr));
    std::weak_ptr<ArchivePluginDouble> weak = plugin;
    plugin.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(fixture.record->plugin(), nullptr);
    // Without the plug-in the walk still ends the archive.
    EXPECT_FALSE(fixture.record->next());
    EXPECT_FALSE(fixture.record->archiveProcessing());
}

// --- Remote sources onto a copy of their root ---

// A test root standing for a fresh connection's root: its children, and
// theirs, are in-memory items under it.
class MemoryRoot : public mivtest::MemoryFileData
{
public:
    QString key;
    QString savingKey() const override { return key; }
    MivFileDataPtr createChild(const QString& name, bool) override
    {
        auto child = std::make_shared<MemoryRoot>();
        child->setName(name);
        child->setParent(shared_from_this());
        return child;
    }
};

class RemoteRootScope
{
public:
    explicit RemoteRootScope(MivFileOperationData::RemoteRootMaker maker)
        : m_previous(MivFileOperationData::setRemoteRootMaker(std::move(maker)))
    {
    }
    ~RemoteRootScope() { MivFileOperationData::setRemoteRootMaker(m_previous); }

private:
    MivFileOperationData::RemoteRootMaker m_previous;
};

TEST(MivFileOperationDataRemote, RemoteSourcesMoveOntoTheCopiedRoot)
{
    const auto root = std::make_shared<MemoryRoot>();
    root->key = QStringLiteral("sftp://ann@host/home");
    MivFileDataPtr askedFor;
    RemoteRootScope scope([&](const MivFileDataPtr& ctx) {
        askedFor = ctx;
        return root;
    });
    const auto context = MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://ann:pw@host/home"), false);
    const auto remote = MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://ann:pw@host/home/docs/a.txt"), false);
    const auto elsewhere = MivUrlFileData::createWithURL<MivRemoteFileData>(url("sftp://ann:pw@other/b.txt"), false);
    const auto memory = mivtest::MemoryFileData::create(QStringLiteral("local"));

    const auto record = MivFileOperationData::create({});
    record->setSourceCtx(context);
    record->setSource({remote, memory, elsewhere});
    record->copyDataFromContextToRemoteSources();

    EXPECT_EQ(askedFor, context);
    const auto moved = record->source();
    ASSERT_EQ(moved.size(), 3);
    EXPECT_NE(moved[0], remote);
    EXPECT_EQ(moved[0]->name(), QStringLiteral("a.txt"));
    ASSERT_NE(moved[0]->parent(), nullptr);
    EXPECT_EQ(moved[0]->parent()->name(), QStringLiteral("docs"));
    EXPECT_EQ(moved[0]->parent()->parent(), root);
    // A local source, and one that cannot be placed under the root, stay.
    EXPECT_EQ(moved[1], memory);
    EXPECT_EQ(moved[2], elsewhere);
}

TEST(MivFileOperationDataRemote, NoCopyOfTheRootLeavesTheSources)
{
    RemoteRootScope scope([](const MivFileDataPtr&) { return MivFileDataPtr(); });
    const auto remote = MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://host/a"), false);
    const auto record = MivFileOperationData::create({});
    record->setSourceCtx(MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://host/"), false));
    record->setSource({remote});
    record->copyDataFromContextToRemoteSources();
    EXPECT_EQ(record->source(), QList<MivFileDataPtr>{remote});

    // A local context is never copied.
    bool asked = false;
    RemoteRootScope inner([&](const MivFileDataPtr&) {
        asked = true;
        return MivFileDataPtr();
    });
    record->setSourceCtx(mivtest::MemoryFileData::create(QStringLiteral("local")));
    record->copyDataFromContextToRemoteSources();
    EXPECT_FALSE(asked);
}

TEST(MivFileOperationDataRemote, ClassificationFollowsTheCurrentSource)
{
    const auto record = MivFileOperationData::create({});
    record->setSource({MivUrlFileData::createWithURL<MivRemoteFileData>(url("ftp://host/a"), false)});
    record->setDest(mivtest::MemoryFileData::create(QStringLiteral("d")));
    record->setCurrentSourceIndex(0);
    EXPECT_TRUE(record->copyOrMoveOperation());
    EXPECT_TRUE(record->remoteOperation());
    EXPECT_FALSE(record->localSystemOperation());
    record->setSource({mivtest::MemoryFileData::create(QStringLiteral("m"))});
    EXPECT_FALSE(record->remoteOperation());
    EXPECT_TRUE(record->localSystemOperation());
    record->setOperation(MivFileOperationData::kDecompress);
    EXPECT_TRUE(record->compressOperation());
    EXPECT_FALSE(record->localSystemOperation());
}

} // namespace
