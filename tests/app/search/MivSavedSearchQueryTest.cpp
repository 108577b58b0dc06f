/*
 * Checks how the text of a saved search is parsed and how the parsed query judges an entry. Most
 * tests are tables: each row's text is parsed against one fixed moment, and the query is then
 * asked about facts built in memory, about a name alone, or not at all when the parse must fail
 * with a given message. Only the tag test needs real files, because tags are read from the entry's
 * path. Parsing yields null on failure, so tests that go on to use a query stop first if there is
 * none.
 */
#include "app/search/MivSavedSearchQuery.h"

#include "platform/Error.h"
#include "platform/Path.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace {

// Wednesday 17 June 2026, noon (the tests run in UTC). The week's first day
// is the locale's, Sunday or Monday: the week cases hold for both.
const QDateTime kNow(QDate(2026, 6, 17), QTime(12, 0));

// The hour puts an entry on a chosen side of a bound. $time.today is 17 June at 0:00, so at(6, 16,
// 23) falls one hour before it and at(6, 17, 8) after it. The week starts on 14 or 15 June: at(6,
// 15, 1) is inside it and at(6, 13, 23) before it under either rule, and at(6, 8, 1) is in the
// week before for both. The default of noon equals kNow on 17 June.
QDateTime at(int month, int day, int hour = 12) { return QDateTime(QDate(2026, month, day), QTime(hour, 0)); }

// The creation date is null unless given, and a query on it then uses the modification date: the
// row "created falls back to modified" is false because 17 June at noon is not before today. The
// path is not set here; the tag test adds it.
MivSavedSearchFacts file(const char* name, quint64 size = 1, QDateTime modified = at(6, 17),
                         QDateTime created = QDateTime())
{
    MivSavedSearchFacts facts;
    facts.name = QString::fromUtf8(name);
    facts.size = size;
    facts.modified = modified;
    facts.created = created;
    return facts;
}

// The size of 4096 is there on purpose. It would satisfy kMDItemFSSize >= 0 if folders were
// compared by size, so the row that expects false shows that the size of a folder is not looked
// at. In the same way a folder named photos.jpg answers to public.folder and not to public.image.
MivSavedSearchFacts folder(const char* name)
{
    MivSavedSearchFacts facts = file(name, 4096);
    facts.isFolder = true;
    return facts;
}

// Passing kNow makes $time forms resolve to the same dates on each run; with the real clock the
// date rows would change their answers. The error may be left out where a failed parse needs no
// explanation.
std::shared_ptr<const MivSavedSearchQuery> parse(const QString& text, plat::Error* error = nullptr)
{
    return MivSavedSearchQuery::parse(text, kNow, error);
}

// One row: a text to parse, the entry to ask about and the answer expected. The name appears only
// in failure messages, so it can be reworded freely.
struct MatchCase
{
    const char* name;
    // Decoded as UTF-8 before parsing. The rows use raw strings so that quotes and backslashes
    // reach the parser as they would stand in a file.
    const char* query;
    MivSavedSearchFacts facts;
    bool matches;
};

