/*
 * Checks how colour rules pick a colour for a file from a wildcard on its name and a pattern on
 * its symbolic permissions. A MivColorDef holds the typed rule; calculatePattern and
 * colorDefinition turn it into the form that is matched. Some tests hand such a definition to
 * checkColorDefinition with an invented name and permissions, while others install rules in the
 * settings context and ask real files for their colour. The context is shared by the process, so
 * the fixture resets it before and after a test.
 */
#include "FileData/Formatters/MivPermsFormatter.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/PermsData.h"
#include "app/colors/MivColorDef.h"
#include "app/settings/MivArchiveCoding.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivDefaultColorRules.h"
#include "platform/ObjectArchive.h"
#include "platform/ObjectArchiveWriter.h"

#include <QDir>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a rule the way winningRule does, with calculatePattern run before colorDefinition is
// asked for. The callers leave the colour at its default, since they check just whether the rule
// matches.
MivColorDefinitionPtr compiled(const QString& definition, const QString& attributes = QString(),
                               QColor color = QColor(1, 2, 3))
{
    MivColorDef rule;
    rule.definition = definition;
    rule.attributes = attributes;
    if (color.isValid())
        rule.color = plat::Color::fromRgba(color);
    rule.calculatePattern();
    return rule.colorDefinition(QPalette());
}

// An empty mode stands for unknown permissions. The last argument of PermsData is a link target,
// left empty here for plain files and folders.
PermsDataPtr perms(std::optional<qint64> mode, bool folder = false)
{
    return std::make_shared<PermsData>(mode, folder, QString());
}

class MivColorRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { MivContext::resetForTesting(); }

    MivFileDataPtr file(const QString& name, QFile::Permissions permissions)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // Set after creation, because the mode a new file gets depends on the umask of the
        // process.
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return MivLocalFileData::createWithPath<MivLocalFileData>(path);
    }
    // Replaces the list of rules in the current scheme, then has the context rebuild its
    // definitions, since calculateColor is expected to follow the new list. The order of the list
    // is the order of precedence.
    static void useRules(const QList<MivColorDef>& rules)
    {
        QVariantList list;
        for (const MivColorDef& rule : rules)
            list.append(QVariant::fromValue(rule));
        const auto settings = MivContext::context();
        settings->setCurrentColorsValue(QStringLiteral("colorArray"), list);
        settings->updateColorDefs();
    }

    QTemporaryDir m_dir;
};

