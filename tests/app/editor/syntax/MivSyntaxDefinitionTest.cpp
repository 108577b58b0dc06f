/*
 * Checks how syntax definitions are read from property lists and how a set of folders answers for
 * a file suffix. Definitions are built either straight from a map or from files written below a
 * test folder, and colours and keywords are also looked up in the preferences, which win or lose
 * against the file depending on the kind of value. The preferences are one shared instance, so
 * values set through the fixture are noted and removed afterwards. Input that is malformed has to
 * give an empty definition or an unusable component, not a failure.
 */
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "FileData/Local/LocalTestFolder.h"
#include "SyntaxPlist.h"
#include "app/editor/syntax/MivSyntaxColorDefaults.h"
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"
#include "app/settings/MivPreferences.h"
#include "support/CapturedLog.h"
#include "support/TestPaths.h"

#include <QColor>

#include <gtest/gtest.h>

#include <limits>

using syntaxtest::definition;
using syntaxtest::plistDocument;

namespace {

// Type is inserted last and replaces one in the extra entries. A null name leaves the Name key out
// altogether, which is how a nameless component is made; an empty but non-null string would still
// be stored as a name.
QVariantMap component(const QString& type, const QString& name, const QVariantMap& more = {})
{
    QVariantMap data = more;
    data.insert(QStringLiteral("Type"), type);
    if (!name.isNull())
        data.insert(QStringLiteral("Name"), name);
    return data;
}

QVariantList rgb(double r, double g, double b) { return {r, g, b}; }

class SyntaxDefinitionTest : public localtest::LocalFolderTest
{
protected:
    // Takes back each preference given through setDefault(), as the shared instance outlives the
    // test and a leftover colour or keyword list would change what later tests read. A key may
    // already have been removed by the test itself.
    void TearDown() override
    {
        for (const QString& key : m_defaults)
            MivPreferences::sharedInstance().removeObjectForKey(key);
        LocalFolderTest::TearDown();
    }
    void writeDefinition(const QString& relative, const QVariantMap& contents)
    {
        const QString at = path(relative);
        makeFolder(plat::PathString::deletingLastPathComponent(at));
        write(at, plistDocument(contents));
    }
    // Use this instead of setting the preference directly: only keys noted here are removed in
    // TearDown.
    void setDefault(const QString& key, const QVariant& value)
    {
        MivPreferences::sharedInstance().setObject(value, key);
        m_defaults << key;
    }
    QStringList m_defaults;
};

// Turns a missing definition into "none", so one table can hold both hits and misses.
QString nameFor(const MivSyntaxDefinitionSet& set, const QString& suffix)
{
    const auto found = set.definitionForSuffix(suffix);
    return found ? found->name() : QStringLiteral("none");
}

TEST_F(SyntaxDefinitionTest, LaterFoldersTakeSuffixesAndHiddenEntriesAtTheTopAreSkipped)
{
    // Load order: the user's folder, a system folder, the program's own.
    writeDefinition(QStringLiteral("user/Mine.plist"), definition({"txt", "mine", "c"}, {}));
    writeDefinition(QStringLiteral("system/Local.plist"), definition({"c", "loc"}, {}));
    writeDefinition(QStringLiteral("bundled/C.plist"), definition({"c", "h"}, {}));
    writeDefinition(QStringLiteral("bundled/.Hidden.plist"), definition({"hid"}, {}));
    writeDefinition(QStringLiteral("bundled/.git/Inside.plist"), definition({"git"}, {}));
    writeDefinition(QStringLiteral("bundled/more/.Dotted.plist"), definition({"dot"}, {}));
    writeDefinition(QStringLiteral("bundled/more/Deeper.plist"), definition({"deep", "mine"}, {}));
    write(path(QStringLiteral("bundled/Broken.plist")), "<plist><dict><key>FileNameSuffixes</key>");

    // Folders are given in load order and the last to claim a suffix keeps it. "c" is claimed by
    // Mine, Local and C and goes to C; "mine" goes from Mine to Deeper. A folder that does not
    // exist adds nothing and stops nothing.
    const MivSyntaxDefinitionSet set({path(QStringLiteral("user")), path(QStringLiteral("system")),
                                      path(QStringLiteral("missing")), path(QStringLiteral("bundled"))},
                                     false);
    // Matching is by case, so "TXT" and "C" find nothing. Dotted entries are passed over only
    // directly in a given folder: "hid" and "git" are unknown, while .Dotted, one level down, is
    // loaded.
    const struct
    {
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"c", "C"},         {"h", "C"},         {"loc", "Local"},  {"txt", "Mine"}, {"TXT", "none"},
        {"C", "none"},      {"mine", "Deeper"}, {"hid", "none"},   {"git", "none"}, {"dot", ".Dotted"},
        {"deep", "Deeper"}, {"", "none"},       {"plist", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameFor(set, QString::fromUtf8(c.suffix)), QString::fromUtf8(c.expected)) << c.suffix;

    // Every file of the tree is a definition, in load order; a sub-folder
    // and a file that is no dictionary give empty ones.
    QStringList names;
    for (const auto& loaded : set.definitions())
        names << loaded->name();
    // A sub-folder comes just before its own entries, and Broken keeps its place although its
    // property list is cut off.
    EXPECT_EQ(names, (QStringList{"Mine", "Local", "Broken", "C", "more", ".Dotted", "Deeper"}));
    for (const auto& loaded : set.definitions()) {
        if (loaded->name() == QLatin1String("Broken") || loaded->name() == QLatin1String("more")) {
            EXPECT_TRUE(loaded->suffixes().isEmpty());
            EXPECT_TRUE(loaded->components().empty());
        }
    }
    // Neither path was written, so the answer rests on the path's suffix alone. A name without a
    // suffix gives null.
    EXPECT_EQ(set.definitionForPath(path(QStringLiteral("x/source.h")))->name(), QStringLiteral("C"));
    EXPECT_EQ(set.definitionForPath(path(QStringLiteral("x/README"))), nullptr);
}

TEST_F(SyntaxDefinitionTest, ColoursFallBackFromPreferencesToTheFileAndDarkGoesFirst)
{
    // Five components, each with one source of colour fewer or different; the table below refers
    // to them by their position here.
    const QVariantMap file = definition(
        {"x"}, {component("Keywords", "BothDefaults",
                          {{"Color", rgb(0, 0, 1)}, {"DarkColor", rgb(0, 1, 1)}, {"Keywords", QStringList{"a"}}}),
                component("Keywords", "LightDefault",
                          {{"Color", rgb(0, 0, 1)}, {"DarkColor", rgb(0, 1, 1)}, {"Keywords", QStringList{"a"}}}),
                component("Keywords", "FileOnly",
                          {{"Color", rgb(0, 0, 1)}, {"DarkColor", rgb(0, 1, 1)}, {"Keywords", QStringList{"a"}}}),
                component("Keywords", "LightFileOnly",
                          {{"Color", QVariantList{0.0, 0.0, 1.0, 0.5}}, {"Keywords", QStringList{"a"}}}),
                component("Keywords", "NoColour", {{"Keywords", QStringList{"a"}}})});
    setDefault(QStringLiteral("SyntaxColoring:Color:BothDefaults"), QVariantList{1.0, 0.0, 0.0});
    setDefault(QStringLiteral("SyntaxColoring:DarkColor:BothDefaults"), QVariantList{0.0, 1.0, 0.0});
    setDefault(QStringLiteral("SyntaxColoring:Color:LightDefault"), QVariantList{1.0, 1.0, 0.0});
    MivPreferences::sharedInstance().resetForTesting(); // read back from the file, as after a restart

    const auto light = MivSyntaxDefinition::create(QStringLiteral("x.plist"), file, false);
    const auto dark = MivSyntaxDefinition::create(QStringLiteral("x.plist"), file, true);
    // Dark tries the dark preference, the light preference, the file's DarkColor, then its Color.
    // Row 1 shows the middle step: the light preference beats the file's DarkColor. Row 3 keeps
    // the alpha of 0.5 in both modes, and with no source at all the colour is invalid.
    const struct
    {
        int index;
        QColor light;
        QColor dark;
    } cases[] = {
        {0, QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(0, 1, 0)},
        {1, QColor::fromRgbF(1, 1, 0), QColor::fromRgbF(1, 1, 0)},
        {2, QColor::fromRgbF(0, 0, 1), QColor::fromRgbF(0, 1, 1)},
        {3, QColor::fromRgbF(0, 0, 1, 0.5), QColor::fromRgbF(0, 0, 1, 0.5)},
        {4, QColor(), QColor()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(light->components()[size_t(c.index)]->color(), c.light) << c.index;
        EXPECT_EQ(dark->components()[size_t(c.index)]->color(), c.dark) << c.index;
    }
}

TEST_F(SyntaxDefinitionTest, ColourArraysFromOutsideAreHeldToTheirRange)
{
    // NaN compares false with everything, so holding a value between 0 and 1 by comparison does
    // not catch it; it has to make the colour invalid.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Numbers are clamped: -1, 2, 0, 7 becomes 0, 1, 0, 1. A list too short gives opaque black,
    // which is not the same as the invalid colour that a wrong element or a value that is no list
    // gives.
    const struct
    {
        QVariant value;
        QColor expected;
    } cases[] = {
        {QVariantList{0.5, 0.25, 1.0}, QColor::fromRgbF(0.5, 0.25, 1.0)},
        {QVariantList{-1.0, 2.0, 0.0, 7.0}, QColor::fromRgbF(0, 1, 0, 1)},
        {QVariantList{qint64(1), qint64(0), qint64(0)}, QColor::fromRgbF(1, 0, 0)},
        {QVariantList{0.5, 0.5}, QColor::fromRgbF(0, 0, 0)},
        {QVariantList{}, QColor::fromRgbF(0, 0, 0)},
        {QVariantList{0.5, nan, 0.5}, QColor()},
        {QVariantList{0.5, QStringLiteral("red"), 0.5}, QColor()},
        {QStringLiteral("red"), QColor()},
        {QVariant(), QColor()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MivSyntaxComponent::colorFromArray(c.value), c.expected) << c.value.toString().toStdString();
}

TEST_F(SyntaxDefinitionTest, KeywordsComeFromThePreferencesWhenTheFileGivesNone)
{
    // The key is built from the component's name, except for UserIdentifiers, which has a key of
    // its own without the "Keywords" part. For Listed the file's own list wins, the reverse of the
    // order for colours.
    setDefault(QStringLiteral("SyntaxColoring:Keywords:Types"), QStringList{"int", "char"});
    setDefault(QStringLiteral("SyntaxColoring:UserIdentifiers"), QStringList{"mine"});
    setDefault(QStringLiteral("SyntaxColoring:Keywords:Listed"), QStringList{"ignored"});
    const auto made = MivSyntaxDefinition::create(
        QStringLiteral("k.plist"),
        definition({"k"}, {component("Keywords", "Types"), component("Keywords", "UserIdentifiers"),
                           component("Keywords", "Listed", {{"Keywords", QStringList{"own"}}}),
                           component("String", "NotKeywords", {{"Start", "\""}, {"End", "\""}})}),
        false);
    const auto& components = made->components();
    EXPECT_EQ(components[0]->keywords(), (QStringList{"int", "char"}));
    EXPECT_EQ(components[1]->keywords(), QStringList{"mine"});
    EXPECT_EQ(components[2]->keywords(), QStringList{"own"});
    EXPECT_TRUE(components[3]->keywords().isEmpty());
}

TEST_F(SyntaxDefinitionTest, ComponentsThatWouldScanWithoutMovingColourNothingAndAreLoggedOnce)
{
    mivtest::CapturedLog log;
    // Each entry but the eighth lacks something: a name, a delimiter, a non-empty keyword,
    // patterns, a known type or values of the right kind. The first is complete except for its
    // name, so that alone makes it unusable.
    const QVariantMap file = definition(
        {"bad"},
        {component("String", QString(), {{"Start", "\""}, {"End", "\""}}),
         component("String", "NoEnd", {{"Start", "\""}}),
         component("BlockComment", "EmptyEnd", {{"Start", "/*"}, {"End", ""}}),
         component("Tag", "EmptyStart", {{"Start", ""}, {"End", ">"}}),
         component("Keywords", "NoKeywords", {{"Keywords", QStringList{""}}}), component("Regex", "NoPatterns"),
         component("Comment", "UnknownType", {{"Start", "#"}}), component("OneLineComment", "Fine", {{"Start", "#"}}),
         component("String", "WrongTypes", {{"Start", QVariantList{1}}, {"End", "\""}, {"Keywords", "x"}}),
         QVariantMap{{"Type", QVariantList{}}}});
    const auto made = MivSyntaxDefinition::create(QStringLiteral("/defs/bad.plist"), file, false);
    const auto& components = made->components();
    // Unusable components keep their place in the list, so indexes still match the file. Stopping
    // here on a wrong size keeps the lookups below within it.
    ASSERT_EQ(components.size(), 10u);
    for (size_t i = 0; i < components.size(); ++i) {
        const bool usable = i == 7;
        EXPECT_EQ(components[i]->processor() != nullptr, usable) << i;
        EXPECT_EQ(components[i]->problem().isEmpty(), usable) << i;
    }
    // Nine components have a problem, yet the file is named in the log once.
    EXPECT_EQ(log.count(QStringLiteral("/defs/bad.plist")), 1);
}

TEST_F(SyntaxDefinitionTest, RegisteredDefaultsAnswerReadsButAreNeverWritten)
{
    MivPreferences& defaults = MivPreferences::sharedInstance();
    // Both keys get the same shipped value, so a different answer for the second can only be the
    // user's own. They are keys of this test's alone, because TearDown does not take registrations
    // back.
    defaults.registerDefaults({{QStringLiteral("test.registered"), QStringLiteral("shipped")},
                               {QStringLiteral("test.overridden"), QStringLiteral("shipped")}});
    setDefault(QStringLiteral("test.overridden"), QStringLiteral("mine"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("test.registered")).toString(), QStringLiteral("shipped"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("test.overridden")).toString(), QStringLiteral("mine"));

    QFile file(MivPreferences::pathForDefaultsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the file itself, since objectForKey() answers for both kinds of value and could not
    // tell which one was stored. The user's value has to be on disk as soon as it is set.
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("test.overridden"));
    EXPECT_FALSE(written.contains("test.registered"));
    // Removing the user's value lets the registered one answer again.
    defaults.removeObjectForKey(QStringLiteral("test.overridden"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("test.overridden")).toString(), QStringLiteral("shipped"));
}

TEST_F(SyntaxDefinitionTest, TheShippedDefinitionsLoadWhole)
{
    // Loads the definitions from the source tree, not from an installed copy, so a mistake in a
    // shipped file shows up here.
    const MivSyntaxDefinitionSet set({mivtest::testSourcePath(QStringLiteral("../resources/Syntax Definitions"))},
                                     false);
    const struct
    {
        const char* suffix;
        const char* name;
    } cases[] = {{"c", "C"},     {"cpp", "C++"},   {"py", "Python"}, {"sh", "Shell"},
                 {"xml", "XML"}, {"html", "HTML"}, {"json", "JSON"}, {"md", "Markdown"}};
    for (const auto& c : cases) {
        const auto found = set.definitionForSuffix(QString::fromUtf8(c.suffix));
        // Stops before the null result would be used, and names the suffix that found nothing.
        ASSERT_NE(found, nullptr) << c.suffix;
        EXPECT_EQ(found->name(), QString::fromUtf8(c.name));
        for (const auto& part : found->components())
            EXPECT_TRUE(part->problem().isEmpty()) << c.name << ": " << part->problem().toStdString();
    }
}

} // namespace
