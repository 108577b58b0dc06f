/*
 * Checks the exclusion rules of the search: which paths a rule's wildcard tokens skip, how a list
 * of rules is asked, and what survives archiving. A rule is built from a token list and an active
 * flag, and checkExcluded is used both on one rule and, as a static call, on a vector of rules.
 * The compiled patterns are derived from the tokens, so the tests compare patternCount with the
 * tokens after building and after decoding.
 */
#include "app/search/MivSearchExclusionItem.h"
#include "app/settings/MivArchiveCoding.h"

#include <gtest/gtest.h>

namespace {

MivSearchExclusionItem rule(std::initializer_list<const char*> tokens, bool active = true)
{
    QStringList list;
    for (const char* token : tokens)
        list.append(QString::fromUtf8(token));
    return MivSearchExclusionItem(list, active);
}

} // namespace

TEST(MivSearchExclusionItemTest, TokensMatchWholeNamesIgnoringCase)
{
    struct Case
    {
        MivSearchExclusionItem rule;
        const char* path;
        bool excluded;
    };
    const Case cases[] = {
        {rule({"*.o"}), "/src/main.o", true},
        {rule({"*.o"}), "/src/MAIN.O", true},
        {rule({"*.o"}), "/src/main.obj", false},
        // No implicit "*": a folder named Build goes, build.log stays.
        {rule({"build"}), "/p/Build", true},
        {rule({"build"}), "/p/Build/", true},
        {rule({"build"}), "/p/build.log", false},
        {rule({"a?c"}), "abc", true},
        {rule({"a?c"}), "a.c", true},
        {rule({"a?c"}), "abbc", false},
        // Characters that expressions give a meaning stand for themselves.
        {rule({"a+b"}), "a+b", true},
        {rule({"a+b"}), "aab", false},
        {rule({"[x]"}), "[x]", true},
        {rule({"[x]"}), "x", false},
        // Any token of the rule will do; empty tokens are skipped.
        {rule({"", "*.tmp", "core"}), "/x/Core", true},
        {rule({"", "*.tmp", "core"}), "/x/a.tmp", true},
        {rule({""}), "anything", false},
        {rule({}), "anything", false},
        {rule({"*"}, false), "anything", false},
        // The last component of an archive key, too.
        {rule({"*.bak"}), "zip:/%2Ftmp%2Fa.zip!/dir/old.BAK", true},
        {rule({"*"}), "", false},
    };
    for (const Case& c : cases) {
        // A vector of one rule sends each case through the static call that takes whole rule
        // lists, so the switched-off rule is tested there too.
        const std::vector<MivSearchExclusionItem> rules{c.rule};
        EXPECT_EQ(MivSearchExclusionItem::checkExcluded(rules, QString::fromUtf8(c.path)), c.excluded)
            << c.path << " against " << c.rule.tokens().join(u' ').toStdString();
    }
    // Three tokens, two of them empty, leave one compiled pattern.
    EXPECT_EQ(rule({"", "a", ""}).patternCount(), 1);
}

TEST(MivSearchExclusionItemTest, RulesAreAskedInTurnAndSwitchedOffRulesSkipNothing)
{
    std::vector<MivSearchExclusionItem> rules{rule({"*.o"}, false), rule({"node_modules"})};
    // Only the first rule matches b.o and it is switched off, so the path stays.
    EXPECT_FALSE(MivSearchExclusionItem::checkExcluded(rules, QStringLiteral("/a/b.o")));
    EXPECT_TRUE(MivSearchExclusionItem::checkExcluded(rules, QStringLiteral("/a/node_modules")));
    // Only the flag changes; the rule kept its tokens, so the same path is skipped from here on.
    rules.front().setActive(true);
    EXPECT_TRUE(MivSearchExclusionItem::checkExcluded(rules, QStringLiteral("/a/b.o")));
    // Changing the tokens recompiles at once.
    rules.back().setTokens({QStringLiteral("vendor")});
    // The old pattern must be gone as well as the new one present: node_modules, excluded above,
    // now passes.
    EXPECT_FALSE(MivSearchExclusionItem::checkExcluded(rules, QStringLiteral("/a/node_modules")));
    EXPECT_TRUE(MivSearchExclusionItem::checkExcluded(rules, QStringLiteral("/a/Vendor")));
}

TEST(MivSearchExclusionItemTest, CodingRoundTripRebuildsThePatterns)
{
    // The empty token in the first rule and the cleared flag of the second are the details that a
    // careless round trip would lose.
    const QVariantList list{QVariant::fromValue(rule({"*.o", "", "build"})), QVariant::fromValue(rule({"tmp"}, false))};
    const QVariant archived = MivArchiveCoding::toArchive(list);
    const QVariantList archivedList = archived.toList();
    ASSERT_EQ(archivedList.size(), 2);
    const auto first = archivedList.first().value<plat::ArchivedObject>();
    EXPECT_EQ(first.className, QStringLiteral("MivSearchExclusionItem"));
    ASSERT_NE(first.find(QStringLiteral("active")), nullptr);
    ASSERT_NE(first.find(QStringLiteral("tokens")), nullptr);
    EXPECT_EQ(first.entries.size(), 2) << "compiled patterns are never stored";

    const QVariantList back = MivArchiveCoding::fromArchive(archived).toList();
    ASSERT_EQ(back.size(), 2);
    const auto a = back.at(0).value<MivSearchExclusionItem>();
    const auto b = back.at(1).value<MivSearchExclusionItem>();
    EXPECT_TRUE(a.isActive());
    // The empty token comes back in its place although it has no pattern: three tokens, two
    // patterns.
    EXPECT_EQ(a.tokens(), (QStringList{QStringLiteral("*.o"), QString(), QStringLiteral("build")}));
    EXPECT_EQ(a.patternCount(), 2);
    EXPECT_TRUE(a.checkExcluded(QStringLiteral("x.O")));
    EXPECT_FALSE(b.isActive());
    EXPECT_EQ(b.tokens(), QStringList{QStringLiteral("tmp")});

    // A stored object that is not a rule stays archived, so nothing is lost on save.
    const plat::ArchivedObject odd{QStringLiteral("MivSearchExclusionItem"),
                                   {{QStringLiteral("tokens"), QVariantList{qint64(3)}}}};
    // The token list holds a number instead of a string, so decoding yields no rule.
    EXPECT_FALSE(MivSearchExclusionItem::initWithCoder(odd));
    EXPECT_EQ(MivArchiveCoding::fromArchive(QVariant::fromValue(odd)).metaType(),
              QMetaType::fromType<plat::ArchivedObject>());
    const plat::ArchivedObject bare{QStringLiteral("MivSearchExclusionItem"), {}};
    // Missing entries are accepted where a wrong one is refused: with neither key stored the rule
    // is active and has no tokens.
    const auto fresh = MivSearchExclusionItem::initWithCoder(bare);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isActive());
    EXPECT_TRUE(fresh->tokens().isEmpty());
}