TEST_F(MivColorRulesTest, RulesMatchWholeNamesAndSymbolicPermissions)
{
    // The path need not exist: the name and permissions to be tested are passed to
    // checkColorDefinition, so the item merely provides the method.
    const auto item = MivLocalFileData::createWithPath<MivLocalFileData>(QStringLiteral("/nowhere/x"));
    struct Case
    {
        const char* definition;
        // Null becomes a null string, which means the rule has no attribute pattern and the name
        // alone decides.
        const char* attributes;
        const char* name;
        PermsDataPtr perms;
        bool matches;
    };
    const PermsDataPtr unknown = perms(std::nullopt);
    const PermsDataPtr exec = perms(0755), plain = perms(0644), folder = perms(0755, true);
    const Case cases[] = {
        // Patterns are not trimmed: the blank belongs to the second one.
        {"*.txt, *.md", nullptr, "a.txt", plain, true},
        {"*.txt, *.md", nullptr, "b.md", plain, false},
        {"*.txt, *.md", nullptr, " b.md", plain, true},
        {"*jpg", nullptr, "photo.jpg", plain, true},
        {"*jpg", nullptr, "myjpg", plain, true},
        {"*.tif*", nullptr, "scan.tiff", plain, true},
        {"*.pdf", nullptr, "Report.PDF", plain, true},
        {"*.pdf", nullptr, "Report.pdf.bak", plain, false},
        {"?.c", nullptr, "a.c", plain, true},
        {"?.c", nullptr, "ab.c", plain, false},
        // Metacharacters of expressions are plain characters.
        {"a+(b).[c]", nullptr, "a+(b).[c]", plain, true},
        {"a+(b).[c]", nullptr, "aab.c", plain, false},
        {"*.pdf", nullptr, "", plain, false},
        {"", nullptr, "anything", plain, false},
        // Attributes only: owner-executable plain files, never unknown permissions.
        {"", "-??x*", "build", exec, true},
        {"", "-??x*", "bin", folder, false},
        {"", "-??x*", "notes", plain, false},
        {"", "-??x*", "build", unknown, false},
        // Names and attributes need both; unknown permissions skip the attribute test.
        {"*.sh", "-??x*", "run.sh", exec, true},
        {"*.sh", "-??x*", "run.sh", plain, false},
        {"*.sh", "-??x*", "run.sh", unknown, true},
        {"*.sh", "-??x*", "run.py", exec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 | %2 | %3")
                         .arg(QLatin1String(c.definition), QLatin1String(c.attributes), QLatin1String(c.name))
                         .toStdString());
        const auto rule = compiled(QLatin1String(c.definition), c.attributes ? QLatin1String(c.attributes) : QString());
        EXPECT_EQ(item->checkColorDefinition(rule, QLatin1String(c.name), c.perms), c.matches);
    }
    // A null definition is accepted and matches nothing.
    EXPECT_FALSE(item->checkColorDefinition(nullptr, QStringLiteral("a.txt"), plain));
}

TEST_F(MivColorRulesTest, PermissionRulesIgnoreTheFormatThePermissionColumnCached)
{
    const auto item = MivLocalFileData::createWithPath<MivLocalFileData>(QStringLiteral("/nowhere/x"));
    // One record is used throughout, because the text cached in it is what the test is about.
    const PermsDataPtr exec = perms(0755);
    // The column showed octal digits first, which the record keeps.
    ASSERT_EQ(MivPermsFormatter::processPerms(exec.get(), 0), QStringLiteral("755"));
    EXPECT_TRUE(
        item->checkColorDefinition(compiled(QString(), QStringLiteral("-??x*")), QStringLiteral("build"), exec));
    // The match must not leave its symbolic text in the record either, or the column would change
    // from 755 to letters.
    EXPECT_EQ(MivPermsFormatter::processPerms(exec.get(), 0), QStringLiteral("755")) << "the column's text stays";
}

TEST_F(MivColorRulesTest, TheFirstRuleWithAColourWinsAndNoMatchKeepsTheOldColour)
{
    const QColor first(10, 20, 30), second(40, 50, 60), old(70, 80, 90);
    MivColorDef noColour;
    noColour.definition = QStringLiteral("*.log");
    MivColorDef logs;
    logs.definition = QStringLiteral("*.log,*.txt");
    logs.color = plat::Color::fromRgba(first);
    MivColorDef alsoLogs;
    alsoLogs.definition = QStringLiteral("*.log");
    alsoLogs.color = plat::Color::fromRgba(second);
    // All three rules fit app.log. The first has no colour and is passed over, the second supplies
    // its colour, and the third is not reached although it fits as well.
    useRules({noColour, logs, alsoLogs});

    const auto log = file(QStringLiteral("app.log"), QFile::ReadOwner | QFile::WriteOwner);
    // Besides returning the colour, calculateColor stores it in the item, which the next line
    // reads back.
    EXPECT_EQ(log->calculateColor(), first);
    EXPECT_EQ(log->defColor(), first);

    const auto other = file(QStringLiteral("data.bin"), QFile::ReadOwner | QFile::WriteOwner);
    // No rule fits data.bin. The returned colour is then invalid, but the stored one stays, so a
    // caller has to look at the return value to learn that nothing matched.
    other->setDefColor(old);
    EXPECT_FALSE(other->calculateColor().isValid());
    EXPECT_EQ(other->defColor(), old);
}

