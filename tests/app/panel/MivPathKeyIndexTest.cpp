/*
 * Checks the lookup from a path key to row numbers over a vector of sorter rows. An index is built
 * from the rows once, and each query passes the same vector again, so the rows stay unchanged
 * between building and asking. Rows without an item or a key are skipped, and a key that is not
 * there gives kNotFound.
 */
#include "app/panel/MivPathKeyIndex.h"

#include "FileData/MivSimpleFileData.h"
#include "FileData/MivUrlFileData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Row = MivFilesSorter::Row;

Row rowFor(const QString& path)
{
    Row row;
    row.item = MivUrlFileData::createWithPath<MivUrlFileData>(path, false);
    return row;
}

TEST(MivPathKeyIndexTest, FindsEveryRowOfAKeyAndTheFirstOne)
{
    std::vector<Row> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back(rowFor(QStringLiteral("/tmp/folder/file-%1").arg(i)));
    Row keyless;
    keyless.item = MivFileData::makeItem<MivSimpleFileData>();  // a virtual item: no path key
    rows.push_back(keyless);
    rows.push_back(Row());                                           // no item at all
    rows.push_back(rowFor(QStringLiteral("/tmp/folder/file-7")));   // listed twice
    const MivPathKeyIndex index(rows);
    // For i = 7 this also demands the first of the two twin rows, not the later one.
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(index.find(rows, rows[std::size_t(i)].item->pathKey()), i);
    EXPECT_EQ(index.find(rows, QStringLiteral("/tmp/folder/file-7")), 7);
    std::vector<std::size_t> twins;
    index.forEachMatch(rows, QStringLiteral("/tmp/folder/file-7"), [&](std::size_t row) { twins.push_back(row); });
    // Sorted so that the order in which the rows are reported does not matter: the twins are 7 and
    // 20002, the last of 20003 rows.
    std::sort(twins.begin(), twins.end());
    EXPECT_EQ(twins, (std::vector<std::size_t>{7, rows.size() - 1})) << "both rows of a key listed twice";
    // The keyless row must not answer for an empty key.
    EXPECT_EQ(index.find(rows, QString()), MivPathKeyIndex::kNotFound);
    EXPECT_EQ(index.find(rows, QStringLiteral("/tmp/folder/file-20000")), MivPathKeyIndex::kNotFound);
    EXPECT_EQ(index.find(rows, QStringLiteral("/tmp/folder")), MivPathKeyIndex::kNotFound);
}

TEST(MivPathKeyIndexTest, EmptyIndexesFindNothing)
{
    const std::vector<Row> none;
    EXPECT_EQ(MivPathKeyIndex().find(none, QStringLiteral("/a")), MivPathKeyIndex::kNotFound);
    EXPECT_EQ(MivPathKeyIndex(none).find(none, QStringLiteral("/a")), MivPathKeyIndex::kNotFound);
    const std::vector<Row> keyless{Row(), Row()};
    EXPECT_EQ(MivPathKeyIndex(keyless).find(keyless, QStringLiteral("/a")), MivPathKeyIndex::kNotFound);
}

} // namespace
