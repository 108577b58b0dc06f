#include "FileData/Formatters/MivPermsFormatter.h"
#include "FileData/Local/MivOsxFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/PermsData.h"
#include "app/colors/MivColorDef.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivDefaultColorRules.h"

#include <QDir>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
        EXPECT_TRUE(QFile::setPermissions(path, permissions));
        return MivOsxFileData::createWithPath<MivOsxFileData>(path);
    }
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
    const auto item = MivOsxFileData::createWithPath<MivOsxFileData>(QStringLiteral("/nowhere/x"));
    struct Case
    {
        const char* definition;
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
    EXPECT_FALSE(item->checkColorDefinition(nullptr, QStringLiteral("a.txt"), plain));
}

TEST_F(MivColorRulesTest, PermissionRulesIgnoreTheFormatThePermissionColumnCached)
{
    const auto item = MivOsxFileData::createWithPath<MivOsxFileData>(QStringLiteral("/nowhere/x"));
    const PermsDataPtr exec = perms(0755);
    // The column showed octal digits first, which the record keeps.
    ASSERT_EQ(MivPermsFormatter::processPerms(exec.get(), 0), QStringLiteral("755"));
    EXPECT_TRUE(
        item->checkColorDefinition(compiled(QString(), QStringLiteral("-??x*")), QStringLiteral("build"), exec));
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
    useRules({noColour, logs, alsoLogs});

    const auto log = file(QStringLiteral("app.log"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(log->calculateColor(), first);
    EXPECT_EQ(log->defColor(), first);

    const auto other = file(QStringLiteral("data.bin"), QFile::ReadOwner | QFile::WriteOwner);
    other->setDefColor(old);
    EXPECT_FALSE(other->calculateColor().isValid());
    EXPECT_EQ(other->defColor(), old);
}

TEST_F(MivColorRulesTest, DefaultRulesColourFilesByNameAndExecutablesByPermissions)
{
    const auto settings = MivContext::context();
    const QVariantList defaults = settings->currentColors().value(QStringLiteral("colorArray")).toList();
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
    EXPECT_EQ(
        file(QStringLiteral("build"), rw | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup)->calculateColor(),
        executable);
    EXPECT_FALSE(file(QStringLiteral("notes"), rw)->calculateColor().isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("bin")));
    const auto bin = MivOsxFileData::createWithPath<MivOsxFileData>(m_dir.filePath(QStringLiteral("bin")));
    EXPECT_FALSE(bin->calculateColor().isValid()) << "a folder is no executable file";
}

} // namespace
