/*
 * Checks what makes two sidebar items or entries the same, and what of them survives being written
 * and read back. SourceListItem is built as a small tree, searched, and passed through its
 * clipboard string; ListEntryData and NamedURL go through MivArchiveCoding inside the nested maps
 * and lists of a settings store. The decoding test feeds hand-made archived objects both to
 * initWithCoder and to fromArchive, because the two have to agree on what can be read. The tests
 * share no state, so they can run in any order.
 */
#include "app/settings/MivArchiveCoding.h"
#include "app/sidebar/ListEntryData.h"
#include "app/sidebar/NamedURL.h"
#include "app/sidebar/SourceListItem.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

TEST(SidebarItemsTest, ItemsAreEqualByIdentifierAlone)
{
    auto group = SourceListItem::itemWithTitle(QStringLiteral("G"), QStringLiteral("g"));
    // The first two children share an identifier but differ in title and URL, while the third
    // repeats the first one's title under another identifier. A comparison that looked at the
    // title would therefore get both checks below wrong.
    auto first = SourceListItem::itemWithTitle(QStringLiteral("One"), QStringLiteral("same"), QStringLiteral("folder"));
    first->url = QUrl::fromLocalFile(QStringLiteral("/a"));
    auto second = SourceListItem::itemWithTitle(QStringLiteral("Two"), QStringLiteral("same"));
    second->url = QUrl::fromLocalFile(QStringLiteral("/b"));
    auto other = SourceListItem::itemWithTitle(QStringLiteral("One"), QStringLiteral("other"));
    group->updateChildren({first, second, other});

    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_FALSE(first->isEqual(*other));
    // The first equal child answers for both.
    EXPECT_EQ(group->indexOfChild(second), 0);
    // The lookup hands back the child stored first, not the object passed in, so a caller holding
    // an equal item gets the one at index 0.
    EXPECT_EQ(group->findChildFor(second), first);
    EXPECT_EQ(group->indexOfChild(nullptr), SourceListItem::kNotFound);
    // The value that indexOfChild gives for a miss can be passed straight to childAtIndex and
    // yields null, so the two calls chain without a check in between.
    EXPECT_EQ(group->childAtIndex(SourceListItem::kNotFound), nullptr);
    // With three children the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(group->childAtIndex(3), nullptr);
    EXPECT_EQ(group->childAtIndex(2), other);
    // The children handed out are a copy.
    auto copy = group->children();
    copy.clear();
    EXPECT_EQ(group->childCount(), 3);

    // Written for a drag and read back, an item keeps its identifier only.
    const auto read = SourceListItem::fromClipboardString(first->clipboardString());
    EXPECT_EQ(read->identifier(), QStringLiteral("same"));
    EXPECT_TRUE(read->title.isEmpty());
    EXPECT_TRUE(read->url.isEmpty());
    EXPECT_FALSE(read->hasIcon());
    EXPECT_FALSE(read->hasBadge());
    // The item read back is compared with one that was never written: the shared identifier is
    // enough, so a dragged item can be matched to a child of the tree.
    EXPECT_TRUE(read->isEqual(*second));
}

TEST(SidebarItemsTest, StoredGroupsAndEntriesRoundTripThroughTheArchiveCoding)
{
    const ListEntryData group(QStringLiteral("free_custom_1234"), QStringLiteral("Work"), false);
    const ListEntryData tinted(QStringLiteral("x"), QStringLiteral("X"), true);
    const NamedURL entry(QStringLiteral("Name"), QUrl::fromLocalFile(QStringLiteral("/srv/a b")));
    // A null name and a URL with a user part are the awkward values here, as is the space in the
    // path of the entry above.
    const NamedURL unnamed(QString(), QUrl(QStringLiteral("sftp://carol@example.org/pub")));
    // The values to convert sit two levels down, in lists inside a map, so toArchive and
    // fromArchive have to walk the containers and not just look at the outermost value.
    const QVariantMap store{
        {QStringLiteral("customSidebarItems"), QVariantList{QVariant::fromValue(group), QVariant::fromValue(tinted)}},
        {QStringLiteral("FCD_free_custom_1234"), QVariantList{QVariant::fromValue(entry), QVariant::fromValue(unnamed)}},
    };
    const QVariant archived = MivArchiveCoding::toArchive(store);
    const QVariantList groups = archived.toMap().value(QStringLiteral("customSidebarItems")).toList();
    // A fatal check, because first() below needs a list that is not empty.
    ASSERT_EQ(groups.size(), 2);
    // The type is checked before the value is taken: value() on a variant of another,
    // unconvertible type gives a default-built object, which would only show up as an empty class
    // name.
    ASSERT_EQ(groups.first().metaType(), QMetaType::fromType<plat::ArchivedObject>());
    EXPECT_EQ(groups.first().value<plat::ArchivedObject>().className, QStringLiteral("ListEntryData"));

    const QVariantMap back = MivArchiveCoding::fromArchive(archived).toMap();
    const QVariantList readGroups = back.value(QStringLiteral("customSidebarItems")).toList();
    ASSERT_EQ(readGroups.size(), 2);
    EXPECT_EQ(readGroups.at(0).value<ListEntryData>(), group);
    EXPECT_EQ(readGroups.at(1).value<ListEntryData>(), tinted);
    const QVariantList readEntries = back.value(QStringLiteral("FCD_free_custom_1234")).toList();
    ASSERT_EQ(readEntries.size(), 2);
    EXPECT_EQ(readEntries.at(0).value<NamedURL>().name(), QStringLiteral("Name"));
    EXPECT_EQ(readEntries.at(0).value<NamedURL>().url(), entry.url());
    // Tests isNull() and not isEmpty(), so a name that was never set must not come back as an
    // empty but set string.
    EXPECT_TRUE(readEntries.at(1).value<NamedURL>().name().isNull());
    EXPECT_EQ(readEntries.at(1).value<NamedURL>().url(), unnamed.url());
}

