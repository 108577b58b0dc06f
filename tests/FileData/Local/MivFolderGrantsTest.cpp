/*
 * Grants access to temporary folders and checks which paths are then covered, how overlapping
 * grants combine, and how they are saved and restored. The grants live in one list shared by the
 * whole process, as does the registered properties provider, so the fixture resets both around the
 * tests. Most checks read the list back as paths, in the order it holds them.
 */
#include "FileData/Local/MivFolderGrants.h"

#include "FileData/MivFileDataHelpers.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "support/FakePropertiesProvider.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MivFolderGrantsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a valid temporary folder the paths built below would point elsewhere, so the
        // test stops here.
        ASSERT_TRUE(m_dir.isValid());
        MivFolderGrants::clearScopedBookmarks();
    }
    void TearDown() override
    {
        MivFolderGrants::clearScopedBookmarks();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
    }

    // Creates the folder with its missing parents before returning the path, so a bookmark can be
    // made for it.
    QString folder(const QString& relative)
    {
        const QString path = plat::PathString::appendingPathComponent(m_dir.path(), relative);
        QDir().mkpath(path);
        return path;
    }
    static QUrl url(const QString& path) { return plat::Path::toFileQUrl(path); }
    static QStringList grantedPaths()
    {
        QStringList paths;
        for (const auto& grant : MivFolderGrants::scopedBookmarks())
            paths.append(grant->path());
        return paths;
    }

    QTemporaryDir m_dir;
};

// Granting "a" removes the entries for "a/Docs" and "a/Music", which it covers. Order matters:
// granting "a/Docs" afterwards removes nothing and adds a second entry.
TEST_F(MivFolderGrantsTest, AWiderGrantReplacesTheGrantsInsideIt)
{
    const QString a = folder(QStringLiteral("a"));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(folder(QStringLiteral("a/Docs")))));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(folder(QStringLiteral("a/Music")))));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(a)));
    EXPECT_EQ(grantedPaths(), QStringList{a});

    const QString docs = folder(QStringLiteral("a/Docs"));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(docs)));
    EXPECT_EQ(grantedPaths(), (QStringList{a, docs})) << "a narrower grant after a wider one keeps both";
}

TEST_F(MivFolderGrantsTest, PrefixTestsAndAccess)
{
    const QString a = folder(QStringLiteral("a"));
    // "ab" begins with the same letters as "a", so a plain text comparison would wrongly put it
    // inside.
    folder(QStringLiteral("ab"));
    const MivScopedBookmark grant(url(a), MivScopedBookmark::bookmarkDataForURL(url(a)));
    EXPECT_FALSE(grant.isPrefixForPath(a, false)) << "the folder itself is not inside itself";
    EXPECT_TRUE(grant.isPrefixForPath(a + QStringLiteral("/x"), false));
    EXPECT_FALSE(grant.isPrefixForPath(m_dir.path() + QStringLiteral("/ab"), false));
    EXPECT_TRUE(grant.isPrefixForPath(a + u'/', true));

    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(a)));
    EXPECT_TRUE(MivFolderGrants::isURLGranted(QUrl(QStringLiteral("sftp://host/etc/passwd"))))
        << "only local files need grants";
    EXPECT_TRUE(MivFolderGrants::isURLGranted(url(a + QStringLiteral("/file"))));
    EXPECT_FALSE(MivFolderGrants::isURLGranted(url(m_dir.path() + QStringLiteral("/ab/file"))));
    EXPECT_TRUE(MivFolderGrants::isURLAGrantedFolder(url(a)));

    // The root flag follows the latest grant only.
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(QStringLiteral("/"))));
    EXPECT_TRUE(MivFolderGrants::isURLGranted(url(QStringLiteral("/etc/hosts"))));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(folder(QStringLiteral("c")))));
    EXPECT_TRUE(MivFolderGrants::isURLGranted(url(QStringLiteral("/etc/hosts")))) << "the \"/\" grant still covers it";
}

TEST_F(MivFolderGrantsTest, SavedGrantsRoundTripAndStaleOnesAreDropped)
{
    auto provider = std::make_shared<mivtest::FakePropertiesProvider>();
    MivFileDataHelpers::registerFileDataPropertiesProvider(provider);
    const QString a = folder(QStringLiteral("a"));
    const QString gone = folder(QStringLiteral("gone"));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(a)));
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(gone)));
    MivFolderGrants::serialize();
    const QVariantMap saved = provider->dict().value(QStringLiteral("Bookmark")).toMap();
    // A QVariantMap keeps its keys sorted, so the expected order is alphabetical and does not
    // depend on which grant came first.
    EXPECT_EQ(saved.keys(), (QStringList{a, gone}));

    // The folder vanishes after its bookmark was saved. Restoring must skip that entry and still
    // bring back "a"; the list is cleared first so that only restored grants can show up.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    MivFolderGrants::clearScopedBookmarks();
    MivFolderGrants::deserializeScopedBookmarks(saved);
    EXPECT_EQ(grantedPaths(), QStringList{a});
    // Both failures return false: a path with no saved entry, and an entry whose data is no usable
    // bookmark.
    EXPECT_FALSE(MivFolderGrants::restoreScopedBookmarkForPath(QStringLiteral("/nowhere"), saved));
    EXPECT_FALSE(MivFolderGrants::restoreScopedBookmarkForPath(
        QStringLiteral("/x"), QVariantMap{{QStringLiteral("/x"), QByteArray("garbage")}}));

    MivFolderGrants::clearScopedBookmarks();
    ASSERT_TRUE(MivFolderGrants::setScopedURL(url(a)));
    EXPECT_EQ(MivFolderGrants::serializeScopedBookmarks().size(), 1);
}

} // namespace
