/*
 * Compiles a colouring rule's wildcards into shared patterns and converts the rule to and from an
 * archived object. calculatePattern has to run after definition or attributes change and before
 * colorDefinition, which hands over the patterns as they stand. initWithCoder fills in the stored
 * values alone, so a decoded rule needs that call too.
 */
#include "app/colors/MivColorDef.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

#include <QPalette>

namespace {

std::shared_ptr<const plat::Wildcard> compileWildcard(const QString& wildcard)
{
    return std::make_shared<const plat::Wildcard>(wildcard, plat::Wildcard::CaseInsensitive);
}

} // namespace

void MivColorDef::calculatePattern()
{
    // Cleared first, so a repeated call replaces the patterns instead of adding to them:
    // "*.c,,*.h" gives two however often it runs.
    regexes.clear();
    if (!definition.isEmpty()) {
        // An empty piece could only match an empty name, which no file has.
        for (const QString& wildcard : definition.split(u',', Qt::SkipEmptyParts))
            regexes.append(compileWildcard(wildcard));
    }
    attrsRegex = attributes.isEmpty() ? nullptr : compileWildcard(attributes);
}

MivColorDefinitionPtr MivColorDef::colorDefinition(const QPalette& palette) const
{
    return std::make_shared<const MivColorDefinition>(regexes, attrsRegex, color.resolved(palette));
}

plat::ArchivedObject MivColorDef::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeObject(QStringLiteral("definition"), definition);
    coder.encodeObject(QStringLiteral("color"), color.isNull() ? QVariant() : QVariant::fromValue(color));
    // Tests for null, not empty: an empty but non-null string is still written, while a null one
    // leaves the key out.
    if (!attributes.isNull())
        coder.encodeObject(QStringLiteral("attrs"), attributes);
    return coder.object();
}

std::optional<MivColorDef> MivColorDef::initWithCoder(const plat::ArchivedObject& object)
{
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    MivColorDef rule;
    // A value of another type is skipped and its field keeps the default; a wrong class name alone
    // rejects the object.
    const QVariant definition = coder.decodeObject(QStringLiteral("definition"));
    if (definition.metaType().id() == QMetaType::QString)
        rule.definition = definition.toString();
    const QVariant color = coder.decodeObject(QStringLiteral("color"));
    if (color.metaType() == QMetaType::fromType<plat::Color>())
        rule.color = color.value<plat::Color>();
    const QVariant attributes = coder.decodeObject(QStringLiteral("attrs"));
    if (attributes.metaType().id() == QMetaType::QString)
        rule.attributes = attributes.toString();
    return rule;
}