// The first rule of a list that matches and has a colour: its place, -1 for
// none.
int winningRule(const QVariantList& list, const QString& name, const PermsDataPtr& permissions)
{
    const auto item = MivLocalFileData::createWithPath<MivLocalFileData>(QStringLiteral("/nowhere/x"));
    for (int i = 0; i < list.size(); ++i) {
        // A copy, so compiling the pattern leaves the caller's list as it was.
        MivColorDef rule = list[i].value<MivColorDef>();
        rule.calculatePattern();
        // A rule without a colour can't win, even if it fits. The search goes on to later rules,
        // as the test above expects of calculateColor.
        if (rule.color.isNull())
            continue;
        if (item->checkColorDefinition(rule.colorDefinition(QPalette()), name, permissions))
            return i;
    }
    return -1;
}

// Both default lists colour the same names by the same rule (only the
// colours differ): the wildcards as they stand, without dots where they
// have none, and the executable rule for plain owner-executable files only.
TEST_F(MivColorRulesTest, BothDefaultListsPickTheSameRule)
{
    const PermsDataPtr plain = perms(0644), exec = perms(0755), folder = perms(0755, true),
                       unknown = perms(std::nullopt);
    // Has the same mode as exec but also a link target. The name tool is coloured by rule 12 with
    // exec and by none with link.
    const PermsDataPtr link = std::make_shared<PermsData>(0755, false, QStringLiteral("target"));
    struct Case
    {
        const char* name;
        PermsDataPtr perms;
        int rule; // 0-based; -1 none
    };
    // The order of the rules shows in readme.txt: it is executable, yet the name rule 8 comes
    // before the executable rule 12. Name rules ignore permissions, so a folder called a.pdf gets
    // rule 3 and main.PY gets rule 11 with unknown ones. Mode 0100 reads ---x------, which still
    // fits the executable rule, because the read and write places may hold anything.
    const Case cases[] = {
        {"Letter.DOCX", plain, 0}, {"plan.mpp", plain, 1},    {"notmpp", plain, 1},        {"sheet.xlsx", plain, 2},
        {"a.pdf", folder, 3},      {"a.pdf.part", plain, -1}, {"x.tar.gz", plain, 4},      {"photojpg", plain, 5},
        {"scan.tiff", plain, 5},   {"scan.TIF", plain, 5},    {"deck.pptx.bak", plain, 7}, {"readme.txt", exec, 8},
        {"notestxt", plain, 8},    {"a.xml", plain, 9},       {"view.xib", plain, 10},     {"main.py", plain, 11},
        {"main.PY", unknown, 11},  {"tool", exec, 12},        {"tool", link, -1},          {"bin", folder, -1},
        {"tool", unknown, -1},     {"tool", plain, -1},       {"setup", perms(0100), 12},  {"a.c", plain, -1},
    };
    const QVariantList light = MivDefaultColorRules::lightRules(), dark = MivDefaultColorRules::darkRules();
    // Thirteen rules make 12 the last index, the executable rule. Asserting the sizes first also
    // keeps the lookup of entry 12 at the end within the lists.
    ASSERT_EQ(light.size(), 13);
    ASSERT_EQ(dark.size(), 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(winningRule(light, QLatin1String(c.name), c.perms), c.rule);
        EXPECT_EQ(winningRule(dark, QLatin1String(c.name), c.perms), c.rule);
    }
    EXPECT_NE(light[12].value<MivColorDef>().color, dark[12].value<MivColorDef>().color);
}

