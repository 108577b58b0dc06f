/*
 * Tests a favourite's value type: writing it to an archive and back, equality and hashing, the
 * path it shows, and making one from a local folder. Most cases are built with entry(), which can
 * leave the URL and path key unset, since several rules depend on a part being absent and not just
 * empty. The archive test takes each favourite through XML text and compares every part
 * afterwards.
 */
#include "SettingsTestSupport.h"

#include "FileData/Local/MivLocalFileData.h"
#include "app/settings/MivFavsEntryData.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/Path.h"

#include <QSet>

namespace {

using mivtest::SettingsTest;

class MivFavsEntryDataTest : public SettingsTest
{
protected:
    // A null url or pathKey skips its setter, leaving that part unset; label must not be null in
    // meaning, as it is always set, if only to an empty string.
    static MivFavsEntryData entry(const char* url, const char* label, QVariantMap context, const char* pathKey)
    {
        MivFavsEntryData fav;
        if (url)
            fav.setUrl(QUrl(QString::fromLatin1(url)));
        fav.setLabel(QString::fromLatin1(label));
        fav.setFileContext(context);
        if (pathKey)
            fav.setPathKey(QString::fromLatin1(pathKey));
        return fav;
    }
    // Keeps the order of the archive's entries, so comparing the result checks the order of the
    // keys as well as their presence.
    static QStringList keysOf(const plat::ArchivedObject& object)
    {
        QStringList keys;
        for (const auto& [key, value] : object.entries)
            keys << key;
        return keys;
    }
};

const QVariantMap kRemoteContext{{QStringLiteral("path"), QStringLiteral("sftp://user@host/docs")},
                                 {QStringLiteral("context"), QStringLiteral("NETWORK")}};

TEST_F(MivFavsEntryDataTest, ArchiveRoundTripWritesOnlyTheKeysThatAreSet)
{
    struct Case
    {
        const char* name;
        MivFavsEntryData fav;
        // The keys expected in the archive, in order. LABEL is there even for an empty label,
        // while an empty context, an unset URL and an unset path key leave no key.
        QStringList keys;
    };
    const Case cases[] = {
        {"local", entry("file:///home/a%20b", "a b", {}, "/home/a b"), {"URL", "LABEL", "PATHKEY"}},
        {"remote", entry("sftp://user@host/docs", "docs", kRemoteContext, "sftp://user@host/docs"),
         {"URL", "LABEL", "CONTEXT", "PATHKEY"}},
        {"saved location only", entry(nullptr, "docs", kRemoteContext, nullptr), {"LABEL", "CONTEXT"}},
        {"nothing but the label", entry(nullptr, "", {}, nullptr), {"LABEL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::ArchivedObject archived = c.fav.encodeWithCoder();
        EXPECT_EQ(keysOf(archived), c.keys);
        // Through the archive's text form, as the settings file holds it.
        const auto xml = plat::ObjectArchive::toXml(archived, nullptr);
        ASSERT_TRUE(xml);
        const auto read = plat::ObjectArchive::fromXml(*xml, nullptr);
        ASSERT_TRUE(read);
        const auto back = MivFavsEntryData::initWithCoder(*read);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->url(), c.fav.url());
        EXPECT_EQ(back->label(), c.fav.label());
        EXPECT_EQ(back->fileContext(), c.fav.fileContext());
        EXPECT_EQ(back->pathKey(), c.fav.pathKey());
        // Needed besides the comparison above, because a null and an empty QString are equal: a
        // path key that was never written must come back null.
        EXPECT_EQ(back->pathKey().isNull(), c.fav.pathKey().isNull());
    }
    // An object without entries gives no favourite, unlike the emptiest one above, which still has
    // its LABEL.
    EXPECT_FALSE(MivFavsEntryData::initWithCoder(plat::ArchivedObject{QStringLiteral("NamedURL"), {}}));
}

// The URL decides equality, and label and path key are ignored. Without URLs the saved path
// decides, whatever else the context holds. With neither, a favourite does not equal even one
// built from the same values.
TEST_F(MivFavsEntryDataTest, EqualityHashAndPathView)
{
    struct Case
    {
        const char* name;
        MivFavsEntryData a;
        MivFavsEntryData b;
        bool equal;
    };
    const Case cases[] = {
        {"same URL, other titles", entry("file:///x", "x", {}, "/x"), entry("file:///x", "other", {}, "/y"), true},
        {"other URLs", entry("file:///x", "x", {}, nullptr), entry("file:///y", "x", {}, nullptr), false},
        {"same saved path", entry(nullptr, "a", kRemoteContext, nullptr),
         entry(nullptr, "b", {{QStringLiteral("path"), QStringLiteral("sftp://user@host/docs")}}, nullptr), true},
        {"other saved paths", entry(nullptr, "a", kRemoteContext, nullptr),
         entry(nullptr, "a", {{QStringLiteral("path"), QStringLiteral("sftp://user@host/else")}}, nullptr), false},
        {"a saved location without a path equals nothing", entry(nullptr, "a", {{QStringLiteral("root"), 1}}, nullptr),
         entry(nullptr, "a", {{QStringLiteral("root"), 1}}, nullptr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Hashes are compared only for equal pairs; unequal favourites may share a hash.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b)) << "equal favourites hash alike";
        }
    }
    // Two titles for one URL collapse into a single element, which needs equality and hash to
    // agree.
    EXPECT_EQ(QSet<MivFavsEntryData>({entry("file:///x", "x", {}, nullptr), entry("file:///x", "again", {}, nullptr)}).size(), 1);

    // The path key wins over both the URL and the saved path. With no key and no URL, the saved
    // path is shown, and a file URL is shown as a plain decoded path, so %20 becomes a space.
    EXPECT_EQ(entry("file:///x", "x", kRemoteContext, "/key").pathView(), QStringLiteral("/key"));
    EXPECT_EQ(entry("sftp://user@host/docs", "d", kRemoteContext, nullptr).pathView(), QStringLiteral("sftp://user@host/docs"));
    EXPECT_EQ(entry(nullptr, "d", kRemoteContext, nullptr).pathView(), QStringLiteral("sftp://user@host/docs"));
    EXPECT_EQ(entry("file:///home/a%20b", "a b", {}, nullptr).pathView(), QStringLiteral("/home/a b"));
}

TEST_F(MivFavsEntryDataTest, MadeFromALocalFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The space and the accented letter make the URL check below cover percent-encoding.
    const QString folderPath = dir.filePath(QStringLiteral("caf\u00e9 folder"));
    ASSERT_TRUE(QDir().mkpath(folderPath));
    const auto folder = MivLocalFileData::createWithPath<MivLocalFileData>(folderPath);

    const MivFavsEntryData fav = MivFavsEntryData::initWithData(folder);
    EXPECT_EQ(fav.pathKey(), folder->pathKey());
    EXPECT_EQ(fav.url().toString(QUrl::FullyEncoded), plat::Path::toFileUrl(folderPath));
    EXPECT_EQ(fav.label(), folder->displayName());
    EXPECT_TRUE(fav.fileContext().isEmpty()) << "a local folder needs no saved location";
    // Built from a second file object for the same path, so equality cannot rest on sharing the
    // object.
    EXPECT_EQ(fav, MivFavsEntryData::initWithData(MivLocalFileData::createWithPath<MivLocalFileData>(folderPath)));
    // Null data is accepted and gives a favourite with an empty URL.
    EXPECT_TRUE(MivFavsEntryData::initWithData(nullptr).url().isEmpty());
}

} // namespace
