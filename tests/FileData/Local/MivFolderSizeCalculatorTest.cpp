/*
 * Builds folder trees on disk and checks the total that the size calculator returns, the allocated
 * size it writes through a pointer, and the calls it makes to a delegate for the entries it meets.
 * The calculator runs on the calling thread, so the delegate can cancel the current operation from
 * within a call. The expected totals come from known file sizes, and in one test also from the
 * find command. The last tests cover a very deep tree and the route through the factory's hook.
 */
#include "FileData/Local/MivFolderSizeCalculator.h"
#include "../FactorySupport.h"
#include "FileData/IMivCalculateSizeDelegate.h"
#include "FileData/MivItemHooks.h"
#include "LocalTestFolder.h"
#include "platform/BlockOperation.h"
#include "support/DeepTree.h"
#include "support/FakePropertiesProvider.h"
#include "support/ScopedTmpfs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

namespace {

using FolderSizeTest = localtest::LocalFolderTest;

// Keeps every call in order and then runs onCall, if set, with the number of calls so far. The
// current call is already recorded by then, so a reaction to count 2 finds two entries.
class RecordingSizes : public IMivCalculateSizeDelegate
{
public:
    void sizeCalculatedForItem(const QString& item, quint64 totalSize, quint64 itemSize, bool folder) override
    {
        calls.append({item, totalSize, itemSize, folder});
        if (onCall)
            onCall(int(calls.size()));
    }
    struct Call
    {
        QString item;
        quint64 total;
        quint64 size;
        bool folder;
    };
    QList<Call> calls;
    std::function<void(int)> onCall;
};

// The sum of the apparent sizes of the regular files below a folder, as
// find reports them without following links.
quint64 findSum(const QString& folder)
{
    // QString::arg fills in only %1 and leaves %s for find, which prints one size per line. The
    // doubled backslash lets find see \n as its own escape.
    const QString command = QStringLiteral("find '%1' -mindepth 1 -type f -printf '%s\\n'").arg(folder);
    FILE* pipe = ::popen(command.toLocal8Bit().constData(), "r");
    quint64 sum = 0;
    unsigned long long size = 0;
    while (::fscanf(pipe, "%llu", &size) == 1)
        sum += size;
    ::pclose(pipe);
    return sum;
}

TEST_F(FolderSizeTest, FolderSizeSumsRegularFilesAndNeverFollowsLinks)
{
    makeFolder(path(QStringLiteral("tree/a/b")));
    makeFolder(path(QStringLiteral("tree/.hidden")));
    write(path(QStringLiteral("tree/one")), QByteArray(10, '1'));
    write(path(QStringLiteral("tree/a/two")), QByteArray(12345, '2'));
    write(path(QStringLiteral("tree/a/b/three")), QByteArray(70000, '3'));
    write(path(QStringLiteral("tree/.hidden/four")), QByteArray(4, '4'));
    // At 1 MiB this file dwarfs the 82359 bytes in the tree, so following the link to it would be
    // plain in the total.
    write(path(QStringLiteral("outside")), QByteArray(1 << 20, 'o'));
    // Following this link would lead back into the tree and never come to an end.
    link(path(QStringLiteral("tree")), path(QStringLiteral("tree/a/b/up")));        // to an ancestor
    link(path(QStringLiteral("outside")), path(QStringLiteral("tree/a/big-link"))); // to a big file
    link(QStringLiteral("nowhere"), path(QStringLiteral("tree/dangling")));
    // Opening a pipe for reading blocks while nobody writes to it, so the calculator must get by
    // without opening it. It adds nothing to the total.
    ASSERT_EQ(::mkfifo(plat::Path::toNative(path(QStringLiteral("tree/a/fifo"))).constData(), 0600), 0);

    // Eleven calls are due: three folders (a, a/b, .hidden), four files, three links and the pipe.
    const auto sizes = std::make_shared<RecordingSizes>();
    quint64 allocated = 0;
    const quint64 total =
        MivFolderSizeCalculator::fastFolderSizeAtURL(url(path(QStringLiteral("tree"))), sizes, &allocated);
    EXPECT_EQ(total, 10u + 12345u + 70000u + 4u);
    EXPECT_EQ(total, findSum(path(QStringLiteral("tree"))));
    EXPECT_GT(allocated, 0u);
    // Every entry once (the folder itself not), the links as 0 bytes.
    EXPECT_EQ(sizes->calls.size(), 11);
    for (const auto& call : sizes->calls) {
        if (call.item.endsWith(QLatin1String("link")) || call.item.endsWith(QLatin1String("/up"))) {
            EXPECT_EQ(call.size, 0u) << call.item.toStdString();
        }
        // QFileInfo::isDir follows links and says true for "up", so the link test is needed to
        // expect false there.
        EXPECT_EQ(call.folder, QFileInfo(call.item).isDir() && !QFileInfo(call.item).isSymLink())
            << call.item.toStdString();
    }
    // The total passed to the delegate is a running sum, so the last call carries the final
    // result.
    EXPECT_EQ(sizes->calls.last().total, total);
}

TEST_F(FolderSizeTest, FolderSizeOfNothingIsZeroAndLeavesTheAllocatedSizeAlone)
{
    // The value 77 shows whether the calculator wrote at all: an invalid URL leaves it as it is,
    // while a valid URL to a missing folder sets it to 0.
    quint64 allocated = 77;
    EXPECT_EQ(MivFolderSizeCalculator::fastFolderSizeAtURL(QUrl(), nullptr, &allocated), 0u);
    EXPECT_EQ(allocated, 77u);
    EXPECT_EQ(MivFolderSizeCalculator::fastFolderSizeAtURL(url(path(QStringLiteral("missing"))), nullptr, &allocated),
              0u);
    EXPECT_EQ(allocated, 0u);
}

TEST_F(FolderSizeTest, ACancelledFolderSizeKeepsTheSumSoFar)
{
    makeFolder(path(QStringLiteral("tree")));
    // Equal sizes make the partial sum independent of the order in which the folder lists its
    // files.
    for (int i = 0; i < 5; ++i)
        write(path(QStringLiteral("tree/f%1").arg(i)), QByteArray(100, 'x'));
    const auto operation = plat::BlockOperation::create();
    // Makes the operation the current one for this thread, which is how the calculator, called
    // without any reference to it, can notice the cancel.
    plat::Operation::ThreadRegistration registration(operation);
    const auto sizes = std::make_shared<RecordingSizes>();
    sizes->onCall = [&](int count) {
        if (count == 2)
            operation->cancel();
    };
    quint64 allocated = 0;
    // The cancel comes during the second call, whose 100 bytes are already counted, so 200 of 500
    // remain. The allocated size is written for a cancelled run as well.
    EXPECT_EQ(MivFolderSizeCalculator::fastFolderSizeAtURL(url(path(QStringLiteral("tree"))), sizes, &allocated), 200u);
    EXPECT_EQ(sizes->calls.size(), 2);
    EXPECT_GT(allocated, 0u);
}

// A tree deeper than PATH_MAX is counted whole, every entry told once, and
// its item deletes it whole. On a tmpfs: removing a deep tree from a slow
// disk takes seconds, whatever removes it.
TEST_F(FolderSizeTest, ATreeDeeperThanPathMaxIsCountedAndDeletedWhole)
{
    mivtest::ScopedTmpfs volume(path(QStringLiteral("volume")), QStringLiteral("64M"));
    // Not every environment allows mounting; the test is then skipped with the reason, not failed.
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    const QString deep = path(QStringLiteral("volume/deep"));
    const qint64 bytes = mivtest::DeepTree::make(path(QStringLiteral("volume")), QStringLiteral("deep"));
    ASSERT_GT(bytes, 0);
    const auto sizes = std::make_shared<RecordingSizes>();
    quint64 allocated = 0;
    EXPECT_EQ(MivFolderSizeCalculator::fastFolderSizeAtURL(url(deep), sizes, &allocated), quint64(bytes));
    // Comparing the number of calls with an independent listing catches entries that were left out
    // or told twice, which the byte total alone could hide for folders.
    EXPECT_EQ(size_t(sizes->calls.size()), mivtest::DeepTree::describe(deep).size());
    qsizetype longest = 0;
    for (const auto& call : sizes->calls)
        longest = std::max(longest, call.item.size());
    EXPECT_GT(longest, PATH_MAX) << "the entries are told by their whole paths";

    mivtest::ScopedPropertiesProvider settings;
    // With the trash setting off, remove() has to delete the tree itself instead of moving it
    // away.
    settings->useTrashValue = false;
    EXPECT_TRUE(item(deep)->remove().isNull());
    EXPECT_FALSE(QFileInfo::exists(deep));
}

TEST_F(FolderSizeTest, TheFactoryRegistersTheFolderSizeCalculator)
{
    makeFolder(path(QStringLiteral("tree")));
    write(path(QStringLiteral("tree/f")), QByteArray(42, 'x'));
    // Has to exist before the hook is queried. The call then goes through MivItemHooks with
    // neither delegate nor allocated size, so both are optional.
    factorytest::FactoryEnvironment environment;
    ASSERT_TRUE(MivItemHooks::hasFastFolderSizeAtURL());
    EXPECT_EQ(MivItemHooks::fastFolderSizeAtURL(url(path(QStringLiteral("tree"))), nullptr, nullptr), 42u);
}

} // namespace
