/*
 * Checks the scripts that MivTextDiff makes of two texts, and the aligned pair of texts that
 * MivCompareAlignment builds from such a script. Tables pair hand-written inputs with exact
 * results; other tests draw their texts from randomText and edited with fixed seeds and ask only
 * for rules that hold whatever the input. expectWellFormed rebuilds both texts from a script, and
 * describe prints the script when a check fails. The alignment tests go one step further along the
 * same path: diff, in one of them the semantic cleanup, then build.
 */
#include "app/editor/MivTextDiff.h"
#include "app/editor/MivCompareAlignment.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Op = MivTextDiff::Operation;
using Diffs = MivTextDiff::Diffs;

// Puts a script on one line for failure messages, each run as a sign and its text in brackets: an
// equal "a" and a deleted "b" give =[a] -[b]. Line feeds inside a run are printed as they are, so
// a message can still spread over several lines.
std::string describe(const Diffs& diffs)
{
    std::string out;
    for (const auto& diff : diffs) {
        out += diff.operation == Op::Equal ? "=" : diff.operation == Op::Delete ? "-" : "+";
        out += "[" + diff.text.toStdString() + "] ";
    }
    return out;
}

// The script spells both texts, holds no empty run and never two runs of
// one kind side by side; a changed run gives its delete first.
void expectWellFormed(const Diffs& diffs, const QString& a, const QString& b)
{
    // Whole texts are compared, so a unit lost from an equal run shows on both sides, one lost
    // from a delete only against a, and one lost from an insert only against b.
    EXPECT_EQ(MivTextDiff::text1(diffs), a) << describe(diffs);
    EXPECT_EQ(MivTextDiff::text2(diffs), b) << describe(diffs);
    for (qsizetype i = 0; i < diffs.size(); ++i) {
        EXPECT_FALSE(diffs[i].text.isEmpty()) << describe(diffs);
        if (i > 0) {
            // Together the two checks leave three forms for a change between equal runs: a delete,
            // an insert, or a delete and then an insert. Delete, insert, delete fails at its third
            // run, because a delete may not follow an insert.
            EXPECT_NE(diffs[i].operation, diffs[i - 1].operation) << describe(diffs);
            EXPECT_FALSE(diffs[i].operation == Op::Delete && diffs[i - 1].operation == Op::Insert) << describe(diffs);
        }
    }
}

// A text of lines drawn from a small set, so the two texts share many
// lines in different orders, then edited in places.
QString randomText(QRandomGenerator& random, int lines, bool trailingFeed)
{
    // Nine entries make repeats certain in the longer texts. The empty entry gives blank lines,
    // and the last two bring characters outside ASCII, the emoji being a surrogate pair of two
    // units.
    static const QStringList pool = {
        QStringLiteral("alpha"),       QStringLiteral("beta"),  QStringLiteral("{"),
        QStringLiteral("}"),           QStringLiteral(""),      QStringLiteral("return x;"),
        QStringLiteral("gamma delta"), QStringLiteral("é ü ß"), QStringLiteral("😀 pair")};
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        QString line = pool[int(random.bounded(pool.size()))];
        // About one line in four gets a digit from 0 to 4, so lines such as "beta" and "beta3"
        // differ only in part and leave something to split inside a line.
        if (random.bounded(4) == 0)
            line += QString::number(random.bounded(5));
        out << line;
    }
    QString text = out.join(QLatin1Char('\n'));
    // A text that came out empty, from no lines or from a single empty one, stays empty even when
    // a feed was asked for, so the empty text can turn up among the inputs.
    if (trailingFeed && !text.isEmpty())
        text += QLatin1Char('\n');
    return text;
}

