/*
 * Converts a user tool's definition, with its parameters and shortcut, to keyed archive objects
 * and back. Each decoder first compares the class name its encoder wrote, so class names and key
 * strings must match on both sides for stored tools to load. The tool nests its parameters and
 * shortcut as archived objects, which go through their own types' coders.
 */
#include "app/tools/MivToolDef.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

plat::ArchivedObject MivToolParamDef::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeObject(QStringLiteral("paramValue"), paramValue);
    return coder.object();
}

std::optional<MivToolParamDef> MivToolParamDef::initWithCoder(const plat::ArchivedObject& object)
{
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    const QVariant value = coder.decodeObject(QStringLiteral("paramValue"));
    MivToolParamDef param;
    // A value of another type leaves paramValue at its default, and the parameter still counts as
    // decoded.
    if (value.metaType().id() == QMetaType::QString)
        param.paramValue = value.toString();
    return param;
}

plat::ArchivedObject MivToolShortcut::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeInt64(QStringLiteral("KeyCode"), keyCode);
    coder.encodeObject(QStringLiteral("ModifierFlags"), QVariant(modifierFlags));
    return coder.object();
}

std::optional<MivToolShortcut> MivToolShortcut::initWithCoder(const plat::ArchivedObject& object)
{
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    MivToolShortcut shortcut;
    // Presence is tested first so that a missing code becomes -1 and is rejected below, while a
    // stored 0 is kept.
    shortcut.keyCode = coder.containsValueForKey(QStringLiteral("KeyCode")) ? coder.decodeInt64(QStringLiteral("KeyCode")) : -1;
    if (shortcut.keyCode < 0)
        return std::nullopt;
    // Modifiers that do not read as an unsigned number become 0; the shortcut survives without
    // them.
    shortcut.modifierFlags =
        plat::ObjectArchiveReader::unsignedValue(coder.decodeObject(QStringLiteral("ModifierFlags"))).value_or(0);
    return shortcut;
}

plat::ArchivedObject MivToolDef::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeObject(QStringLiteral("name"), name);
    coder.encodeObject(QStringLiteral("path"), path);
    coder.encodeObject(QStringLiteral("iconPath"), iconPath);
    // An unset list is written as a null value and an empty one as an empty list, so decoding can
    // tell them apart.
    if (params) {
        QVariantList list;
        for (const MivToolParamDef& param : *params)
            list.append(QVariant::fromValue(param.encodeWithCoder()));
        coder.encodeObject(QStringLiteral("params"), list);
    } else {
        coder.encodeObject(QStringLiteral("params"), QVariant());
    }
    coder.encodeObject(QStringLiteral("shortcut"), shortcut ? QVariant::fromValue(shortcut->encodeWithCoder()) : QVariant());
    coder.encodeInt32(QStringLiteral("runAsOption"), runAsOption);
    return coder.object();
}

std::optional<MivToolDef> MivToolDef::initWithCoder(const plat::ArchivedObject& object)
{
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    // The type is checked because QVariant would convert other types: a stored number 5 gives an
    // empty string here, not "5".
    const auto string = [&coder](const char* key) {
        const QVariant value = coder.decodeObject(QString::fromLatin1(key));
        return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
    };
    MivToolDef tool;
    tool.name = string("name");
    tool.path = string("path");
    tool.iconPath = string("iconPath");
    const QVariant params = coder.decodeObject(QStringLiteral("params"));
    if (params.metaType().id() == QMetaType::QVariantList) {
        // Set before the loop, so an empty stored list comes back empty instead of unset.
        tool.params = QList<MivToolParamDef>();
        for (const QVariant& item : params.toList()) {
            // Unusable items are dropped and later ones move up: of three items with a bad second,
            // the third becomes parameter 1, counting from 0.
            if (item.metaType() != QMetaType::fromType<plat::ArchivedObject>())
                continue;
            if (auto param = MivToolParamDef::initWithCoder(item.value<plat::ArchivedObject>()))
                tool.params->append(*param);
        }
    } else {
        tool.params.reset();
    }
    // A shortcut its decoder rejects leaves the tool without one, but the tool still loads.
    if (auto shortcut = coder.decodeObjectOfClass(QStringLiteral("shortcut"), QString::fromLatin1(MivToolShortcut::kClassName)))
        tool.shortcut = MivToolShortcut::initWithCoder(*shortcut);
    tool.runAsOption = coder.decodeInt32(QStringLiteral("runAsOption"));
    return tool;
}