// Each operator, modifier, attribute and time form on entries that answer
// it and entries that do not.
TEST(SavedSearchQuery, EachFormMatchesWhatItSays)
{
    // Rows come in pairs where they can, one that matches and a near miss. For the name "abc", x*
    // && false || true is (false && false) || true, hence true; with parentheses around the || it
    // is false && true, hence false. InRange includes its upper end, as a size of 20 lies in 10 to
    // 20. A date range up to $time.today ends at midnight, so 17 June at 1:00 is outside.
    // $time.now counts its offset in seconds: -3600 gives 11:00, and a file of exactly 11:00 is
    // not later than that.
    const MatchCase cases[] = {
        {"== is the whole name, with case", R"(kMDItemFSName == "report.txt")", file("report.txt"), true},
        {"== does not match a longer name", R"(kMDItemFSName == "report.txt")", file("report.txt.bak"), false},
        {"== keeps case without c", R"(kMDItemFSName == "rep*")", file("Report.txt"), false},
        {"= is ==", R"(kMDItemFSName = "rep*")", file("report.txt"), true},
        {"c ignores case", R"(kMDItemFSName == "rep*"c)", file("REPORT.txt"), true},
        {"d ignores diacritics", R"(kMDItemDisplayName == "cafe*"d)", file("café.txt"), true},
        {"without d diacritics count", R"(kMDItemDisplayName == "cafe*")", file("café.txt"), false},
        {"? is one character", R"(kMDItemFSName == "a?c")", file("abc"), true},
        {"? is not two", R"(kMDItemFSName == "a?c")", file("abbc"), false},
        {"w matches a word", R"(kMDItemFSName == "plan*"w)", file("summer plans.txt"), true},
        {"w needs a word's start", R"(kMDItemFSName == "plan*"w)", file("explans.txt"), false},
        {"w splits lower to upper", R"(kMDItemFSName == "plan*"cw)", file("MyPlanning.txt"), true},
        {"single quotes", R"(kMDItemFSName == 'a b')", file("a b"), true},
        {"escaped quote", R"(kMDItemFSName == "say \"hi\"")", file("say \"hi\""), true},
        {"!= on a name", R"(kMDItemFSName != "*.txt")", file("a.md"), true},
        {"!= on a name that is", R"(kMDItemFSName != "*.txt")", file("a.txt"), false},
        {"&& both", R"(kMDItemFSName == "a*" && kMDItemFSName == "*z")", file("abz"), true},
        {"&& one", R"(kMDItemFSName == "a*" && kMDItemFSName == "*z")", file("abc"), false},
        {"|| either", R"(kMDItemFSName == "x*" || kMDItemFSName == "*z")", file("abz"), true},
        {"|| neither", R"(kMDItemFSName == "x*" || kMDItemFSName == "*z")", file("abc"), false},
        {"! negates", R"(!(kMDItemFSName == "a*"))", file("abc"), false},
        {"&& binds before ||", R"(kMDItemFSName == "x*" && false || true)", file("abc"), true},
        {"parentheses group", R"(kMDItemFSName == "x*" && (false || true))", file("abc"), false},
        {"true", "true", file("a"), true},
        {"false", "(false)", file("a"), false},
        {"size ==", "kMDItemFSSize == 100", file("a", 100), true},
        {"size !=", "kMDItemFSSize != 100", file("a", 100), false},
        {"size <", "kMDItemFSSize < 100", file("a", 99), true},
        {"size < at the limit", "kMDItemFSSize < 100", file("a", 100), false},
        {"size >", "kMDItemFSSize > 100", file("a", 101), true},
        {"size <=", "kMDItemLogicalSize <= 100", file("a", 100), true},
        {"size >=", "kMDItemPhysicalSize >= 100", file("a", 99), false},
        {"size in a fraction and exponent", "kMDItemFSSize >= 1.5e3", file("a", 1500), true},
        {"a folder has no size", "kMDItemFSSize >= 0", folder("d"), false},
        {"modified since today", "kMDItemFSContentChangeDate >= $time.today", file("a", 1, at(6, 17, 8)), true},
        {"modified before today", "kMDItemFSContentChangeDate >= $time.today", file("a", 1, at(6, 16, 23)), false},
        {"today with an offset", "kMDItemContentModificationDate >= $time.today(-1)", file("a", 1, at(6, 16, 1)), true},
        {"yesterday", "kMDItemFSContentChangeDate < $time.yesterday", file("a", 1, at(6, 16, 1)), false},
        {"tomorrow", "kMDItemFSContentChangeDate < $time.tomorrow", file("a", 1, at(6, 17, 23)), true},
        {"now in seconds", "kMDItemFSContentChangeDate > $time.now(-3600)", file("a", 1, at(6, 17, 11)), false},
        {"this week", "kMDItemFSContentChangeDate >= $time.this_week", file("a", 1, at(6, 15, 1)), true},
        {"before this week", "kMDItemFSContentChangeDate >= $time.this_week", file("a", 1, at(6, 13, 23)), false},
        {"last week", "kMDItemFSContentChangeDate >= $time.this_week(-1)", file("a", 1, at(6, 8, 1)), true},
        {"this month", "kMDItemFSContentChangeDate >= $time.this_month", file("a", 1, at(5, 31)), false},
        {"this year", "kMDItemFSContentChangeDate >= $time.this_year", file("a", 1, at(1, 1, 0)), true},
        {"an ISO date and time", "kMDItemFSContentChangeDate < $time.iso(2026-06-17T11:00:00Z)",
         file("a", 1, at(6, 17, 10)), true},
        {"an ISO day", "kMDItemFSContentChangeDate < $time.iso(2026-06-17)", file("a", 1, at(6, 17, 10)), false},
        {"created", "kMDItemFSCreationDate < $time.today", file("a", 1, at(6, 17), at(6, 1)), true},
        {"created falls back to modified", "kMDItemContentCreationDate < $time.today", file("a", 1, at(6, 17)), false},
        {"InRange holds", "InRange(kMDItemFSCreationDate, $time.today(-7), $time.today)",
         file("a", 1, at(6, 17), at(6, 12)), true},
        {"InRange ends", "InRange(kMDItemFSCreationDate, $time.today(-7), $time.today)",
         file("a", 1, at(6, 17), at(6, 17, 1)), false},
        {"InRange on sizes", "InRange(kMDItemFSSize, 10, 20)", file("a", 20), true},
        {"images by extension", R"(kMDItemContentTypeTree == "public.image")", file("photo.jpg"), true},
        {"a text is no image", R"(kMDItemContentTypeTree == "public.image")", file("notes.txt"), false},
        {"PDF", R"(kMDItemContentType == "com.adobe.pdf")", file("paper.pdf"), true},
        {"plain text inherits", R"(kMDItemContentTypeTree == "public.text")", file("run.sh"), true},
        {"folders", R"(kMDItemContentType == "public.folder")", folder("photos.jpg"), true},
        {"a folder is not its extension", R"(kMDItemContentTypeTree == "public.image")", folder("photos.jpg"), false},
        {"an unknown extension has no type", R"(kMDItemContentTypeTree == "public.text")", file("a.qqqzzz"), false},
        {"!= on a type", R"(kMDItemContentType != "com.adobe.pdf")", file("notes.txt"), true},
        {"untagged entries", R"(kMDItemUserTags == "*")", file("a"), false},
    };
    for (const MatchCase& c : cases) {
        plat::Error error;
        const auto query = parse(QString::fromUtf8(c.query), &error);
        // Ends the whole table at the first text that does not parse, since the next line uses the
        // query.
        ASSERT_TRUE(query) << c.name << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(query->matches(c.facts), c.matches) << c.name << ": " << query->description().toStdString();
    }
}

