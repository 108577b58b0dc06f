#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

using plat::PropertyList;

QByteArray bigEndian(quint64 value, int size)
{
    QByteArray bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

constexpr int kRefSize = 4;

// A container object: marker, count (inline below 15, else as an integer
// after the marker) and references of kRefSize bytes.
QByteArray container(quint8 kind, const QList<quint64>& refs)
{
    const quint64 count = kind == 0xD ? quint64(refs.size()) / 2 : quint64(refs.size());
    QByteArray object;
    if (count < 15)
        object += char(kind << 4 | count);
    else
        object += char(kind << 4 | 0xF) + QByteArray(1, char(0x12)) + bigEndian(count, 4);
    for (const quint64 ref : refs)
        object += bigEndian(ref, kRefSize);
    return object;
}

QByteArray array(const QList<quint64>& refs)
{
    return container(0xA, refs);
}

QByteArray asciiString(const QByteArray& text)
{
    return char(0x50 | text.size()) + text;
}

// A binary property list of the objects, the first on top.
QByteArray binaryList(const QList<QByteArray>& objects)
{
    QByteArray data("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.append(quint64(data.size()));
        data += object;
    }
    const quint64 table = quint64(data.size());
    for (const quint64 offset : offsets)
        data += bigEndian(offset, 4);
    data += QByteArray(6, '\0') + char(4) + char(kRefSize);
    data += bigEndian(quint64(objects.size()), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return data;
}

// Object i holds `width` references to object i + 1; the last is empty.
QByteArray sharedLevels(int levels, int width = 2)
{
    QList<QByteArray> objects;
    for (int i = 0; i < levels; ++i)
        objects.append(array(QList<quint64>(width, quint64(i + 1))));
    objects.append(array({}));
    return binaryList(objects);
}

TEST(PropertyListTest, SharedObjectsReadAsCopies)
{
    // A dictionary whose two values are one object, and three levels of
    // arrays referencing the next level twice.
    const auto dictionary = PropertyList::fromData(binaryList(
        {container(0xD, {1, 2, 3, 3}), asciiString("a"), asciiString("b"), array({4, 4}), asciiString("v")}));
    ASSERT_TRUE(dictionary);
    const QVariantList pair = {QStringLiteral("v"), QStringLiteral("v")};
    EXPECT_EQ(*dictionary, QVariant(QVariantMap{{QStringLiteral("a"), pair}, {QStringLiteral("b"), pair}}));

    const auto levels = PropertyList::fromData(sharedLevels(3));
    ASSERT_TRUE(levels);
    const QVariantList two = {QVariantList{}, QVariantList{}};
    const QVariantList one = {two, two};
    EXPECT_EQ(*levels, QVariant(QVariantList{one, one}));
}

// A few hundred bytes that stand for more values than any memory holds, a
// chain that would overflow the library's recursion, a cycle: refused, as
// the reader refuses anything else malformed.
TEST(PropertyListTest, ReferencesCannotBlowUpTheTree)
{
    EXPECT_FALSE(PropertyList::fromData(sharedLevels(30)));
    EXPECT_FALSE(PropertyList::fromData(sharedLevels(4, 40)));
    // Just at the limit: 2^20 - 1 arrays and values in all. Reading them
    // is the check, and a million values take the checking build about
    // three seconds: the one slow line of this test.
    EXPECT_TRUE(PropertyList::fromData(sharedLevels(19)));
    EXPECT_FALSE(PropertyList::fromData(sharedLevels(20)));

    EXPECT_FALSE(PropertyList::fromData(sharedLevels(100000, 1)));
    EXPECT_TRUE(PropertyList::fromData(sharedLevels(PropertyList::kMaxDepth, 1)));
    EXPECT_FALSE(PropertyList::fromData(sharedLevels(PropertyList::kMaxDepth + 1, 1)));

    EXPECT_FALSE(PropertyList::fromData(binaryList({array({0})})));
    EXPECT_FALSE(PropertyList::fromData(binaryList({array({1}), array({0})})));
    EXPECT_FALSE(PropertyList::fromData(binaryList({array({5})}))) << "a reference past the objects";

    // XML has no references; deep nesting is refused there too.
    const QByteArray deepXml = "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(100000)
                               + QByteArray("</array>").repeated(100000) + "</plist>";
    EXPECT_FALSE(PropertyList::fromData(deepXml));
}

} // namespace
