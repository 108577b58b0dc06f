/*
 * Exercises the items of an opened archive: listing, links, creation, deletion, read-only roots,
 * rebuilding and copying out. Most tests write a manifest of a few lines, open it as a root and
 * walk down with child(), comparing names in which folders end in a slash. Changes go through the
 * items, and the results are checked in the tree, in the root's journal of operations and in the
 * manifest read back from disk. Items refer to nodes of a tree that can be rebuilt under them,
 * which is why one test reloads the root and refreshes an old item.
 */
#include "ArchiveManifestTest.h"

#include "app/archives/MivArchiveTreeFile.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivOperationsController.h"
#include "support/MemoryFileData.h"
#include "support/OnWorker.h"
#include "support/WaitUntil.h"
#include "support/archives/ManifestFileData.h"

#include <QFile>
#include <QRegularExpression>

namespace {

using archivetest::Line;
using archivetest::ManifestTest;

// The archive has a single line, "a/b/c.txt". Neither "a/" nor "a/b/" is recorded in it; both are
// derived from the file's path and must still list and exist like real folders.
TEST_F(ManifestTest, SynthesizedFoldersListWithTheirEntries)
{
    const auto root = open(archive(QStringLiteral("a.mtest"), {file(QStringLiteral("a/b/c.txt"), 1234)}));
    EXPECT_EQ(names(root), QStringList{"a/"});
    const MivFileDataPtr b = child(child(root, QStringLiteral("a")), QStringLiteral("b"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->exists());
    const MivFileDataPtr c = child(b, QStringLiteral("c.txt"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), 1234);
    EXPECT_FALSE(c->folder());
    EXPECT_EQ(c->pathKey(), root->pathKey() + QStringLiteral("a/b/c.txt"));
    // Parent keys keep the trailing slash that marks a folder, so the parent of "a/b/c.txt" is
    // "a/b/".
    EXPECT_EQ(c->parent()->pathKey(), root->pathKey() + QStringLiteral("a/b/"));
    EXPECT_FALSE(c->renameAllowed());
}

// The second argument of names() chooses whether dot names are listed. "to-d" shows as a folder
// because its target is one; "loop" points at itself and "up" leads out of the archive, so both
// stay plain names.
TEST_F(ManifestTest, HiddenEntriesAndLinksToFolders)
{
    const auto root = open(archive(QStringLiteral("a.mtest"),
                                   {file(QStringLiteral(".secret")), file(QStringLiteral("d/.x")),
                                    file(QStringLiteral("d/y")), symlink(QStringLiteral("to-d"), QStringLiteral("d")),
                                    symlink(QStringLiteral("loop"), QStringLiteral("loop")),
                                    symlink(QStringLiteral("up"), QStringLiteral("../.."))}));
    EXPECT_EQ(names(root, false), (QStringList{"d/", "loop", "to-d/", "up"}));
    EXPECT_EQ(names(root, true), (QStringList{".secret", "d/", "loop", "to-d/", "up"}));
    const MivFileDataPtr link = child(root, QStringLiteral("to-d"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->link());
    // Listing a link lists its target, and the hidden ".x" in "d" is left out there as well.
    EXPECT_EQ(names(link, false), QStringList{"y"});
    EXPECT_TRUE(names(child(root, QStringLiteral("loop"))).isEmpty()) << "a cycle lists nothing and ends";
    const auto* links = dynamic_cast<IMivLinkSupport*>(link.get());
    ASSERT_NE(links, nullptr);
    ASSERT_NE(const_cast<IMivLinkSupport*>(links)->resolveLink(), nullptr);
}

// Of all these names only three top-level ones survive. "/abs" loses its leading slash and is kept
// as "abs"; the empty, dot, parent-relative, line-break and NUL names are dropped.
TEST_F(ManifestTest, HostileNamesLeaveASafeListing)
{
    // The name with the NUL is given its length of 4, since otherwise it would end at the NUL and
    // arrive as a harmless "n".
    QList<Line> lines{file(QString()),
                      file(QStringLiteral(".")),
                      file(QStringLiteral("..")),
                      file(QStringLiteral("../evil")),
                      file(QStringLiteral("/abs")),
                      file(QStringLiteral("a\nb")),
                      file(QStringLiteral("c\rd")),
                      file(QString::fromUtf16(u"n\0ul", 4)),
                      file(QStringLiteral("ok"))};
    QString deep;
    // This makes one path 32767 folders deep. Code that recursed once per level while building,
    // listing or freeing the tree would risk running out of stack.
    for (int i = 0; i < 32767; ++i)
        deep += QStringLiteral("z/");
    lines.append(file(deep + QStringLiteral("leaf")));
    const auto root = open(archive(QStringLiteral("h.mtest"), lines));
    EXPECT_EQ(names(root), (QStringList{"abs", "ok", "z/"}));
}

TEST_F(ManifestTest, CreateAndDeleteWriteTheArchive)
{
    const QString at = archive(QStringLiteral("a.mtest"), {folder(QStringLiteral("d/")), file(QStringLiteral("d/e/f")),
                                                           file(QStringLiteral("d/g"))});
    const auto root = open(at);
    // The archive was opened from a local file with no remote side, so it may be changed.
    ASSERT_TRUE(root->makeFolderAllowed());
    const MivFileDataPtr made = root->makeFolderWithName(QStringLiteral("new"), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->folder());
    EXPECT_TRUE(made->exists());
    EXPECT_EQ(names(root), (QStringList{"d/", "new/"}));
    // The item returned for a new folder is usable at once as the parent of further entries.
    const MivFileDataPtr inner = made->makeFileWithName(QStringLiteral("n.txt"), nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->pathKey(), root->pathKey() + QStringLiteral("new/n.txt"));
    EXPECT_EQ(names(child(root, QStringLiteral("new"))), QStringList{"n.txt"});
    EXPECT_EQ(root->makeFolderWithName(QStringLiteral(".."), nullptr), nullptr) << "no entry above the top";

    // A target of a copy exists in the tree before its bytes are written.
    const MivFileDataPtr target = root->createChild(QStringLiteral("copy/x.bin"), false);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->exists());
    EXPECT_EQ(target->pathKey(), root->pathKey() + QStringLiteral("copy/x.bin"));

    // Deleting a folder takes its children first; the synthesized d/e/ is
    // in no line of the archive.
    const auto* manifest = dynamic_cast<mivtest::ManifestArchiveRoot*>(root.get());
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    ASSERT_NE(d, nullptr);
    // remove() returns an error object, which converts to false when the removal went well.
    EXPECT_FALSE(dynamic_cast<IMivRemovable*>(d.get())->remove());
    // Removals are the journal lines that begin with "-"; the creations made above are filtered
    // out.
    const QStringList removed = manifest->journal().filter(QRegularExpression(QStringLiteral("^-")));
    // The three are "d/e/f", "d/g" and "d/". The derived "d/e/" has no line to remove, and "d/"
    // must come last, after everything in it.
    ASSERT_EQ(removed.size(), 3) << removed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(removed.contains(QStringLiteral("-d/e/f")));
    EXPECT_EQ(removed.last(), QStringLiteral("-d/"));
    EXPECT_EQ(names(root), (QStringList{"new/"}));
    plat::Error error;
    // The manifest on disk must agree with the tree: nothing below "d/" remains, and the unwritten
    // "copy/x.bin" has left no line either.
    for (const auto& entry : mivtest::ManifestFile::read(at, &error))
        EXPECT_TRUE(entry->name().startsWith(QLatin1String("new/"))) << entry->name().toStdString();
}

// Deletion stops at the first error, so a folder is not removed while it still has children.
TEST_F(ManifestTest, TheFirstFailedRemovalStopsTheDeletion)
{
    const QString at = archive(QStringLiteral("a.mtest"), {file(QStringLiteral("d/a")), file(QStringLiteral("d/b")),
                                                           folder(QStringLiteral("d/"))});
    const auto root = open(at);
    auto* manifest = dynamic_cast<mivtest::ManifestArchiveRoot*>(root.get());
    // Both files are refused, so the test does not depend on which of them is taken first.
    manifest->refuseRemoving = {QStringLiteral("d/a"), QStringLiteral("d/b")};
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    const plat::Error error = dynamic_cast<IMivRemovable*>(d.get())->remove();
    EXPECT_TRUE(error);
    const QStringList removed = manifest->journal().filter(QRegularExpression(QStringLiteral("^-")));
    // The journal notes a removal when it is attempted, so the refused one appears in it. A second
    // line would mean that the deletion went on after the error.
    EXPECT_EQ(removed.size(), 1) << "one refusal ends it";
    EXPECT_FALSE(removed.contains(QStringLiteral("-d/")));
    // All three lines are still in the archive, so the failed deletion changed nothing on disk.
    EXPECT_EQ(mivtest::ManifestFile::read(at, nullptr).size(), 3);
}

// A root with a remote side works on a temporary copy, where changes would be lost on closing.
// Root, folder and file must therefore each refuse to be changed.
TEST_F(ManifestTest, ArchivesOpenedFromAServerAreReadOnly)
{
    const QString at = archive(QStringLiteral("copy.mtest"), {file(QStringLiteral("d/x"))});
    // An in-memory item plays the server's entry, so no server is needed here.
    const auto remote = mivtest::MemoryFileData::create(QStringLiteral("r.mtest"), "remote");
    const auto root =
        std::dynamic_pointer_cast<MivArchiveTreeRoot>(m_plugin.createRootForData(item(at), remote, nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->remote(), remote);
    const MivFileDataPtr d = child(root, QStringLiteral("d"));
    const MivFileDataPtr x = child(d, QStringLiteral("x"));
    for (const MivFileDataPtr& data : {MivFileDataPtr(root), d, x}) {
        EXPECT_FALSE(data->deletable()) << data->name().toStdString();
        EXPECT_FALSE(data->makeFileAllowed()) << data->name().toStdString();
        EXPECT_FALSE(data->makeFolderAllowed()) << data->name().toStdString();
        EXPECT_FALSE(dynamic_cast<IMivCopyFile*>(data.get())->copyAllowed()) << data->name().toStdString();
    }
    // The key is built from the remote item's key and not from the copy's path, so it stays
    // meaningful after the copy is gone.
    EXPECT_EQ(x->pathKey(), QStringLiteral("mtest:/") + remote->pathKey() + QStringLiteral("!/d/x"));
    root->close();
    EXPECT_FALSE(QFile::exists(at)) << "the temporary copy goes with the root";
}

// The order matters: the manifest is rewritten on disk, reload() builds new nodes from it, and
// refresh() makes the old item find its node again by path. The size going from 1 to 99 shows that
// the new node is the one in use.
TEST_F(ManifestTest, ItemsFindTheirNodesAfterARebuild)
{
    const QString at = archive(QStringLiteral("a.mtest"), {file(QStringLiteral("d/x"), 1)});
    const auto root = open(at);
    const MivFileDataPtr x = child(child(root, QStringLiteral("d")), QStringLiteral("x"));
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(mivtest::ManifestFile::write(at, {file(QStringLiteral("d/x"), 99)}, nullptr));
    root->reload();
    x->refresh();
    EXPECT_EQ(x->size(), 99);
    // Compares the nodes by pointer, so an item still holding a node of the earlier tree would
    // fail even if its values matched.
    EXPECT_EQ(dynamic_cast<MivArchiveTreeFile*>(x.get())->entry(), root->lookupNode(QStringLiteral("d/x")));
}

} // namespace

namespace {

// Copies an entry through the file manager, the same way for an archive entry as for any other
// source item.
TEST_F(ManifestTest, EntriesCopyOutByteForByte)
{
    // The notifier is shared by the whole process. A silent one is set for this test, and the
    // previous one is kept to be put back at the end.
    const auto previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
    const auto root = open(archive(QStringLiteral("a.mtest"), {file(QStringLiteral("d/x.bin"), 70000)}));
    makeFolder(path(QStringLiteral("out")));
    const MivFileDataPtr x = child(child(root, QStringLiteral("d")), QStringLiteral("x.bin"));
    ASSERT_NE(x, nullptr);
    // The copy runs on a worker thread while the test waits for its result.
    const MivFileDataPtr copied = mivtest::onWorker(
        [&] { return MivFileManager::copyFile(x, item(path(QStringLiteral("out"))), QString(), false, QString()); });
    ASSERT_NE(copied, nullptr);
    QFile result(path(QStringLiteral("out/x.bin")));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // The expected bytes follow from the size alone, so the same call gives the content that the
    // 70000-byte entry must deliver.
    EXPECT_EQ(result.readAll(), mivtest::ManifestFileData::content(70000));
    // The operation may still be registered just after the copy returns. Waiting for the list to
    // empty keeps it from running on past the restored notifier and into the next test.
    EXPECT_TRUE(
        mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
    MivOperationsController::setNotifier(previousNotifier);
}

} // namespace
