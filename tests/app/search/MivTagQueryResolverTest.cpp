/*
 * Runs the tag lookup against real files in a temporary folder: an SQLite store that supplies the
 * known tags, extended attributes that mark files, and the dot drawn for a tag. Each test gets a
 * fresh folder from the fixture, writes its own store or tagged files, and compares what comes
 * back. The cache test moves time through an injected clock, so nothing here sleeps. The folder
 * has to lie on a file system that accepts user extended attributes, or the query test fails.
 */
#include "app/search/MivTagQueryResolver.h"
#include "app/search/MivColorLabelDrawer.h"
#include "app/search/MivTagQuery.h"
#include "app/search/MivTagStore.h"

#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class TagsTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A store of the table and key the program reads, holding value.
    void writeStore(const QString& at, const QByteArray& value, const char* key = "FinderTagDict")
    {
        // The old file has to go first: tests write the same path more than once, and CREATE TABLE
        // fails when the table is already there.
        QFile::remove(at);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(plat::Path::toNative(at).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ZSYDMANAGEDKEYVALUE (ZKEY VARCHAR, ZPLISTDATAVALUE BLOB)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ZSYDMANAGEDKEYVALUE VALUES (?, ?)", -1, &insert, nullptr),
                  SQLITE_OK);
        // SQLITE_STATIC makes SQLite read the caller's bytes without a copy, so key and value must
        // stay alive and unchanged until the step has run.
        sqlite3_bind_text(insert, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, value.constData(), int(value.size()), SQLITE_STATIC);
        // EXPECT and not ASSERT, because ASSERT would return here and skip the finalize and close
        // below.
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // tags is the raw attribute value, names separated by commas. The l-variant would mark a
    // symbolic link itself and not its target. An ASSERT that fails in here leaves only this
    // helper; the calling test goes on.
    static void tag(const QString& at, const QByteArray& tags)
    {
        ASSERT_EQ(::lsetxattr(plat::Path::toNative(at).constData(), "user.xdg.tags", tags.constData(),
                              size_t(tags.size()), 0),
                  0);
    }
    void touch(const QString& name)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir m_dir;
};

// Label number and name of each colour tag. The order counts, since the lists are compared element
// by element.
const QList<MivTagData> kSeeds{{6, "Red"},  {7, "Orange"}, {5, "Yellow"}, {2, "Green"},
                               {4, "Blue"}, {3, "Purple"}, {1, "Gray"}};

// The store is made with the colour tags on first use, and a list read is
// kept for 30 seconds of the resolver's clock.
TEST_F(TagsTest, SeededStoreIsCachedOnTheClock)
{
    const QString store = path(QStringLiteral("MIVO/tags.sqlite"));
    MivTagQueryResolver resolver(store);
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // The lambda holds now by reference, so assigning to now below moves the resolver's time.
    resolver.setClock([&] { return now; });
    EXPECT_EQ(resolver.availableTags(), kSeeds);
    EXPECT_TRUE(QFile::exists(store));
    EXPECT_EQ(QFile::permissions(store) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // 29 seconds after the first read is still inside the 30, so the count of reads stays at 1.
    now = now.addSecs(29);
    EXPECT_EQ(resolver.availableTags(), kSeeds);
    EXPECT_EQ(resolver.storeReads(), 1);

    writeStore(store, MivTagStore::encode({{2, QStringLiteral("Work")}}));
    // 29 + 2 = 31 seconds since the first read, so the rewritten store is picked up.
    now = now.addSecs(2);
    EXPECT_EQ(resolver.availableTags(), (QList<MivTagData>{{2, QStringLiteral("Work")}}));
    EXPECT_EQ(resolver.storeReads(), 2);

    // A store that went away gives no tags; a later good one is read again.
    QFile::remove(store);
    now = now.addSecs(31);
    EXPECT_EQ(resolver.availableTags(), std::nullopt) << "the store is seeded once, not made again";
    // The clock does not move between the failed read and the next one, so this also shows that a
    // failure is not kept for 30 seconds.
    writeStore(store, MivTagStore::encode(kSeeds));
    EXPECT_EQ(resolver.availableTags(), kSeeds);
}

TEST_F(TagsTest, MissingOrCorruptStoresGiveNoTags)
{
    const QString store = path(QStringLiteral("tags.sqlite"));
    struct Case
    {
        const char* what;
        std::function<void()> make;
        std::optional<QList<MivTagData>> tags;
    };
    // Three definitions: a complete one, one without a name and one without a label. The last case
    // expects the nameless one to be dropped and the other to get label -1.
    const QByteArray plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>FinderTags</key><array>"
                             "<dict><key>n</key><string>Work</string><key>l</key><integer>4</integer></dict>"
                             "<dict><key>l</key><integer>6</integer></dict>"
                             "<dict><key>n</key><string>Home</string></dict>"
                             "</array></dict></plist>";
    // The cases share one path and run in order, so each make has to replace or remove whatever
    // the case before it left.
    const QList<Case> cases{
        {"no file", [&] { QFile::remove(store); }, std::nullopt},
        {"not a database",
         [&] {
             QFile file(store);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(3000, 'x'));
         },
         std::nullopt},
        {"another key", [&] { writeStore(store, plist, "Other"); }, std::nullopt},
        {"no property list", [&] { writeStore(store, "just bytes"); }, std::nullopt},
        {"no tag array",
         [&] {
             writeStore(store, "<plist version=\"1.0\"><dict><key>FinderTags</key><string>x</string></dict></plist>");
         },
         std::nullopt},
        {"unnamed and unlabelled definitions", [&] { writeStore(store, plist); },
         QList<MivTagData>{{4, QStringLiteral("Work")}, {-1, QStringLiteral("Home")}}},
    };
    for (const Case& c : cases) {
        c.make();
        const std::optional<QByteArray> data = MivTagStore::loadFromSQLLite(store);
        // Loading and parsing can each refuse, and both refusals compare as nullopt, so the text
        // in what is needed to tell which case failed.
        EXPECT_EQ(data ? MivTagStore::parse(*data) : std::nullopt, c.tags) << c.what;
    }
}

