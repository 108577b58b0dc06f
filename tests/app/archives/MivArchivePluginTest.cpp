/*
 * Checks how archive keys and archive items turn into opened roots, using the manifest-based
 * plugin held by the fixture. A parameterized suite joins an archive part and a rest into a key,
 * sends it through the item factory and compares the key and existence of what comes back. The
 * other tests call the plugin directly: which prefixes and extensions it accepts, when it opens a
 * file, when it closes a root and where packing writes. The last test walks the library-backed
 * formats and the prefixes they claim.
 */
#include "ArchiveManifestTest.h"

#include "app/archives/MivArchivePathKey.h"
#include "app/archives/MivArchiveTreeFile.h"
#include "app/archives/MivLibArchivePlugin.h"

#include <QFile>

namespace {

using archivetest::ManifestTest;

struct KeyCase
{
    // Serves as the printed value and as the last part of the test name, so it must be unique
    // among the cases and hold only letters, digits and underscores.
    const char* title;
    // The key after "mtest:/" and the archive path; "" names no archive.
    QString archive;
    QString rest;
    // The path key of the item it resolves to (after "mtest:/" and the
    // archive path), or null for none.
    QString resolves;
    // Compared only when resolves is not null. MissingEntry sets it to false: a key may name an
    // entry the archive lacks and still give an item, one that does not exist.
    bool exists = true;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of KeyCase.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.title; }

class ArchivePluginKeys : public ManifestTest, public ::testing::WithParamInterface<KeyCase>
{};

TEST_P(ArchivePluginKeys, ResolveThroughTheItemFactory)
{
    const KeyCase& c = GetParam();
    // The folder name ends in "!", so the archive's own path contains "!/", the same characters
    // that separate archive from entry. Without escaping the archive part, the key would have two
    // possible split points.
    makeFolder(path(QStringLiteral("dir!/in")));
    archive(QStringLiteral("dir!/in/a.mtest"), {file(QStringLiteral("docs/x.txt"), 5)});
    // An empty archive skips path(), which leaves a key of just the prefix and the rest.
    const QString archiveKey = c.archive.isEmpty() ? QString() : path(c.archive);
    const QString key = QStringLiteral("mtest:/") + MivArchivePathKey::escapeArchivePart(archiveKey) + c.rest;
    const MivFileDataPtr resolved = MivFileDataManager::makeInstanceForString(key, true);
    // The check is for null, not for empty: an empty but non-null resolves would still demand an
    // item.
    if (c.resolves.isNull()) {
        EXPECT_EQ(resolved, nullptr) << key.toStdString();
        return;
    }
    ASSERT_NE(resolved, nullptr) << key.toStdString();
    // The expected key is built in the canonical form, which can differ from the one asked for:
    // NoSeparator sends an empty rest and must get back a key ending in "!/".
    EXPECT_EQ(resolved->pathKey(),
              QStringLiteral("mtest:/") + MivArchivePathKey::escapeArchivePart(archiveKey) + c.resolves);
    EXPECT_EQ(resolved->exists(), c.exists);
}

// The lambda turns titles into test names, such as
// Keys/ArchivePluginKeys.ResolveThroughTheItemFactory/Entry.
INSTANTIATE_TEST_SUITE_P(Keys, ArchivePluginKeys,
                         ::testing::Values(KeyCase{"Root", "dir!/in/a.mtest", "!/", "!/"},
                                           KeyCase{"NoSeparator", "dir!/in/a.mtest", "", "!/"},
                                           KeyCase{"Entry", "dir!/in/a.mtest", "!/docs/x.txt", "!/docs/x.txt"},
                                           KeyCase{"Folder", "dir!/in/a.mtest", "!/docs/", "!/docs/"},
                                           KeyCase{"MissingEntry", "dir!/in/a.mtest", "!/docs/none.txt",
                                                   "!/docs/none.txt", false},
                                           KeyCase{"MissingArchive", "dir!/in/gone.mtest", "!/docs/x.txt", QString()}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.title); });

