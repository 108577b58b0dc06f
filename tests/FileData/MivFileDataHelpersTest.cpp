/*
 * Checks three process-wide registration slots, a shared instance kept per class, and the finding
 * of plug-ins by interface. The slot test registers fakes, reads the same pointers back and drops
 * an owner to see its slot go empty; since slots outlive a test, the fixture clears them in
 * TearDown. The singleton test resets its instance and count first for the same reason. The
 * plug-in test uses no registration: it casts the items of a plain list.
 */
#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/IMivFileDataPropertiesProvider.h"
#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataOpener.h"
#include "FileData/MivPlugin.h"
#include "FileData/MivSingleton.h"

#include "support/FakePropertiesProvider.h"

#include <gtest/gtest.h>

namespace {

using FakeProvider = mivtest::FakePropertiesProvider;

class FakeGuiHandler : public IMivFileDataGuiHandler
{
public:
    // The tests here only compare this object's address, so neither override is reached and null
    // will do.
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override { return nullptr; }
    std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>&, bool) override
    {
        return nullptr;
    }
};

class FakeOpener : public MivFileDataOpener
{
public:
    // Both overrides note the operation and ignore the item, which is why the test can pass a null
    // item.
    void openFile(const MivFileDataPtr&, qint32 forOperation) override { lastOperation = forOperation; }
    void openFileFor(qint32 operation) override { lastOperation = operation; }
    // Stays -1 until a call arrives, so a call that never came cannot pass for kOperationEdit,
    // which is 1.
    qint32 lastOperation = -1;
};

// Leaves the process-wide slots empty for the next test.
class MivFileDataHelpersTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataOpener(nullptr);
    }
};

TEST_F(MivFileDataHelpersTest, SlotsStartEmptyAreReplacedAndCleared)
{
    // Holds only if whatever ran earlier in this process left the slots empty.
    EXPECT_EQ(MivFileDataHelpers::fileDataGuiHandler(), nullptr);
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), nullptr);
    EXPECT_EQ(MivFileDataHelpers::fileDataOpener(), nullptr);

    // These locals are the owners. With weak slots, a temporary passed straight to a register call
    // would be gone before it could be read back.
    auto provider = std::make_shared<FakeProvider>();
    auto handler = std::make_shared<FakeGuiHandler>();
    auto opener = std::make_shared<FakeOpener>();
    MivFileDataHelpers::registerFileDataPropertiesProvider(provider);
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    MivFileDataHelpers::registerFileDataOpener(opener);
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), provider);
    EXPECT_EQ(MivFileDataHelpers::fileDataGuiHandler(), handler);
    EXPECT_EQ(MivFileDataHelpers::fileDataOpener(), opener);

    // The first provider is still alive in its own local, so this shows that the later
    // registration wins, not that the earlier object expired.
    auto replacement = std::make_shared<FakeProvider>();
    MivFileDataHelpers::registerFileDataPropertiesProvider(replacement);
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), replacement);

    // Held weakly: the registry never keeps what it was given alive, and an
    // object that goes leaves its slot empty instead of answering later.
    std::weak_ptr<FakeProvider> weakReplacement = replacement;
    replacement.reset();
    EXPECT_TRUE(weakReplacement.expired());
    EXPECT_EQ(MivFileDataHelpers::fileDataPropertiesProvider(), nullptr);

    MivFileDataHelpers::registerFileDataOpener(nullptr);
    EXPECT_EQ(MivFileDataHelpers::fileDataOpener(), nullptr);
    EXPECT_EQ(MivFileDataHelpers::fileDataGuiHandler(), handler) << "slots are independent";

    // Clearing the slot did not touch the opener, which the local still owns, so the same object
    // can be registered again and called through its base type.
    MivFileDataHelpers::registerFileDataOpener(opener);
    MivFileDataHelpers::fileDataOpener()->openFile(nullptr, MivFileDataOpener::kOperationEdit);
    EXPECT_EQ(opener->lastOperation, 1);
}

// Passing itself as the template argument gives the class a shared instance of its own, and the
// constructor counts how often one is built.
class CountedSingleton : public MivSingleton<CountedSingleton>
{
public:
    CountedSingleton() { ++made; }
    static inline int made = 0;
};

TEST(MivSingletonTest, OneInstancePerClassUntilReleased)
{
    // The count belongs to this test, however often it runs in one process.
    CountedSingleton::releaseSharedInstance();
    CountedSingleton::made = 0;
    const auto first = CountedSingleton::sharedInstance();
    // Equal pointers and a count of 1 after two calls show that the second call built nothing. The
    // count reaches 2 only after the release below.
    EXPECT_EQ(CountedSingleton::sharedInstance(), first);
    EXPECT_EQ(CountedSingleton::made, 1);
    CountedSingleton::releaseSharedInstance();
    const auto second = CountedSingleton::sharedInstance();
    EXPECT_NE(second, first);
    EXPECT_EQ(CountedSingleton::made, 2);
    CountedSingleton::releaseSharedInstance();
}

class ArchivePlugin : public MivPlugin, public virtual IMivFileHandlingPlugin
{
public:
    bool checkInstanceForPath(const QString& key) override { return key.endsWith(QStringLiteral(".zip")); }
    MivFileDataPtr instanceForKey(const QString&, plat::Error*) override { return nullptr; }
    MivFileDataPtr openFileData(const MivFileDataPtr&) override { return nullptr; }
    MivFileDataPtr closeFileData(const MivFileDataPtr&, const MivFileDataPtr&) override { return nullptr; }
};

TEST(MivPluginTest, PluginsAreFoundByTheInterfaceTheyAdopt)
{
    // One plug-in lacks the interface and one has it. Both are held as IMivPlugin, so only the
    // cast can tell them apart.
    const QList<std::shared_ptr<IMivPlugin>> plugins{std::make_shared<MivPlugin>(), std::make_shared<ArchivePlugin>()};
    int fileHandling = 0;
    for (const auto& plugin : plugins) {
        plugin->installContextMenu(nullptr, nullptr); // the base adds nothing
        if (auto handling = std::dynamic_pointer_cast<IMivFileHandlingPlugin>(plugin)) {
            ++fileHandling;
            EXPECT_TRUE(handling->checkInstanceForPath(QStringLiteral("/a/b.zip")));
        }
    }
    // A failed cast gives null and skips the check inside the loop. Without this count, a cast
    // that failed for both plug-ins would go unnoticed.
    EXPECT_EQ(fileHandling, 1);
}

} // namespace
