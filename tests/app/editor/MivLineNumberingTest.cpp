#include "app/editor/MivLineNumbering.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

quint64 sameForAll(QStringView, quint64) { return 0; }
// Collides in the table's index but not in the part a slot keeps.
quint64 sameIndex(QStringView line, quint64) { return quint64(line.size()) << 32; }
// Collides in the part a slot keeps but not in the table's index.
quint64 sameTag(QStringView line, quint64) { return quint64(line.size()); }
// Every line starts at the table's last slot, so the search wraps.
quint64 lastSlot(QStringView, quint64) { return 0xFFFFFFFFULL; }

// The numbers a fresh numbering gives: equal lines one number, in the
// order each line is first met.
std::vector<quint32> expectedNumbers(const QStringList& lines)
{
    std::vector<quint32> numbers;
    QStringList first;
    for (const QString& line : lines) {
        qsizetype at = first.indexOf(line);
        if (at < 0) {
            at = first.size();
            first.append(line);
        }
        numbers.push_back(quint32(at));
    }
    return numbers;
}

// Lines that a careless hash or comparison takes as one: lines apart in a
// unit past each multiple of eight bytes, the same units in another order,
// a NUL, a carriage return before the feed, and halves of surrogate pairs.
// Every hash, however often it collides, gives the numbers equality gives.
TEST(MivLineNumbering, EqualLinesAndOnlyThoseShareANumber)
{
    const QChar nul(u'\0');
    const QStringList lines = {
        QString(),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("a\n"),
        QStringLiteral("a\r\n"),
        QStringLiteral("abc"),
        QStringLiteral("abd"),
        QStringLiteral("abcd"),
        QStringLiteral("abce"),
        QStringLiteral("abcde"),
        QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefgi"),
        QStringLiteral("efghabcd"),
        QStringLiteral("abcdefghi"),
        QStringLiteral("abcdefghj"),
        QStringLiteral("ab"),
        QStringLiteral("ba"),
        QStringLiteral("a") + nul,
        QStringLiteral("a") + nul + nul,
        QStringLiteral("😀"),
        QStringLiteral("😁"),
        QStringLiteral("\n"),
        QStringLiteral("abcdefghi"),
        QString(),
        QStringLiteral("a") + nul,
        QStringLiteral("ba"),
        QStringLiteral("😀"),
    };
    const std::vector<quint32> expected = expectedNumbers(lines);
    const struct
    {
        const char* name;
        MivLineNumbering::Hash hash;
    } hashes[] = {
        {"the numbering's own", &MivLineNumbering::hash},
        {"one for all", &sameForAll},
        {"one index per length", &sameIndex},
        {"one tag per length", &sameTag},
        {"all from the last slot", &lastSlot},
    };
    for (const auto& h : hashes) {
        SCOPED_TRACE(h.name);
        MivLineNumbering numbering(lines.size(), h.hash);
        std::vector<quint32> numbers;
        for (const QString& line : lines)
            numbers.push_back(numbering.number(line));
        EXPECT_EQ(numbers, expected);
        EXPECT_EQ(numbering.count(), *std::max_element(expected.begin(), expected.end()) + 1);
    }
}

// Lines are told by their text, not by where they lie: views into other
// strings find the number of their equal, also past the table's end where
// a search wraps to its start.
TEST(MivLineNumbering, ViewsOfOtherTextsFindTheirEqual)
{
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("line %1\n").arg(i));
    for (MivLineNumbering::Hash hash : {&MivLineNumbering::hash, &lastSlot}) {
        MivLineNumbering numbering(2 * lines.size(), hash);
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_EQ(numbering.number(lines[i]), quint32(i));
        const QString joined = lines.join(QString());
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            const qsizetype start = joined.indexOf(lines[i]);
            ASSERT_EQ(numbering.number(QStringView(joined).mid(start, lines[i].size())), quint32(i));
        }
        EXPECT_EQ(numbering.count(), quint32(lines.size()));
    }
}

} // namespace