TEST_F(ManifestTest, PrefixesAndExtensionsChooseThePlugin)
{
    EXPECT_TRUE(m_plugin.checkInstanceForPath(QStringLiteral("mtest://a.mtest!/")));
    EXPECT_FALSE(m_plugin.checkInstanceForPath(QStringLiteral("mtestx://a.mtest!/"))) << "a prefix starting another";
    EXPECT_FALSE(m_plugin.checkInstanceForPath(QStringLiteral("mtest:/ftp://host/a.mtest!/"))) << "remote archives";
    // A listing asks once whether its children's keys may be claimed.
    for (const char* start : {"", "m", "mtest:", "mtest://", "mtest://a.mtest!/"})
        EXPECT_TRUE(m_plugin.mayClaimKeysStartingWith(QString::fromUtf8(start))) << start;
    // "mtest:/f" can only grow into something like the remote key refused above, since the
    // absolute path of a local archive goes on with a slash.
    for (const char* start : {"ftp:", "mtestx:", "mtest:/f", "/home/"})
        EXPECT_FALSE(m_plugin.mayClaimKeysStartingWith(QString::fromUtf8(start))) << start;
    EXPECT_EQ(m_plugin.instanceForKey(QString(), nullptr), nullptr);
    // Extensions match without regard to case; a name without a dot and a null name have none to
    // match.
    EXPECT_TRUE(m_plugin.checkExt(QStringLiteral("Photo.MTEST")));
    EXPECT_FALSE(m_plugin.checkExt(QStringLiteral("README")));
    EXPECT_FALSE(m_plugin.checkExt(QString()));
}

// data.bin holds a real manifest under a foreign extension: goInside opens it by content, while
// openFileData declines it. A folder does not open even when its name carries the right extension.
TEST_F(ManifestTest, ContentOpensOnlyWhenLookingInside)
{
    archive(QStringLiteral("data.bin"), {file(QStringLiteral("x"))});
    makeFolder(path(QStringLiteral("folder.mtest")));
    EXPECT_NE(m_plugin.goInside(item(path(QStringLiteral("data.bin")))), nullptr);
    EXPECT_EQ(m_plugin.openFileData(item(path(QStringLiteral("data.bin")))), nullptr);
    EXPECT_EQ(m_plugin.goInside(item(path(QStringLiteral("folder.mtest")))), nullptr);
}

// The second argument is the item being left for. Inside the archive, nothing is returned and the
// root stays open; outside it, the root closes once and the archive's own file is returned for
// selection.
TEST_F(ManifestTest, LeavingForAFolderInsideKeepsTheRootOpen)
{
    const QString at = archive(QStringLiteral("a.mtest"), {file(QStringLiteral("d/x"))});
    const auto root = open(at);
    const MivFileDataPtr inside = child(root, QStringLiteral("d"));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(m_plugin.closeFileData(root, inside), nullptr);
    EXPECT_EQ(root->closeCount(), 0);

    const MivFileDataPtr selected = m_plugin.closeFileData(root, item(path(QString())));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->realPath(), at);
    EXPECT_EQ(root->closeCount(), 1);
    EXPECT_TRUE(QFile::exists(at));
}

TEST_F(ManifestTest, PackingIntoALocalFolderWritesThere)
{
    makeFolder(path(QStringLiteral("out")));
    const auto root = std::dynamic_pointer_cast<MivArchiveTreeRoot>(
        m_plugin.makeInstanceForParent(item(path(QStringLiteral("out"))), QStringLiteral("new.mtest")));
    ASSERT_NE(root, nullptr);
    // A pack target is set only when the archive has to be delivered elsewhere afterwards; here
    // new.mtest is written in its final place.
    EXPECT_FALSE(root->hasPackTarget());
    ASSERT_NE(root->makeFolderWithName(QStringLiteral("f"), nullptr), nullptr);
    root->close();
    plat::Error error;
    const auto entries = mivtest::ManifestFile::read(path(QStringLiteral("out/new.mtest")), &error);
    EXPECT_FALSE(error);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0)->name(), QStringLiteral("f/"));
}

} // namespace

namespace {

// The archive-library formats, in their order, claim keys of their own
// prefixes only.
TEST_F(ManifestTest, LibArchiveFormatsClaimTheirKeys)
{
    const QStringList prefixes{"gzip", "zip7", "bzip2", "ar", "iso", "rpm", "rar"};
    const auto all = MivLibArchivePlugin::allSupported();
    // Both lists are read by the same index below, so a differing length has to end the test here.
    ASSERT_EQ(all.size(), prefixes.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all.at(i)->rootPrefix(), prefixes.at(i));
        EXPECT_TRUE(all.at(i)->checkInstanceForPath(prefixes.at(i) + QStringLiteral("://a!/")));
        EXPECT_FALSE(all.at(i)->checkInstanceForPath(QStringLiteral("mtest://a!/")));
    }
}

} // namespace