TEST_F(TagsTest, QueriesMatchTheTagAttributes)
{
    for (const char* folder : {"d", "d/.hidden", "d/sub"})
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
    touch(QStringLiteral("d/both"));
    touch(QStringLiteral("d/work-only"));
    touch(QStringLiteral("d/sub/home-only"));
    touch(QStringLiteral("d/plain"));
    touch(QStringLiteral("d/.hidden/secret"));
    tag(path(QStringLiteral("d/both")), "Home, Work");
    tag(path(QStringLiteral("d/work-only")), "work");
    tag(path(QStringLiteral("d/sub/home-only")), "Home");
    tag(path(QStringLiteral("d/.hidden/secret")), "Work");
    // A search that followed this link would list home-only a second time, as link/home-only.
    ASSERT_EQ(::symlink(plat::Path::toNative(path(QStringLiteral("d/sub"))).constData(),
                        plat::Path::toNative(path(QStringLiteral("d/link"))).constData()),
              0);
    // Cuts the searched folder and its slash off each hit, so that "<temp>/d/sub/home-only"
    // becomes "sub/home-only".
    const auto found = [&](const QSet<QString>& names) {
        QStringList result;
        for (const QString& each : MivTagQuery::search(path(QStringLiteral("d")), names))
            result.append(each.mid(path(QStringLiteral("d")).size() + 1));
        return result;
    };
    EXPECT_EQ(found({QStringLiteral("*")}), (QStringList{"both", "sub/home-only", "work-only"}));
    EXPECT_EQ(found({}), (QStringList{"link", "plain", "sub"}))
        << "untagged; hidden entries and links' targets not walked";
    // With several names a file must carry all of them: work-only and home-only each have just one
    // and drop out.
    EXPECT_EQ(found({QStringLiteral("Work"), QStringLiteral("Home")}), QStringList{"both"});
    // Case is ignored on both sides: "WORK" finds "Work" in both and "work" in work-only.
    EXPECT_EQ(found({QStringLiteral("WORK")}), (QStringList{"both", "work-only"}));
}

TEST_F(TagsTest, TagImagesAreColourDots)
{
    const MivTagQueryResolver resolver(path(QStringLiteral("none.sqlite")));
    const QImage red = resolver.imageForTag({6, QStringLiteral("Red")});
    EXPECT_EQ(red.size(), QSize(50, 50));
    // Blending and rounding may shift the colour a little, so the three channel differences
    // together may reach 59.
    const QColor centre = red.pixelColor(25, 30);
    const QColor want = *MivColorLabelDrawer::colorForLabel(6);
    EXPECT_LT(std::abs(centre.red() - want.red()) + std::abs(centre.green() - want.green())
                  + std::abs(centre.blue() - want.blue()),
              60);
    EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0) << "outside the dot stays clear";
    const QImage none = resolver.imageForTag({0, QStringLiteral("None")});
    EXPECT_LT(none.pixelColor(25, 30).alpha(), 128) << "no colour for label 0";
}

} // namespace
