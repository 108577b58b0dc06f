/*
 * Checks how an archive key is split into the archive's path and the path inside it, and how a
 * root key is built from a path. A table of keys runs through `claims` and `parse` under a given
 * prefix, covering keys that are refused as well. A second test goes the other way, feeding what
 * `rootKey` builds back to `parse`, so escaping and unescaping must agree.
 */
#include "app/archives/MivArchivePathKey.h"

#include "platform/Path.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    const char* title;
    const char* prefix;
    QString key;
    bool claimed;
    bool parses;
    QString archive;
    QString inner; // null: no "!/"
};

// GoogleTest finds this by argument-dependent lookup and prints the title in place of the struct's
// raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.title; }

class ArchivePathKeys : public ::testing::TestWithParam<KeyCase>
{};

TEST_P(ArchivePathKeys, SplitAtTheFirstSeparator)
{
    const KeyCase& c = GetParam();
    const QString prefix = QString::fromLatin1(c.prefix);
    EXPECT_EQ(MivArchivePathKey::claims(prefix, c.key), c.claimed);
    const auto split = MivArchivePathKey::parse(prefix, c.key);
    ASSERT_EQ(split.has_value(), c.parses);
    // Reached with no value by the rows that expect a refusal; reading `split` would then be
    // undefined.
    if (!split)
        return;
    EXPECT_EQ(split->archive, c.archive);
    EXPECT_EQ(split->inner, c.inner);
    // Needed besides the comparison above, since a null QString equals an empty one.
    EXPECT_EQ(split->inner.isNull(), c.inner.isNull());
}

// The titles become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, ArchivePathKeys,
    ::testing::Values(
        KeyCase{"Root", "zip", "zip://Users/me/a.zip!/", true, true, "/Users/me/a.zip", "/"},
        KeyCase{"NoSeparator", "zip", "zip://Users/me/a.zip", true, true, "/Users/me/a.zip", QString()},
        KeyCase{"Entry", "zip", "zip://Users/me/a.zip!/docs/x.txt", true, true, "/Users/me/a.zip", "/docs/x.txt"},
        KeyCase{"EscapesInTheArchivePart", "zip", "zip://tmp/a%20b%21/c.zip!/x%20y", true, true, "/tmp/a b!/c.zip",
                "/x%20y"},
        KeyCase{"SeparatorInsideTheInnerPath", "zip", "zip://a.zip!/in!/side", true, true, "/a.zip", "/in!/side"},
        KeyCase{"NonUtf8ByteEscaped", "zip", "zip://tmp/caf%E9.zip!/", true, true,
                plat::Path::fromNative(QByteArray("/tmp/caf\xE9.zip")), "/"},
        KeyCase{"OnePrefixStartingAnother", "zip", "zip7://a.7z!/x", false, false, QString(), QString()},
        KeyCase{"LongerPrefixOwnsIt", "zip7", "zip7://a.7z!/x", true, true, "/a.7z", "/x"},
        KeyCase{"RemoteArchiveUnclaimed", "zip", "zip:/ftp://host/a.zip!/x", false, true, "ftp://host/a.zip", "/x"},
        KeyCase{"OtherScheme", "zip", "/home/a.zip", false, false, QString(), QString()}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.title); });

TEST(ArchivePathKeys, RootKeysOfOddPathsComeBack)
{
    // `/odd!/dir/a.zip` holds the separator itself: left unescaped, the split would stop at
    // `/odd`. Likewise a bare `%41` would come back as `A`.
    const QString paths[] = {
        QStringLiteral("/Users/me/a.zip"),
        QStringLiteral("/odd!/dir/a.zip"),
        QStringLiteral("/per%41cent.zip"),
        QStringLiteral("/space and ünïcode.zip"),
        plat::Path::fromNative(QByteArray("/bytes\xE9\xFF.zip")),
    };
    for (const QString& path : paths) {
        const QString key = MivArchivePathKey::rootKey(QStringLiteral("zip"), path);
        const auto split = MivArchivePathKey::parse(QStringLiteral("zip"), key);
        ASSERT_TRUE(split) << key.toStdString();
        EXPECT_EQ(split->archive, path) << key.toStdString();
        EXPECT_TRUE(split->namesRoot());
    }
    // Plain paths keep plain keys.
    EXPECT_EQ(MivArchivePathKey::rootKey(QStringLiteral("zip"), QStringLiteral("/Users/me/a.zip")),
              QStringLiteral("zip://Users/me/a.zip!/"));
}

} // namespace
