/*
 * Checks items that stand for no file of their own: the ".." row wrapped around a folder, plain
 * named items, and the root entries. The common thread is that refreshing, listing or sizing such
 * an item succeeds without changing it, and that its key comes from its name, from the wrapped
 * folder or from a fixed text.
 */
#include "ItemTestSupport.h"

#include "FileData/MivFileRootData.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivNilFileData.h"
#include "FileData/MivUpFolderData.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

#include <gtest/gtest.h>

using namespace itemtest;

namespace {

// The display text differs from the plain name, so a test can tell whether an answer was passed on
// from this folder.
class Folder : public MivSimpleFileData
{
public:
    bool folder() const override { return true; }
    QString displayInfo() const override { return QStringLiteral("Folder ") + name(); }
};

TEST(MivVirtualItemsTest, UpRowAnswersTheWrappedFolderAndKeepsItsSize)
{
    mivtest::ScopedPropertiesProvider scoped;
    // Set before the sort key is asked for; the expected -100 is checked with folders sorted
    // first.
    scoped->foldersFirstValue = true;
    auto wrapped = std::make_shared<Folder>();
    wrapped->setName(QStringLiteral("/home/user"));
    auto up = MivFileData::makeItem<MivUpFolderData>(wrapped);

    EXPECT_EQ(up->name(), QStringLiteral(".."));
    // The row's own name is "..", yet its key is that of the wrapped folder.
    EXPECT_EQ(up->pathKey(), QStringLiteral("/home/user"));
    EXPECT_EQ(up->displayInfo(), QStringLiteral("Folder /home/user"));
    EXPECT_EQ(up->wrapped(), wrapped);
    EXPECT_TRUE(up->isUpFolderData());
    EXPECT_TRUE(up->refreshed());
    EXPECT_EQ(up->icon(), MivUpFolderData::upFolderIcon());
    EXPECT_TRUE(up->icon()->isTemplate());
    EXPECT_EQ(up->sortKey(), -100) << "before every folder";
    EXPECT_TRUE(up->folder());
    EXPECT_FALSE(up->writable());

    // The size starts at -1 and must stay there through every call that would normally work it
    // out, including the two that are given a null argument.
    EXPECT_EQ(up->size(), -1);
    up->refresh();
    EXPECT_EQ(up->size(), -1);
    EXPECT_TRUE(up->updateFolderSizeState());
    EXPECT_EQ(up->size(), -1);
    up->updateSize(nullptr);
    up->updateSizeInBackground(nullptr);
    EXPECT_EQ(up->size(), -1);
    EXPECT_FALSE(up->calculatingSize());

    auto bare = MivFileData::makeItem<MivUpFolderData>(nullptr);
    EXPECT_EQ(bare->pathKey(), QStringLiteral("..")) << "without a folder: the inherited key, its name";
}

TEST(MivVirtualItemsTest, VirtualItemListsNothingAndIsKeyedByItsName)
{
    MivSimpleFileData item;
    item.setName(QStringLiteral("Places"));
    EXPECT_EQ(item.pathKey(), QStringLiteral("Places"));
    EXPECT_EQ(item.displayInfo(), QStringLiteral("Places"));
    item.setName(QStringLiteral("Other"));
    EXPECT_EQ(item.pathKey(), QStringLiteral("Other"));

    plat::Error error;
    QList<MivFileDataPtr> array;
    // An empty listing counts as success: the call returns true and the error stays null, so a
    // caller can tell it from a failure.
    EXPECT_TRUE(item.listElementsToArray(array, MivListFilesParams(std::nullopt, true), {}, &error));
    EXPECT_TRUE(array.isEmpty());
    EXPECT_TRUE(item.listElements(true, {}, &error).isEmpty());
    EXPECT_TRUE(error.isNull());

    const qint64 before = item.size();
    EXPECT_TRUE(item.updateFolderSizeState());
    EXPECT_EQ(item.size(), before);
    EXPECT_FALSE(item.makeFileAllowed());
    EXPECT_FALSE(item.makeFolderAllowed());
    EXPECT_FALSE(item.showContentAllowed());
}

TEST(MivVirtualItemsTest, RootsAreRefreshedWhenMadeAndKeepTheirExtension)
{
    auto root = MivFileData::makeItem<MivFileRootData>();
    EXPECT_TRUE(root->refreshed());
    // The name ends in ".zip" on purpose, as an extension taken from the name would then show up
    // after the refresh.
    root->setName(QStringLiteral("Archive.zip"));
    root->refresh();
    EXPECT_TRUE(root->extension().isEmpty()) << "a root resolves no extension";
    root->setExtension(QStringLiteral("custom"));
    // The second refresh must not clear an extension that was set explicitly.
    root->refresh();
    EXPECT_EQ(root->extension(), QStringLiteral("custom"));
    root->shutdown();

    const auto network = MivNetworkRootData::sharedInstance();
    // Both calls must return the same object, not just equal ones.
    EXPECT_EQ(network, MivNetworkRootData::sharedInstance());
    EXPECT_EQ(network->pathKey(), QStringLiteral("NETWORK"));
    EXPECT_TRUE(network->refreshed());
    EXPECT_EQ(MivDnsSdData::sharedInstance()->pathKey(), QStringLiteral("BONJOUR"));
}

} // namespace
