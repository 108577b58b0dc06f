/*
 * Converts a shortcut entry to and from its archived object. Both directions spell the same five
 * keys by hand, so a key changed on one side only would silently load as its default.
 */
#include "app/settings/MivShortcutEntry.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// Stored: "defautKeyCode" and "defautMod" are the keys settings files of
// earlier versions hold, so they keep that spelling.
plat::ArchivedObject MivShortcutEntry::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    coder.encodeObject(QStringLiteral("label"), label);
    coder.encodeObject(QStringLiteral("keyCode"), QVariant(keyCode));
    coder.encodeObject(QStringLiteral("keyModifiers"), QVariant(keyModifiers));
    coder.encodeObject(QStringLiteral("defautKeyCode"), QVariant(defaultKeyCode));
    coder.encodeObject(QStringLiteral("defautMod"), QVariant(defaultMod));
    return coder.object();
}

std::optional<MivShortcutEntry> MivShortcutEntry::initWithCoder(const plat::ArchivedObject& object)
{
    // An object of another class is the one input that is refused; missing fields still give an
    // entry.
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    // A missing or unusable number becomes 0, which is the A key and not the cleared state
    // kNoKeyCode.
    const auto number = [&coder](const char* key) {
        return plat::ObjectArchiveReader::unsignedValue(coder.decodeObject(QString::fromLatin1(key))).value_or(0);
    };
    MivShortcutEntry entry;
    const QVariant label = coder.decodeObject(QStringLiteral("label"));
    // Checked first because toString would also turn a number into a label.
    if (label.metaType().id() == QMetaType::QString)
        entry.label = label.toString();
    entry.keyCode = number("keyCode");
    entry.keyModifiers = number("keyModifiers");
    entry.defaultKeyCode = number("defautKeyCode");
    entry.defaultMod = number("defautMod");
    return entry;
}