// A typed rule is a wildcard: many stars against a long name run in steps
// bounded by the two lengths (an expression engine would backtrack for
// ever), and expression syntax means itself.
TEST_F(MivColorRulesTest, RulesOfManyStarsMatchLongNamesAndSyntaxIsLiteral)
{
    const QString longName(255, QLatin1Char('a'));
    QString stars;
    // Sixty pieces of a star and an a need at least 60 letters, and the name has 255, so there is
    // a vast number of ways to spread them.
    for (int i = 0; i < 60; ++i)
        stars += QStringLiteral("*a");
    const auto item = MivLocalFileData::createWithPath<MivLocalFileData>(QStringLiteral("/nowhere/x"));
    const PermsDataPtr plain = perms(0644);
    // The name holds no b, so the match must fail, and a backtracking engine would try all the
    // ways to spread the stars before giving up. With a star at the end instead, the same pieces
    // match.
    EXPECT_FALSE(item->checkColorDefinition(compiled(stars + QStringLiteral("*b")), longName, plain));
    EXPECT_TRUE(item->checkColorDefinition(compiled(stars + QStringLiteral("*")), longName, plain));
    // Read as an expression this would fit a run of a's. Taken literally it fits just its own
    // text, in either case of the letters.
    EXPECT_FALSE(item->checkColorDefinition(compiled(QStringLiteral("(a+)+$")), longName, plain));
    EXPECT_TRUE(item->checkColorDefinition(compiled(QStringLiteral("(a+)+$")), QStringLiteral("(A+)+$"), plain));
    // Empty pieces between commas are dropped, so the stray commas don't disturb *.md. A rule of
    // nothing but commas has no pieces left and doesn't match even its own text.
    EXPECT_TRUE(item->checkColorDefinition(compiled(QStringLiteral(",*.md,")), QStringLiteral("x.md"), plain));
    EXPECT_FALSE(item->checkColorDefinition(compiled(QStringLiteral(",,")), QStringLiteral(",,"), plain));
}

// An imported archive may hold a rule of a megabyte and colours out of
// range: it is read, the colour clamped, and the rule colours what it names.
TEST_F(MivColorRulesTest, AHugeImportedRuleIsReadAndColoursByItsPieces)
{
    QString huge;
    // A piece is 11 characters long, as in zq000042*x with its comma, so passing 1048576
    // characters takes 95326 pieces. The numbers keep the pieces distinct.
    for (int i = 0; huge.size() < 1024 * 1024; ++i)
        huge += QStringLiteral("zq%1*x,").arg(i, 6, 10, QLatin1Char('0'));
    huge += QStringLiteral("*.huge");
    MivColorDef rule;
    rule.definition = huge;
    rule.color = plat::Color::fromRgba(QColor::fromRgbF(0.25f, 0.5f, 0.75f));
    // Starts from a complete default scheme and replaces just the list of rules, so the archive
    // has the usual shape apart from the huge rule.
    QVariantMap scheme = MivDefaultColorRules::createColorsConfiguration();
    scheme.insert(QStringLiteral("colorArray"), QVariantList{QVariant::fromValue(rule)});
    plat::ObjectArchiveWriter coder(QStringLiteral("MivContext"));
    coder.encodeObject(QStringLiteral("colors"), MivArchiveCoding::toArchive(scheme));
    coder.encodeObject(QStringLiteral("dictionary"),
                       QVariantMap{{QStringLiteral("migrated_1.13.4"), QStringLiteral("YES")}});
    plat::Error error;
    QByteArray xml = plat::ObjectArchive::toXml(coder.object(), &error).value_or(QByteArray());
    ASSERT_FALSE(xml.isEmpty());
    QString text = QString::fromUtf8(xml);
    // The numbers are changed in the XML text, as an archive from elsewhere might hold them. The
    // replacement applies to each red and blue value in the text, and green keeps its 0.5.
    text.replace(QRegularExpression(QStringLiteral("(<key>red</key>\\s*)<real>[^<]*</real>")),
                 QStringLiteral("\\1<real>7.5</real>"));
    text.replace(QRegularExpression(QStringLiteral("(<key>blue</key>\\s*)<real>[^<]*</real>")),
                 QStringLiteral("\\1<real>-3</real>"));
    // Without these two checks, an expression that found nothing to replace would leave the
    // colours in range and the clamping untested.
    ASSERT_TRUE(text.contains(QStringLiteral("<real>7.5</real>")));
    ASSERT_TRUE(text.contains(QStringLiteral("<real>-3</real>")));
    const auto root = plat::ObjectArchive::fromXml(text.toUtf8(), &error);
    ASSERT_TRUE(root) << error.description().toStdString();
    const auto settings = MivContext::initWithCoder(*root);
    ASSERT_TRUE(settings);
    // Pins the light mode while the definitions are built, so the result doesn't depend on the
    // desktop the test runs on. The provider is cleared straight afterwards because it is shared
    // by the process.
    MivContext::setDarkModeProvider([] { return false; });
    settings->updateColorDefs();
    MivContext::setDarkModeProvider(nullptr);
    const MivColorDefinitionList rules = settings->colorDefinitions();
    ASSERT_EQ(rules.size(), 1);
    const QColor clamped = rules[0]->color();
    // 7.5 is clamped to 1 and gives 255, 0.5 gives 128, and -3 is clamped to 0.
    EXPECT_EQ(clamped.red(), 255);
    EXPECT_EQ(clamped.green(), 128);
    EXPECT_EQ(clamped.blue(), 0);
    // With *.huge there are 95327 pieces, so a rule cut short on reading would fall below this
    // bound.
    EXPECT_GT(rules[0]->regexes().size(), 90000);
    // This name fits the very last piece, which shows that the end of the rule survived. The next
    // one fits zq000042*x, with the star taking the dash.
    EXPECT_TRUE(rules[0]->matches(QStringLiteral("Report.HUGE"), QStringLiteral("-rw-r--r--")));
    EXPECT_TRUE(rules[0]->matches(QStringLiteral("zq000042-x"), QStringLiteral("-rw-r--r--")));
    EXPECT_FALSE(rules[0]->matches(QStringLiteral("notes.txt"), QStringLiteral("-rw-r--r--")));
}

