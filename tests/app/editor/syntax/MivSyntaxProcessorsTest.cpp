/*
 * Runs MivSyntaxPass::colour over short texts with small hand-made definitions and checks which
 * units it marks. Helpers build one component each as a variant map, and check() wraps a row's
 * components into a definition, colours the text and compares a drawing of the marks with the
 * expected one. The order of a row's components matters, because a later component draws over an
 * earlier one and an ignored component stands before the one that ignores it. Two tests work
 * without drawings: one compares two ways of finding keywords, the other uses very large input and
 * a pattern that backtracks.
 */
#include "SyntaxPlist.h"
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivSyntaxPass.h"

#include <gtest/gtest.h>

using syntaxtest::definition;

namespace {

// The marks of a pass as one character per unit: the first letter of the
// component's name, or "." where nothing is marked.
QString picture(const MivSyntaxDefinition& made, const QString& text)
{
    // One character for each UTF-16 unit, since runs count in units of the QString and not in
    // bytes of the UTF-8 literal.
    QString out(text.size(), QLatin1Char('.'));
    for (const MivSyntaxRun& run : MivSyntaxPass::colour(made, text)) {
        // A mark is a number that only this definition can turn back into a component, so the
        // drawing has to use the definition that did the colouring.
        const QString name = made.componentOfMark(run.mark)->name();
        for (qsizetype i = run.start; i < run.start + run.length; ++i)
            out[i] = name.at(0);
    }
    return out;
}

// One table row. The components go into the definition in the order given. The drawing is compared
// as a whole, so expected needs one character for each unit of text, line breaks included.
struct Case
{
    const char* name;
    QVariantList components;
    const char* text;
    const char* expected;
};

void check(const Case& c)
{
    // All rows fail at the same source line, so the trace is what tells which row it was.
    SCOPED_TRACE(c.name);
    const auto made = MivSyntaxDefinition::create(QStringLiteral("t.plist"), definition({"t"}, c.components), false);
    // A failed ASSERT leaves check() only, and the caller's loop goes on with the next row. The
    // row with the pattern "(" has to pass here too: a pattern that does not compile is not
    // expected to show up as a problem of its component.
    for (const auto& part : made->components())
        ASSERT_TRUE(part->problem().isEmpty()) << part->problem().toStdString();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(picture(*made, text), QString::fromUtf8(c.expected)) << c.text;
}

const QString kWord = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");

// A null charset leaves the key out of the definition altogether, which is what the row "without a
// charset" needs. An empty string that is not null would still be written.
QVariantMap keywords(const QStringList& words, const QString& charset = kWord)
{
    QVariantMap data{{"Type", "Keywords"}, {"Name", "Keyword"}, {"Keywords", words}};
    if (!charset.isNull())
        data.insert(QStringLiteral("Charset"), charset);
    return data;
}

// Entries of more are put in last and replace a default with the same key, so a row can add
// OneLine or change Start without building the whole map.
QVariantMap cString(const QVariantMap& more = {})
{
    QVariantMap data{{"Type", "String"}, {"Name", "String"}, {"Start", "\""}, {"End", "\""}, {"EscapeChar", "\\"}};
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

// With a charset, a keyword counts only when no charset character touches it: in "elif iffy"
// nothing is marked, while without a charset units 2-3 and 5-6 are. Case is ignored, so "IF"
// matches "if".
TEST(SyntaxProcessors, Keywords)
{
    const Case cases[] = {
        {"words of the charset, any case", {keywords({"if"})}, "x if y IF elif iffy", "..KK...KK.........."},
        {"not before a last letter", {keywords({"if"})}, "ifx", "..."},
        {"at the very end", {keywords({"if"})}, "x if", "..KK"},
        // The scanner reports the second search from before the white space.
        {"without a charset every occurrence", {keywords({"if"}, QString())}, "elif iffy", "..KKKK..."},
        {"the same keyword after white space alone is not taken", {keywords({"if"})}, "if if (if)", "KK.....KK."},
        {"after a part of a longer word neither", {keywords({"if"})}, "elif if; if", ".........KK"},
        {"several keywords", {keywords({"int", "return"})}, "return int;", "KKKKKK.KKK."},
        {"a keyword that starts before the first word character is never found",
         {keywords({"#include"})},
         "#include <x>",
         "............"},
        {"text before the first word character", {keywords({"a"})}, "  a", "..K"},
    };
    for (const Case& c : cases)
        check(c);
}

// The text of the two phrase rows is "a\\" b" with its quotes, 8 units. Without the phrase the
// second backslash escapes the quote at 4, and the string runs to the quote at 7. With it the
// string ends at 4, and the quote at 7, being the last unit, colours itself. In the one-line row
// the run begins at 5, the space before the second opening quote, not at the quote itself.
TEST(SyntaxProcessors, StringsAndEscapes)
{
    const Case cases[] = {
        {"a plain string", {cString()}, "x \"ab\" y", "..SSSS.."},
        {"an escaped quote stays inside", {cString()}, "\"a\\\"b\" c", "SSSSSS.."},
        {"without the phrase an escaped backslash escapes the quote", {cString()}, "\"a\\\\\" b\"", "SSSSSSSS"},
        {"with the phrase it ends at the quote",
         {cString({{"IgnoredPhrases", QStringList{"\\\\"}}})},
         "\"a\\\\\" b\"",
         "SSSSS..S"},
        {"an unclosed string is not coloured", {cString()}, "x \"abc", "......"},
        {"an opening quote at the end colours itself", {cString()}, "x \"", "..S"},
        {"one-line strings do not take line breaks", {cString({{"OneLine", true}})}, "\"a\nb\" \"c\"", ".....SSSS"},
        {"a string without one-line takes them", {cString()}, "\"a\nb\"", "SSSSS"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(SyntaxProcessors, CommentsAndTags)
{
    const QVariantMap block{{"Type", "BlockComment"}, {"Name", "Comment"}, {"Start", "/*"}, {"End", "*/"}};
    const QVariantMap html{{"Type", "BlockComment"}, {"Name", "Comment"}, {"Start", "<!--"}, {"End", "-->"}};
    const QVariantMap line{{"Type", "OneLineComment"}, {"Name", "Comment"}, {"Start", "//"}};
    // A copy, so that line keeps no ignored name and both forms can stand in the same table.
    QVariantMap lineIgnoring = line;
    lineIgnoring.insert(QStringLiteral("IgnoredComponent"), QStringLiteral("String"));
    // Value has to come before the tag in a row for its range to be known. In <a b=">">x the ">"
    // at 6 lies inside Value, so the tag ends at 8, and its later marks cover those of Value. The
    // row with the tag alone has no component called Value, and check() still expects no problem.
    const QVariantMap tag{
        {"Type", "Tag"}, {"Name", "Tag"}, {"Start", "<"}, {"End", ">"}, {"IgnoredComponent", "Value"}};
    const QVariantMap value{{"Type", "String"}, {"Name", "Value"}, {"Start", "\""}, {"End", "\""}};
    const Case cases[] = {
        {"a block comment over lines", {block}, "a /* b\nc */ d", "..CCCCCCCCC.."},
        {"an unclosed block comment runs to the end", {block}, "a /* b", "..CCCC"},
        {"an HTML comment, End included", {html}, "x<!-- y -->z", ".CCCCCCCCCC."},
        {"a one-line comment stops before the line break", {line}, "a // b\r\nc", "..CCCC..."},
        {"a comment does not start in an ignored component", {cString(), lineIgnoring}, "\"a//b\" // c", "SSSSSS.CCCC"},
        {"without the ignored name it does", {cString(), line}, "\"a//b\" // c", "SSCCCCCCCCC"},
        {"a tag does not end inside an ignored range", {value, tag}, "<a b=\">\">x", "TTTTTTTTT."},
        {"an unclosed tag runs to the end", {tag}, "x <a", "..TT"},
        {"later components win", {block, cString()}, "/* \"x\" */", "CCCSSSCCC"},
    };
    for (const Case& c : cases)
        check(c);
}

// A pattern with a group colours group 1 only, otherwise the whole match. For "a(x)?" in "ab axa"
// the "a" at 0 matches without its group and marks nothing; the next match, at 3, has the group at
// 4, the one unit marked. Empty matches have to move the search forward, or it would not end.
TEST(SyntaxProcessors, PatternsAndGroups)
{
    auto regex = [](const QStringList& patterns) {
        return QVariantMap{{"Type", "Regex"}, {"Name", "Regex"}, {"Patterns", patterns}};
    };
    const Case cases[] = {
        {"the whole match", {regex({"[0-9]+"})}, "a 12 b 3", "..RR...R"},
        {"only group 1", {regex({"#(define) "})}, "#define X", ".RRRRRR.."},
        {"letter case matters", {regex({"abc"})}, "ABC abc", "....RRR"},
        {"a group that takes no part colours nothing and the search goes on", {regex({"a(x)?"})}, "ab axa", "....R."},
        {"empty matches move on", {regex({"x*"})}, "axxbx", ".RR.R"},
        {"an empty group moves on", {regex({"a()"})}, "aaa", "..."},
        {"a pattern that does not compile colours nothing", {regex({"(", "b"})}, "abc", ".R."},
        {"several patterns in order", {regex({"a", "b"})}, "abab", "RRRR"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(SyntaxProcessors, KeywordsByWordGiveWhatTheTokenSearchGives)
{
    // The same keywords looked up word by word, and searched token by token
    // (a component that does not start in its own ranges takes that path,
    // and whole words never start inside each other), mark the same ranges.
    const QString texts[] = {
        QStringLiteral("if if if\nif\tif;if  IF elif iffy _if if_"),
        QStringLiteral("aa aaa aa  aa\naaaa aa"),
        QStringLiteral("  int x; return int  int(int)"),
        QStringLiteral("ifif if\u00a0if"),
    };
    const QStringList words{"if", "aa", "int", "return"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto fast =
            MivSyntaxDefinition::create(QStringLiteral("a.plist"), definition({"a"}, {keywords(words)}), false);
        QVariantMap slowData = keywords(words);
        // The component ignores its own name, which is what sends it down the token path. The
        // words and the charset stay the same.
        slowData.insert(QStringLiteral("IgnoredComponent"), QStringLiteral("Keyword"));
        const auto slow = MivSyntaxDefinition::create(QStringLiteral("b.plist"), definition({"b"}, {slowData}), false);
        // Whole runs are compared, marks included. That works across two definitions because each
        // has a single component.
        EXPECT_EQ(MivSyntaxPass::colour(*fast, text), MivSyntaxPass::colour(*slow, text));
    }
}

} // namespace

namespace {

TEST(SyntaxProcessors, HostileDefinitionsAndTextsEndWithThePlainTextWhereAComponentIsUnusable)
{
    // A pattern that backtracks for ever runs out of time once and is not
    // run again; the other patterns still colour.
    const QVariantMap backtracking{{"Type", "Regex"}, {"Name", "Regex"}, {"Patterns", QStringList{"(a+)+b", "c"}}};
    const auto made = MivSyntaxDefinition::create(QStringLiteral("h.plist"), definition({"h"}, {backtracking}), false);
    // No "b" follows the letters, so the first pattern can only fail, after trying the many ways
    // to split them. The "c" at unit 100000 is left for the second pattern, hence the run {100000,
    // 1, 1}: start, length, mark.
    const QString line = QString(100000, QLatin1Char('a')) + QStringLiteral("c");
    EXPECT_EQ(MivSyntaxPass::colour(*made, line), (std::vector<MivSyntaxRun>{{100000, 1, 1}}));
    // Asked after colour(), since the pass is what finds out that the pattern takes too long.
    EXPECT_FALSE(made->components()[0]->patternUsable(0));
    EXPECT_TRUE(made->components()[0]->patternUsable(1));

    // A great many keywords, a long line and thousands of unclosed comments.
    QStringList many;
    for (int i = 0; i < 200000; ++i)
        many << QStringLiteral("k%1").arg(i);
    const QVariantMap block{{"Type", "BlockComment"}, {"Name", "Comment"}, {"Start", "/*"}, {"End", "*/"}};
    const QVariantMap string{{"Type", "String"}, {"Name", "String"}, {"Start", "'"}, {"End", "'"}, {"OneLine", true}};
    const auto big = MivSyntaxDefinition::create(QStringLiteral("b.plist"),
                                                 definition({"b"}, {keywords(many), string, block}), false);
    QString text;
    // The largest number is 2999 * 7 = 20993, below 200000, so each of these words is in the
    // keyword list. The 3000 quotes are an even number and pair up.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("k%1 x '").arg(i * 7);
    text += QStringLiteral(" /* /* /* ");
    text += QString(2000000, QLatin1Char('z'));
    const auto runs = MivSyntaxPass::colour(*big, text);
    // An ASSERT, because front() and back() must not be called on an empty vector.
    ASSERT_FALSE(runs.empty());
    // "k0" at the start of the text: two units, marked by the first component.
    EXPECT_EQ(runs.front(), (MivSyntaxRun{0, 2, 1}));
    // The comment opened after the last quote is never closed, so it has to reach the end across
    // all the "z" letters.
    EXPECT_EQ(runs.back().start + runs.back().length, text.size());
    EXPECT_EQ(big->componentOfMark(runs.back().mark)->name(), QStringLiteral("Comment"));
}

} // namespace