// The facts carry a path and no tags, so a right answer requires the query to read the attribute
// from the file itself.
TEST(SavedSearchQuery, TagsAreReadFromTheEntryWhenAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tagged = dir.filePath(QStringLiteral("tagged"));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    // Opening for writing is enough to create the files; they stay empty, as no row looks at the
    // content.
    for (const QString& at : {tagged, plain}) {
        QFile made(at);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // The 15 bytes are the text without its NUL. It holds two tags, and the space after the comma
    // belongs to neither: the last row below finds "Work Items" by an exact comparison.
    ASSERT_EQ(::setxattr(plat::Path::toNative(tagged).constData(), "user.xdg.tags", "Red, Work Items", 15, 0), 0);
    // Both entries get the same name, size and dates, so only the path, and through it the tags,
    // can make their answers differ.
    const auto facts = [](const QString& at) {
        MivSavedSearchFacts f = file("x");
        f.path = at;
        return f;
    };
    // A comparison with == holds when at least one tag matches, so two of them joined by && may be
    // met by different tags. != holds only when no tag matches: "Red" rules out the tagged file
    // although "Work Items" is a different text, and the untagged file passes. "work*" without c
    // fails on the capital W, while "item*"cw matches the second word of "Work Items".
    const struct
    {
        const char* name;
        const char* query;
        bool tagged;
        bool plain;
    } cases[] = {
        {"one tag, without case", R"(kMDItemUserTags == "red"c)", true, false},
        {"with case", R"(kMDItemUserTags == "red")", false, false},
        {"a tag of two words", R"(kMDItemUserTags == "work*")", false, false},
        {"word-based", R"(kMDItemUserTags == "item*"cw)", true, false},
        {"any tag", R"(kMDItemUserTags == "*")", true, false},
        {"no tag", R"(!(kMDItemUserTags == "*"))", false, true},
        {"not this tag", R"(kMDItemUserTags != "Red")", false, true},
        {"both tags", R"(kMDItemUserTags == "Red" && kMDItemUserTags == "Work Items")", true, false},
    };
    for (const auto& c : cases) {
        const auto query = parse(QString::fromUtf8(c.query));
        ASSERT_TRUE(query) << c.name;
        // One query object answers for both files in turn, so the tags read for the first must not
        // carry over to the second.
        EXPECT_EQ(query->matches(facts(tagged)), c.tagged) << c.name << " (tagged)";
        EXPECT_EQ(query->matches(facts(plain)), c.plain) << c.name << " (plain)";
    }
}

TEST(SavedSearchQuery, TheNameAloneDecidesWhereItCan)
{
    using Verdict = MivSavedSearchQuery::Verdict;
    // Follows three-valued logic, with a size counting as Unknown. For "b" the name test a* is No,
    // and No && Unknown is No, but No || Unknown stays Unknown. For "a" it is Yes, and Yes ||
    // Unknown is Yes, but Yes && Unknown stays Unknown. A type is Unknown even for "a.txt",
    // because a folder may bear that name and its type does not come from the extension.
    const struct
    {
        const char* name;
        const char* query;
        const char* entry;
        // Yes and No must agree with what the full facts would give; Unknown means that the name
        // is not enough to tell.
        Verdict verdict;
    } cases[] = {
        {"a name that fails an &&", R"(kMDItemFSName == "a*" && kMDItemFSSize > 1)", "b", Verdict::No},
        {"a name that passes an &&", R"(kMDItemFSName == "a*" && kMDItemFSSize > 1)", "a", Verdict::Unknown},
        {"a name that passes an ||", R"(kMDItemFSName == "a*" || kMDItemFSSize > 1)", "a", Verdict::Yes},
        {"a name that fails an ||", R"(kMDItemFSName == "a*" || kMDItemFSSize > 1)", "b", Verdict::Unknown},
        {"negated", R"(!(kMDItemFSName == "a*"))", "a", Verdict::No},
        {"names only", R"(kMDItemFSName == "a*" || kMDItemDisplayName == "*z")", "bz", Verdict::Yes},
        {"no name in it", "kMDItemFSSize > 1", "a", Verdict::Unknown},
        {"a type is not the name's alone", R"(kMDItemContentType == "public.image")", "a.txt", Verdict::Unknown},
    };
    for (const auto& c : cases) {
        const auto query = parse(QString::fromUtf8(c.query));
        ASSERT_TRUE(query) << c.name;
        EXPECT_EQ(query->matchesName(QString::fromUtf8(c.entry)), c.verdict) << c.name;
    }
}

// What cannot be searched here is refused with a message that names it,
// and a text that cannot be read says where.
TEST(SavedSearchQuery, RefusedFormsSayWhatTheyAre)
{
    // Positions count from 1, and one past the end marks something missing. "kMDItemFSName ==" has
    // 16 characters, so the value is expected at 17; in the row with text after the end, the j of
    // junk is the 22nd. The limits are passed clearly: 70 parentheses against 64 levels, and 9000
    // * 8 + 4 = 72004 characters against 65536. 1e999 is beyond the range of a double and is
    // refused rather than taken as infinity.
    const struct
    {
        const char* name;
        // A QString, unlike in the other tables, because the rows for depth and length build their
        // text by repetition.
        QString query;
        // Only a part of the message, enough to name the form or the place that was refused.
        const char* message;
    } cases[] = {
        {"an attribute it does not know", R"(kMDItemAuthors == "me")",
         "This saved search uses the attribute kMDItemAuthors which cannot be searched here."},
        {"any attribute", R"(* == "report*"cdw)", "uses a comparison with any attribute which"},
        {"contents", R"((** == "needle"cd))", "uses the contents of files which"},
        {"contents by name", R"(kMDItemTextContent == "needle")", "uses the contents of files which"},
        {"names by order", R"(kMDItemFSName < "m")", "uses the comparison < on kMDItemFSName which"},
        {"tags by order", R"(kMDItemUserTags >= "a")", "uses the comparison >= on kMDItemUserTags which"},
        {"a modifier it does not know", R"(kMDItemFSName == "a"t)", "uses the comparison modifier \"t\" which"},
        {"a type it does not know", R"(kMDItemContentType == "com.example.thing")",
         "uses the type com.example.thing which"},
        {"a type pattern", R"(kMDItemContentTypeTree == "public.*")", "uses the type pattern public.* which"},
        {"a time it does not know", "kMDItemFSContentChangeDate > $time.fortnight", "uses the time $time.fortnight"},
        {"a literal star", R"(kMDItemFSName == "a\*")", "uses a literal \"*\" in a name which"},
        {"a group id", "_kMDItemGroupId = 8", "uses the attribute _kMDItemGroupId which"},
        {"a missing parenthesis", R"((kMDItemFSName == "a")", "cannot be read: a missing \")\" at character 22"},
        {"an open text", R"(kMDItemFSName == "a)", "cannot be read: a text without its closing quote"},
        {"no value", "kMDItemFSName ==", "cannot be read: a value expected at character 17"},
        {"no comparison", "kMDItemFSName", "cannot be read: a comparison expected after kMDItemFSName"},
        {"text after the end", R"(kMDItemFSName == "a" junk)", "cannot be read: unexpected text at character 22"},
        {"a dangling &&", R"(kMDItemFSName == "a" &&)", "cannot be read: an attribute name expected"},
        {"a size compared with a text", R"(kMDItemFSSize > "big")",
         "kMDItemFSSize compared with something other than a number"},
        {"a name compared with a number", "kMDItemFSName == 5",
         "kMDItemFSName compared with something other than a text"},
        {"a date compared with a number", "kMDItemFSContentChangeDate > 5",
         "compared with something other than a date"},
        {"an ISO date that is none", "kMDItemFSContentChangeDate > $time.iso(soon)", "a date expected in $time.iso"},
        {"an offset that is none", "kMDItemFSContentChangeDate > $time.today(x)", "an offset expected in $time.today"},
        {"a number too large", "kMDItemFSSize > 1e999", "cannot be read: a number expected"},
        {"InRange without its comma", "InRange(kMDItemFSSize 1, 2)", "cannot be read: \",\" expected"},
        {"too deep", QString(70, u'(') + QStringLiteral("true") + QString(70, u')'), "nesting deeper than 64 levels"},
        {"too long", QStringLiteral("true && ").repeated(9000) + QStringLiteral("true"),
         "is longer than 65536 characters"},
        {"empty", QStringLiteral("  "), "This saved search has no query."},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so a message left from the row before cannot satisfy the check.
        plat::Error error;
        // Nothing below uses the query, so a row that parses by mistake is reported and the other
        // rows still run.
        EXPECT_FALSE(parse(c.query, &error)) << c.name;
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.message)))
            << c.name << ": " << error.localizedDescription().toStdString();
    }
}

TEST(SavedSearchQuery, WordsSplitAtPunctuationAndCaseChanges)
{
    // Two rules split this text: the change from lower to upper case parts "My" from "Planning",
    // and the space, hyphen and dot part the rest and are dropped. Digits count as part of a word,
    // and each word keeps its case.
    EXPECT_EQ(MivSavedSearchQuery::wordsOf(QStringLiteral("MyPlanning notes-2024.txt")),
              (QStringList{"My", "Planning", "notes", "2024", "txt"}));
    // Letters beyond ASCII follow the same rule. The split falls between the small é and the
    // capital À; À and P are both capitals, so "ÀParis" stays whole.
    EXPECT_EQ(MivSavedSearchQuery::wordsOf(QStringLiteral("ÉtéÀParis")), (QStringList{"Été", "ÀParis"}));
    // Separators alone give an empty list, not a list of empty words.
    EXPECT_TRUE(MivSavedSearchQuery::wordsOf(QStringLiteral("--")).isEmpty());
}

} // namespace