// Makes the second text of a pair by up to five random edits. Splitting keeps the empty entry
// after a last feed, so "a\n" becomes "a" and "" and joins back unchanged; when no edit is drawn
// the result equals the input.
QString edited(QRandomGenerator& random, const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    const int edits = int(random.bounded(6));
    // Removals can empty the list, and then there is no index left to draw, so the loop ends
    // early.
    for (int e = 0; e < edits && !lines.isEmpty(); ++e) {
        const int at = int(random.bounded(lines.size()));
        switch (random.bounded(3)) {
        case 0:
            lines.removeAt(at);
            break;
        case 1:
            // The index is that of a present entry, so the new line lands before one and never
            // after the last. With three possible texts it can also repeat a line put in earlier.
            lines.insert(at, QStringLiteral("new %1").arg(random.bounded(3)));
            break;
        default:
            // The added 1 lets the insertion fall at the end of the line, and gives an empty line
            // its one position, 0. Positions count UTF-16 units, so "ch" can part the two halves
            // of the emoji; the text then holds lone surrogates, which the script must carry
            // unchanged.
            lines[at].insert(int(random.bounded(lines[at].size() + 1)), QStringLiteral("ch"));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Runs 300 pairs through one differ, so anything a call left behind in it would meet the next
// pair. No exact script is expected, only a well-formed one before and after the cleanup.
TEST(MivTextDiff, RandomTextsRebuildInEveryMode)
{
    QRandomGenerator random(42);
    MivTextDiff differ;
    for (int round = 0; round < 300; ++round) {
        const QString a = randomText(random, int(random.bounded(40)), random.bounded(2));
        // Every fifth pair is two separate draws, which share lines only by chance; the others are
        // a text and its edited copy.
        const QString b =
            round % 5 == 0 ? randomText(random, int(random.bounded(40)), random.bounded(2)) : edited(random, a);
        SCOPED_TRACE(round);
        for (bool lineMode : {true, false}) {
            Diffs diffs = differ.diff(a, b, lineMode);
            expectWellFormed(diffs, a, b);
            // The cleanup rewrites the script in place. It may merge runs but must still spell a
            // and b, so the same check runs again on its result.
            MivTextDiff::cleanupSemantic(diffs);
            expectWellFormed(diffs, a, b);
        }
    }
}

// Compares scripts exactly, since the rules for a well-formed script would also accept one big
// delete followed by one big insert. Two empty texts must give a script with no runs, not one
// empty equal run.
TEST(MivTextDiff, SmallCases)
{
    const struct
    {
        const char* label;
        QString a;
        QString b;
        Diffs expected;
    } cases[] = {
        {"same", QStringLiteral("x\ny\n"), QStringLiteral("x\ny\n"), {{Op::Equal, QStringLiteral("x\ny\n")}}},
        {"both empty", QString(), QString(), {}},
        {"all new", QString(), QStringLiteral("a\n"), {{Op::Insert, QStringLiteral("a\n")}}},
        {"line deleted",
         QStringLiteral("a\nb\nc\n"),
         QStringLiteral("a\nc\n"),
         {{Op::Equal, QStringLiteral("a\n")}, {Op::Delete, QStringLiteral("b\n")}, {Op::Equal, QStringLiteral("c\n")}}},
        {"lines inserted",
         QStringLiteral("a\nb\n"),
         QStringLiteral("a\nx\ny\nb\n"),
         {{Op::Equal, QStringLiteral("a\n")},
          {Op::Insert, QStringLiteral("x\ny\n")},
          {Op::Equal, QStringLiteral("b\n")}}},
        {"a word changed",
         QStringLiteral("one\nhello world\ntwo\n"),
         QStringLiteral("one\nhello there\ntwo\n"),
         {{Op::Equal, QStringLiteral("one\nhello ")},
          {Op::Delete, QStringLiteral("wo")},
          {Op::Insert, QStringLiteral("the")},
          {Op::Equal, QStringLiteral("r")},
          {Op::Delete, QStringLiteral("ld")},
          {Op::Insert, QStringLiteral("e")},
          {Op::Equal, QStringLiteral("\ntwo\n")}}},
        {"no feed at the end",
         QStringLiteral("a\nb"),
         QStringLiteral("a\nc"),
         {{Op::Equal, QStringLiteral("a\n")}, {Op::Delete, QStringLiteral("b")}, {Op::Insert, QStringLiteral("c")}}},
    };
    MivTextDiff differ;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // No semantic cleanup runs here, so "world" against "there" keeps the one letter they
        // share in order: -wo +the =r -ld +e.
        const Diffs diffs = differ.diff(c.a, c.b);
        EXPECT_EQ(diffs, c.expected) << describe(diffs);
    }
}

// Inputs that stress how lines are told apart: repeats, empty lines, a
// carriage return that makes a line differ from its LF twin, lines that
// share all but their last unit (or differ only in the order of their
// units, or past a NUL), and surrogate pairs. Each keeps the script the
// search gave before lines were numbered through a table of our own.
TEST(MivTextDiff, TrickyLinesKeepTheirScript)
{
    // Joined in as a QChar, the zero unit counts as content and the text goes on past it: "a", the
    // NUL and "b\nsame\n" make nine units.
    const QChar nul(u'\0');
    const struct
    {
        const char* name;
        QString a;
        QString b;
        Diffs expected;
    } cases[] = {
        {"repeated lines",
         QStringLiteral("x\nx\nx\ny\n"),
         QStringLiteral("x\ny\nx\nx\n"),
         {{Op::Equal, QStringLiteral("x\n")},
          {Op::Insert, QStringLiteral("y\n")},
          {Op::Equal, QStringLiteral("x\nx\n")},
          {Op::Delete, QStringLiteral("y\n")}}},
        {"empty lines",
         QStringLiteral("\n\n\na\n\n"),
         QStringLiteral("\n\na\n\n\n"),
         {{Op::Equal, QStringLiteral("\n\n")},
          {Op::Delete, QStringLiteral("\n")},
          {Op::Equal, QStringLiteral("a\n")},
          {Op::Insert, QStringLiteral("\n")},
          {Op::Equal, QStringLiteral("\n")}}},
        {"CR LF against LF",
         QStringLiteral("one\r\ntwo\r\nthree\n"),
         QStringLiteral("one\ntwo\r\nthree\r\n"),
         {{Op::Equal, QStringLiteral("one")},
          {Op::Delete, QStringLiteral("\r")},
          {Op::Equal, QStringLiteral("\ntwo\r\nthree")},
          {Op::Insert, QStringLiteral("\r")},
          {Op::Equal, QStringLiteral("\n")}}},
        {"lone CR inside a line",
         QStringLiteral("a\rb\nc\n"),
         QStringLiteral("a\nb\nc\n"),
         {{Op::Equal, QStringLiteral("a")},
          {Op::Delete, QStringLiteral("\r")},
          {Op::Insert, QStringLiteral("\n")},
          {Op::Equal, QStringLiteral("b\nc\n")}}},
        {"last line without its feed",
         QStringLiteral("a\nb\nb"),
         QStringLiteral("b\na\nb\n"),
         {{Op::Insert, QStringLiteral("b\n")},
          {Op::Equal, QStringLiteral("a\nb\n")},
          {Op::Delete, QStringLiteral("b")}}},
        {"lines apart in their last unit",
         QStringLiteral("abc\nabcd\nabcdefgh\nabcdefghi\nabcdefghijklmnopq\n"),
         QStringLiteral("abd\nabce\nabcdefgi\nabcdefghj\nabcdefghijklmnopr\n"),
         {{Op::Equal, QStringLiteral("ab")},
          {Op::Delete, QStringLiteral("c")},
          {Op::Insert, QStringLiteral("d")},
          {Op::Equal, QStringLiteral("\nabc")},
          {Op::Delete, QStringLiteral("d")},
          {Op::Insert, QStringLiteral("e")},
          {Op::Equal, QStringLiteral("\nabcdefg")},
          {Op::Delete, QStringLiteral("h")},
          {Op::Insert, QStringLiteral("i")},
          {Op::Equal, QStringLiteral("\nabcdefgh")},
          {Op::Delete, QStringLiteral("i")},
          {Op::Insert, QStringLiteral("j")},
          {Op::Equal, QStringLiteral("\nabcdefghijklmnop")},
          {Op::Delete, QStringLiteral("q")},
          {Op::Insert, QStringLiteral("r")},
          {Op::Equal, QStringLiteral("\n")}}},
        {"units in another order",
         QStringLiteral("ab\nba\nabcdefgh\nefghabcd\n"),
         QStringLiteral("ba\nab\nefghabcd\nabcdefgh\n"),
         {{Op::Delete, QStringLiteral("ab\n")},
          {Op::Equal, QStringLiteral("ba\nab")},
          {Op::Delete, QStringLiteral("cdefgh")},
          {Op::Equal, QStringLiteral("\nefghabcd\n")},
          {Op::Insert, QStringLiteral("abcdefgh\n")}}},
        {"a NUL inside",
         QStringLiteral("a") + nul + QStringLiteral("b\nsame\n"),
         QStringLiteral("a") + nul + QStringLiteral("c\nsame\n"),
         {{Op::Equal, QStringLiteral("a") + nul},
          {Op::Delete, QStringLiteral("b")},
          {Op::Insert, QStringLiteral("c")},
          {Op::Equal, QStringLiteral("\nsame\n")}}},
        {"prefix lines",
         QStringLiteral("a\naa\naaa\naaaa\n"),
         QStringLiteral("aaaa\naaa\naa\na\n"),
         {{Op::Delete, QStringLiteral("a\naa\naaa\n")},
          {Op::Equal, QStringLiteral("aaaa\n")},
          {Op::Insert, QStringLiteral("aaa\naa\na\n")}}},
        {"surrogate pairs",
         QStringLiteral("😀\n😁\nx😀\n"),
         QStringLiteral("😁\n😀\nx😁\n"),
         {{Op::Delete, QStringLiteral("😀\n")},
          {Op::Equal, QStringLiteral("😁\n")},
          {Op::Delete, QStringLiteral("x")},
          {Op::Equal, QStringLiteral("😀")},
          {Op::Insert, QStringLiteral("\nx😁")},
          {Op::Equal, QStringLiteral("\n")}}},
    };
    MivTextDiff differ;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines that differ are split further, down to single units: "one\r\n" against "one\n"
        // gives an equal "one" and a deleted "\r", and the feed after it is part of the next equal
        // run.
        const Diffs diffs = differ.diff(c.a, c.b);
        // Beside the exact comparison this also tests the table: a script that equals the expected
        // one and is well formed proves that the row spells its own two texts.
        expectWellFormed(diffs, c.a, c.b);
        EXPECT_EQ(diffs, c.expected) << describe(diffs);
    }
}

// Starts from the script -wo +the =r -ld +e. The short equal "r" goes into both sides of the
// change, so the delete becomes wo + r + ld = "world" and the insert the + r + e = "there".
TEST(MivTextDiff, SemanticCleanupFoldsNoiseIntoOneChange)
{
    MivTextDiff differ;
    Diffs diffs = differ.diff(QStringLiteral("hello world\n"), QStringLiteral("hello there\n"));
    MivTextDiff::cleanupSemantic(diffs);
    const Diffs expected = {{Op::Equal, QStringLiteral("hello ")},
                            {Op::Delete, QStringLiteral("world")},
                            {Op::Insert, QStringLiteral("there")},
                            {Op::Equal, QStringLiteral("\n")}};
    EXPECT_EQ(diffs, expected) << describe(diffs);
}

// On a clock that runs out at once the result is coarse but still spells
// both texts; with time it finds every shared line.
TEST(MivTextDiff, DeadlineGivesACoarserCorrectResult)
{
    // Two separate draws of 400 lines share many lines in different orders, which gives the search
    // enough work to meet the deadline.
    QRandomGenerator random(7);
    const QString a = randomText(random, 400, true);
    const QString b = randomText(random, 400, true);
    MivTextDiff differ;
    double now = 0;
    int asked = 0;
    differ.setClock([&] {
        ++asked;
        // The readings go 0.4, 0.8, 1.2 and so on, so time passes with the number of questions and
        // not with the speed of the machine.
        return now += 0.4;
    });
    const Diffs coarse = differ.diff(a, b);
    expectWellFormed(coarse, a, b);
    EXPECT_LT(asked, 10) << "the search stops once the deadline passed";

    // The stepping clock is still installed, so the finer result asked for below needs a timeout
    // of 0 to set no limit at all.
    differ.setTimeout(0);
    const Diffs fine = differ.diff(a, b);
    expectWellFormed(fine, a, b);
    // The units in equal runs measure how fine a script is: the more shared text was found, the
    // less is spelt twice, once as a delete and once as an insert.
    const auto equalLength = [](const Diffs& diffs) {
        qsizetype length = 0;
        for (const auto& diff : diffs)
            length += diff.operation == Op::Equal ? diff.text.size() : 0;
        return length;
    };
    EXPECT_LT(equalLength(coarse), equalLength(fine));

    differ.setTimeout(1);
    // The answer is yes from the first question on, and even then the script must spell both texts
    // in full.
    differ.setCancelled([] { return true; });
    expectWellFormed(differ.diff(a, b), a, b);
}

// A line longer than the character pass takes, and binary data read as
// text: the script still spells both, and the long line is not compared
// by characters (its common start and end still stay equal).
TEST(MivTextDiff, LongLinesAndBinaryStayCorrect)
{
    MivTextDiff differ;
    // Ten units over the limit before the differing digit is counted, so the line is too long
    // whatever its ending adds.
    const qsizetype longLine = MivTextDiff::kCharacterRunLimit + 10;
    const QString a = QStringLiteral("head\n") + QString(longLine, QLatin1Char('a')) + QStringLiteral("1b\ntail\n");
    const QString b = QStringLiteral("head\n") + QString(longLine, QLatin1Char('a')) + QStringLiteral("2b\ntail\n");
    const Diffs diffs = differ.diff(a, b);
    expectWellFormed(diffs, a, b);
    // The four runs are "head\n" with all the leading letters, the deleted "1", the inserted "2",
    // and "b\ntail\n". The assertion ends the test on another count, before the indexes below
    // could miss.
    ASSERT_EQ(diffs.size(), 4);
    EXPECT_EQ(diffs[1], (MivTextDiff::Diff{Op::Delete, QStringLiteral("1")}));
    EXPECT_EQ(diffs[2], (MivTextDiff::Diff{Op::Insert, QStringLiteral("2")}));

    QByteArray one(150000, Qt::Uninitialized), two(150000, Qt::Uninitialized);
    QRandomGenerator random(3);
    // Both arrays start uninitialized; at each index the byte of the first is written before the
    // second may copy it.
    for (qsizetype i = 0; i < one.size(); ++i) {
        one[i] = char(random.bounded(256));
        // Every seventh byte is drawn anew, so changes lie close together with six shared bytes
        // between them, and now and then the new byte equals the old.
        two[i] = i % 7 == 0 ? char(random.bounded(256)) : one[i];
    }
    // Latin-1 turns each byte into one unit, so nothing is dropped or replaced, zeros and stray
    // line feeds included.
    const QString x = QString::fromLatin1(one);
    const QString y = QString::fromLatin1(two);
    double now = 0;
    differ.setClock([&now] { return now += 0.01; });
    expectWellFormed(differ.diff(x, y), x, y);
}

// --- Aligned texts ---

TEST(MivCompareAlignment, FillersAndRulerNumbers)
{
    using Style = MivCompareAlignment::Style;
    const struct
    {
        const char* label;
        QString a;
        QString b;
        // The aligned texts, with one extra line feed for each filler line.
        QString left;
        QString right;
        // One number for each line of the aligned text, 0 for a filler. The empty line after a
        // last feed counts too: "a\n\nc\n" with its second line a filler gives 1, 0, 2, 3.
        QList<qsizetype> leftNumbers;
        QList<qsizetype> rightNumbers;
    } cases[] = {
        {"a line deleted",
         QStringLiteral("a\nb\nc\n"),
         QStringLiteral("a\nc\n"),
         QStringLiteral("a\nb\nc\n"),
         QStringLiteral("a\n\nc\n"),
         {1, 2, 3, 4},
         {1, 0, 2, 3}},
        {"two lines inserted",
         QStringLiteral("a\nb\n"),
         QStringLiteral("a\nx\ny\nb\n"),
         QStringLiteral("a\n\n\nb\n"),
         QStringLiteral("a\nx\ny\nb\n"),
         {1, 0, 0, 2, 3},
         {1, 2, 3, 4, 5}},
        {"a change inside a line",
         QStringLiteral("ab\ncd\n"),
         QStringLiteral("aX\ncd\n"),
         QStringLiteral("ab\ncd\n"),
         QStringLiteral("aX\ncd\n"),
         {1, 2, 3},
         {1, 2, 3}},
        {"inserted at the start",
         QStringLiteral("z\n"),
         QStringLiteral("n\nz\n"),
         QStringLiteral("\nz\n"),
         QStringLiteral("n\nz\n"),
         {0, 1, 2},
         {1, 2, 3}},
        // The unfinished line ("c" of "c d") moves down past the fillers.
        {"a partly changed last line",
         QStringLiteral("a\nc d\ne\n"),
         QStringLiteral("a\nx\ny\nc e\ne\n"),
         QStringLiteral("a\n\n\nc d\ne\n"),
         QStringLiteral("a\nx\ny\nc e\ne\n"),
         {1, 0, 0, 2, 3, 4},
         {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [left, right] = MivCompareAlignment::build(MivTextDiff().diff(c.a, c.b));
        EXPECT_EQ(left.text, c.left);
        EXPECT_EQ(right.text, c.right);
        EXPECT_EQ(MivCompareAlignment::lineNumbers(left), c.leftNumbers);
        EXPECT_EQ(MivCompareAlignment::lineNumbers(right), c.rightNumbers);
        for (const auto& side : {left, right}) {
            for (const auto& span : side.spans) {
                // A filler for n lines is a span of n line feeds and nothing else, so cutting it
                // out leaves the side's own text.
                if (span.style == Style::Filler) {
                    EXPECT_EQ(side.text.mid(span.start, span.length), QString(span.length, QLatin1Char('\n')));
                }
            }
        }
    }
    // A deleted line is marked on the left, its filler on the right.
    const auto [left, right] =
        MivCompareAlignment::build(MivTextDiff().diff(QStringLiteral("a\nb\nc\n"), QStringLiteral("a\nc\n")));
    // In "a\nb\nc\n" the deleted line starts at 2 and its span takes in the feed, length 2. On the
    // right, in "a\n\nc\n", the filler is the one feed at 2.
    EXPECT_EQ(left.spans, (QList<MivCompareAlignment::Span>{{2, 2, Style::OneSide}}));
    EXPECT_EQ(right.spans, (QList<MivCompareAlignment::Span>{{2, 1, Style::Filler}}));
}

// Over random texts: without its fillers each side is its text again, and
// every equal run that holds a line feed starts on one line on both sides.
TEST(MivCompareAlignment, EqualRunsStartOnOneLine)
{
    QRandomGenerator random(99);
    MivTextDiff differ;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const QString a = randomText(random, int(random.bounded(30)), random.bounded(2));
        const QString b =
            round % 4 == 0 ? randomText(random, int(random.bounded(30)), random.bounded(2)) : edited(random, a);
        Diffs diffs = differ.diff(a, b);
        MivTextDiff::cleanupSemantic(diffs);
        const auto [left, right] = MivCompareAlignment::build(diffs);
        for (const auto& [side, text] : {std::pair{left, a}, std::pair{right, b}}) {
            QString without = side.text;
            // Fillers are cut from the last to the first, because a removal shifts all that
            // follows it while the starts of earlier spans stay right. This relies on the spans
            // being in ascending order.
            for (qsizetype i = side.spans.size() - 1; i >= 0; --i) {
                if (side.spans[i].style == MivCompareAlignment::Style::Filler)
                    without.remove(side.spans[i].start, side.spans[i].length);
            }
            EXPECT_EQ(without, text);
            // Lines are feeds plus one, fillers included, so an empty side still has one line.
            EXPECT_EQ(side.lines, side.text.count(QLatin1Char('\n')) + 1);
        }
        for (qsizetype k = 0; k < diffs.size(); ++k) {
            // An equal run within a line may follow changes of different shape on the two sides,
            // so only runs with a feed are held to the rule.
            if (diffs[k].operation != Op::Equal || !diffs[k].text.contains(QLatin1Char('\n')))
                continue;
            // The second argument of mid is a count, so this takes runs 0 to k. The aligned texts
            // then end with run k, and equal totals mean both sides have reached the same line
            // there.
            const auto [l, r] = MivCompareAlignment::build(diffs.mid(0, k + 1));
            EXPECT_EQ(l.lines, r.lines) << k;
        }
    }
}

} // namespace
