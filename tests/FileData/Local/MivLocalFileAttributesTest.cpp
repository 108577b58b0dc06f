#include "LocalTestFolder.h"

#include "FileData/Local/MivLocalFileAttributes.h"
#include "FileData/Local/MivStatusSnapshotBlock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

using localtest::LocalFolderTest;

namespace {

using MivLocalFileAttributesTest = LocalFolderTest;

// A listing reads its entries relative to the folder it holds open: the
// snapshot must be the one a read by the whole path gives.
TEST_F(MivLocalFileAttributesTest, AReadInTheOpenFolderMatchesAReadByPath)
{
    write(path(QStringLiteral("file")), "12345");
    makeFolder(path(QStringLiteral("folder")));
    link(QStringLiteral("file"), path(QStringLiteral("link")));
    link(QStringLiteral("folder"), path(QStringLiteral("folder link")));
    link(QStringLiteral("nowhere"), path(QStringLiteral("dangling")));
    const QByteArray folderPath = plat::Path::toNative(m_dir.path());
    const int folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const qsizetype nameOffset = folderPath.size() + 1;
    for (const char* name : {"file", "folder", "link", "folder link", "dangling", "missing"}) {
        SCOPED_TRACE(name);
        const QByteArray entry = folderPath + '/' + name;
        const auto byPath = MivLocalFileAttributes::read(entry);
        for (const int fd : {folder, -1}) {
            const auto inFolder = MivLocalFileAttributes::readAt(fd, entry, nameOffset);
            EXPECT_EQ(inFolder->valid(), byPath->valid());
            EXPECT_EQ(inFolder->error(), byPath->error());
            EXPECT_EQ(inFolder->ident(), byPath->ident());
            EXPECT_EQ(inFolder->entryMode(), byPath->entryMode());
            EXPECT_EQ(inFolder->mode(), byPath->mode()) << "a link's target is read as well";
            EXPECT_EQ(inFolder->size(), byPath->size());
            EXPECT_TRUE(!byPath->valid() || inFolder->sameVersionAs(*byPath));
        }
    }
    ::close(folder);
}

// A listing reads a batch's snapshots into one block: each must be what a
// read of its own gives, a failed read included, and stay readable once the
// block and every other snapshot of it are gone.
TEST_F(MivLocalFileAttributesTest, SnapshotsOfABlockMatchTheirOwnReadsAndOutliveTheBlock)
{
    write(path(QStringLiteral("small")), "1");
    write(path(QStringLiteral("large")), "123456789");
    link(QStringLiteral("large"), path(QStringLiteral("link")));
    const QByteArray folderPath = plat::Path::toNative(m_dir.path());
    const int folder = ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const qsizetype nameOffset = folderPath.size() + 1;
    const std::vector<QByteArray> names = {"small", "large", "link", "missing"};
    std::vector<MivLocalFileAttributesPtr> kept;
    {
        MivStatusSnapshotBlock block(names.size());
        std::vector<MivLocalFileAttributesPtr> read;
        // In the folder and by path, and one slot past the block's end.
        for (std::size_t slot = 0; slot <= names.size(); ++slot) {
            const QByteArray entry = folderPath + '/' + names[slot % names.size()];
            read.push_back(block.readAt(slot, slot % 2 == 0 ? folder : -1, entry, nameOffset));
        }
        // The first goes with the block; the others are kept.
        kept.assign(read.begin() + 1, read.end());
    }
    ::close(folder);
    for (std::size_t slot = 1; slot <= names.size(); ++slot) {
        const QByteArray& name = names[slot % names.size()];
        SCOPED_TRACE(name.constData());
        const auto own = MivLocalFileAttributes::read(folderPath + '/' + name);
        const MivLocalFileAttributesPtr& snapshot = kept[slot - 1];
        EXPECT_EQ(snapshot->valid(), own->valid());
        EXPECT_EQ(snapshot->error(), own->error());
        EXPECT_EQ(snapshot->ident(), own->ident());
        EXPECT_EQ(snapshot->entryMode(), own->entryMode());
        EXPECT_EQ(snapshot->mode(), own->mode()) << "a link's target is read as well";
        EXPECT_EQ(snapshot->size(), own->size());
        EXPECT_TRUE(!own->valid() || snapshot->sameVersionAs(*own));
    }
    EXPECT_EQ(kept[2]->error(), ENOENT) << "the missing entry's slot holds the failed read";
}

} // namespace