TEST_F(MivColorRulesTest, DefaultRulesColourFilesByNameAndExecutablesByPermissions)
{
    const auto settings = MivContext::context();
    const QVariantList defaults = settings->currentColors().value(QStringLiteral("colorArray")).toList();
    // Finds the colour of a default rule by its exact two strings, so the test doesn't repeat
    // colour values. A rule that isn't found gives an invalid colour, which the assertions below
    // catch before it is compared with anything.
    const auto colourOf = [&](const char* definition, const char* attributes) {
        for (const QVariant& value : defaults) {
            const auto rule = value.value<MivColorDef>();
            if (rule.definition == QLatin1String(definition) && rule.attributes == QLatin1String(attributes))
                return rule.color.resolved(QPalette());
        }
        return QColor();
    };
    const QColor pdf = colourOf("*.pdf", ""), executable = colourOf("", "-??x*");
    ASSERT_TRUE(pdf.isValid());
    ASSERT_TRUE(executable.isValid());

    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    EXPECT_EQ(file(QStringLiteral("Report.PDF"), rw)->calculateColor(), pdf);
    // The mode is 0750, or -rwxr-x---: the owner's x is what the rule looks at. The file notes has
    // 0600 and a name no default rule fits, so it gets no colour.
    EXPECT_EQ(
        file(QStringLiteral("build"), rw | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup)->calculateColor(),
        executable);
    EXPECT_FALSE(file(QStringLiteral("notes"), rw)->calculateColor().isValid());
    // A real folder, whose owner normally has the x bit too. It must be its type, the leading d,
    // that keeps the executable rule from fitting.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("bin")));
    const auto bin = MivLocalFileData::createWithPath<MivLocalFileData>(m_dir.filePath(QStringLiteral("bin")));
    EXPECT_FALSE(bin->calculateColor().isValid()) << "a folder is no executable file";
}

} // namespace
