/*
 * Parses the colorrule arguments, turns the permission text into a permissions object and tests
 * one compiled rule against an item at a made-up path. The definition and attribute texts go into
 * a MivColorDef, whose calculatePattern() has to run before its expressions are read and handed to
 * the item's own check. Bad arguments exit with 2, while a rule that does not match is still a
 * normal result with status 0.
 */
#include "ColorRuleCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/PermsData.h"
#include "app/colors/MivColorDef.h"

#include <QPalette>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kUsage = "usage: mivo-probe colorrule --def TEXT [--attrs TEXT] NAME [PERMTEXT]\n";

// The permissions that give the text in the rows' permission form, none for
// "---"; an error for any other text.
std::optional<PermsDataPtr> permissionsOf(const QString& text, bool* valid)
{
    *valid = true;
    if (text == QLatin1String("---"))
        return PermsDataPtr();
    const char* const triplet = "rwx";
    // The length is tested first, so text[0] is not reached for an empty PERMTEXT.
    if (text.size() != 10 || !QStringLiteral("-dl").contains(text[0])) {
        *valid = false;
        return std::nullopt;
    }
    qint64 mode = 0;
    // Character i + 1 stands for mode bit 8 - i, so "-rwxr-xr-x" sets bits 8, 7, 6, 5, 3, 2 and 0,
    // octal 755. A position takes its own letter or a dash; anything else, such as "s" or "t",
    // makes the whole text invalid.
    for (int i = 0; i < 9; ++i) {
        const QChar c = text[1 + i];
        if (c == QLatin1Char(triplet[i % 3]))
            mode |= qint64(1) << (8 - i);
        else if (c != QLatin1Char('-')) {
            *valid = false;
            return std::nullopt;
        }
    }
    const bool link = text[0] == QLatin1Char('l');
    return std::make_shared<PermsData>(mode, text[0] == QLatin1Char('d'), link ? QStringLiteral("target") : QString());
}

} // namespace

int colorRuleCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "colorrule") != 0)
        return -1;
    std::optional<QString> definition;
    QString attributes;
    QStringList operands;
    for (int i = 2; i < argc; ++i) {
        // An option given last has no value and falls through to the operands, so it is counted as
        // a NAME or PERMTEXT.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--def") == 0 && hasValue)
            definition = QString::fromUtf8(argv[++i]);
        else if (std::strcmp(argv[i], "--attrs") == 0 && hasValue)
            attributes = QString::fromUtf8(argv[++i]);
        else
            operands << QString::fromUtf8(argv[i]);
    }
    // The optional keeps a missing --def apart from an empty one: --def "" is accepted here.
    if (!definition || operands.isEmpty() || operands.size() > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool valid = false;
    const auto permissions = permissionsOf(operands.value(1, QStringLiteral("---")), &valid);
    if (!valid) {
        std::fputs("mivo-probe colorrule: PERMTEXT is ten characters such as -rwxr-xr-x, or ---\n", stderr);
        return 2;
    }
    MivColorDef rule;
    rule.definition = *definition;
    rule.attributes = attributes;
    rule.calculatePattern();
    // The rows' own test, through the compiled rule they are handed; the
    // colour only has to be one.
    const auto compiled = std::make_shared<const MivColorDefinition>(rule.regexes, rule.attrsRegex, QColor(Qt::black));
    const auto item = MivLocalFileData::createWithPath<MivLocalFileData>(QStringLiteral("/nowhere/probe"));
    const bool matches = item->checkColorDefinition(compiled, operands[0], *permissions);
    fsop::print(matches ? QStringLiteral("match") : QStringLiteral("no match"));
    return 0;
}