TEST(SidebarItemsTest, DecodingToleratesMissingAndWrongKeys)
{
    struct Case
    {
        plat::ArchivedObject object;
        bool decodes;
        bool templateIcon;
    };
    // Only TYPE is required, and it must be a string: the number 3 is refused, not turned into
    // "3". LABEL may be missing. TEMPLATE counts only as a real boolean, so the integer 1 decodes
    // but leaves the flag false, the same as no key at all.
    const Case groups[] = {
        {{QStringLiteral("ListEntryData"), {{QStringLiteral("TYPE"), QStringLiteral("t")}, {QStringLiteral("LABEL"), QStringLiteral("L")}}},
         true,
         false},
        {{QStringLiteral("ListEntryData"), {{QStringLiteral("TYPE"), QStringLiteral("t")}, {QStringLiteral("TEMPLATE"), true}}}, true, true},
        {{QStringLiteral("ListEntryData"), {{QStringLiteral("TYPE"), QStringLiteral("t")}, {QStringLiteral("TEMPLATE"), qint64(1)}}}, true, false},
        {{QStringLiteral("ListEntryData"), {{QStringLiteral("LABEL"), QStringLiteral("L")}}}, false, false},
        {{QStringLiteral("ListEntryData"), {{QStringLiteral("TYPE"), qint64(3)}}}, false, false},
    };
    for (const Case& c : groups) {
        const auto decoded = ListEntryData::initWithCoder(c.object);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        // The flag is compared only for rows that decode; in the refused rows the last column has
        // no meaning.
        if (decoded) {
            EXPECT_EQ(decoded->templateIcon(), c.templateIcon);
        }
        // What cannot be decoded stays archived, so nothing is lost on save.
        const QVariant read = MivArchiveCoding::fromArchive(QVariant::fromValue(c.object));
        // Both sides are booleans: the variant still holds an ArchivedObject exactly when
        // initWithCoder refused the same object.
        EXPECT_EQ(read.metaType() == QMetaType::fromType<plat::ArchivedObject>(), !c.decodes);
    }
    // A bare path under the url key is refused, and so is an entry with a name but no url.
    EXPECT_FALSE(NamedURL::initWithCoder({QStringLiteral("NamedURL"), {{QStringLiteral("url"), QStringLiteral("/not/a/url")}}}));
    EXPECT_FALSE(NamedURL::initWithCoder({QStringLiteral("NamedURL"), {{QStringLiteral("name"), QStringLiteral("n")}}}));

    // Entries are the same place by URL, whatever their names.
    NamedURL renamed(QStringLiteral("a"), QUrl::fromLocalFile(QStringLiteral("/x")));
    renamed.setName(QStringLiteral("b"));
    EXPECT_EQ(renamed, NamedURL(QStringLiteral("c"), QUrl::fromLocalFile(QStringLiteral("/x"))));
    // Equal entries must hash alike or a hash container would miss them, so the name has to stay
    // out of qHash just as it stays out of the comparison.
    EXPECT_EQ(qHash(renamed), qHash(NamedURL(QString(), QUrl::fromLocalFile(QStringLiteral("/x")))));
    EXPECT_FALSE(renamed == NamedURL(QStringLiteral("b"), QUrl::fromLocalFile(QStringLiteral("/y"))));
}

} // namespace
