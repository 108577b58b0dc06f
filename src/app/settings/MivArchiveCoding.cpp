/*
 * Converts settings values between the program's own types and the plat::ArchivedObject form in
 * which they are archived. Both directions walk nested lists and maps and convert what they find
 * at the leaves, leaving other values as they are. They cover the same seven types, so a new type
 * needs a branch in each: without one in toArchive it stays unencoded, and without one in
 * fromArchive it stays an archived object.
 */
#include "app/settings/MivArchiveCoding.h"

#include "app/colors/MivColorDef.h"
#include "app/search/MivSearchExclusionItem.h"
#include "app/settings/MivFavsEntryData.h"
#include "app/settings/MivShortcutEntry.h"
#include "app/sidebar/ListEntryData.h"
#include "app/sidebar/NamedURL.h"
#include "app/tools/MivToolDef.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

template<typename T>
QVariant decoded(const plat::ArchivedObject& object)
{
    // An object its type cannot decode is kept in archived form instead of being dropped.
    // toArchive passes that form through unchanged, so saving again does not lose it. Readers must
    // therefore check the type they get.
    if (auto value = T::initWithCoder(object))
        return QVariant::fromValue(*value);
    return QVariant::fromValue(object);
}

} // namespace

QVariant MivArchiveCoding::toArchive(const QVariant& value)
{
    const QMetaType type = value.metaType();
    // Matches QVariantList alone; a QStringList has another type and passes through whole, which
    // is right as its strings need no encoding. Items keep their order and number, null ones
    // included.
    if (type.id() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& item : value.toList())
            list.append(toArchive(item));
        return list;
    }
    if (type.id() == QMetaType::QVariantMap) {
        // A copy, so the caller's map is not changed. Keys stay as they are; values are converted
        // at whatever depth they sit.
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = toArchive(it.value());
        return map;
    }
    // From here on the exact type decides, so the order of these branches does not matter.
    if (type == QMetaType::fromType<MivColorDef>())
        return QVariant::fromValue(value.value<MivColorDef>().encodeWithCoder());
    if (type == QMetaType::fromType<MivToolDef>())
        return QVariant::fromValue(value.value<MivToolDef>().encodeWithCoder());
    if (type == QMetaType::fromType<MivFavsEntryData>())
        return QVariant::fromValue(value.value<MivFavsEntryData>().encodeWithCoder());
    if (type == QMetaType::fromType<MivShortcutEntry>())
        return QVariant::fromValue(value.value<MivShortcutEntry>().encodeWithCoder());
    if (type == QMetaType::fromType<ListEntryData>())
        return QVariant::fromValue(value.value<ListEntryData>().encodeWithCoder());
    if (type == QMetaType::fromType<NamedURL>())
        return QVariant::fromValue(value.value<NamedURL>().encodeWithCoder());
    if (type == QMetaType::fromType<MivSearchExclusionItem>())
        return QVariant::fromValue(value.value<MivSearchExclusionItem>().encodeWithCoder());
    // Strings, numbers, dates and objects still in archived form end up here.
    return value;
}

QVariant MivArchiveCoding::fromArchive(const QVariant& value)
{
    const QMetaType type = value.metaType();
    if (type.id() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant& item : value.toList())
            list.append(fromArchive(item));
        return list;
    }
    if (type.id() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = fromArchive(it.value());
        return map;
    }
    // Plain values leave here, so running this on a value that is already decoded changes nothing.
    if (type != QMetaType::fromType<plat::ArchivedObject>())
        return value;
    const auto object = value.value<plat::ArchivedObject>();
    // The class name stored in the archive picks the type. It is compared exactly, so changing a
    // kClassName would leave objects saved under the old name undecoded.
    if (object.className == QLatin1String(MivColorDef::kClassName))
        return decoded<MivColorDef>(object);
    if (object.className == QLatin1String(MivToolDef::kClassName))
        return decoded<MivToolDef>(object);
    if (object.className == QLatin1String(MivFavsEntryData::kClassName))
        return decoded<MivFavsEntryData>(object);
    if (object.className == QLatin1String(MivShortcutEntry::kClassName))
        return decoded<MivShortcutEntry>(object);
    if (object.className == QLatin1String(ListEntryData::kClassName))
        return decoded<ListEntryData>(object);
    if (object.className == QLatin1String(NamedURL::kClassName))
        return decoded<NamedURL>(object);
    if (object.className == QLatin1String(MivSearchExclusionItem::kClassName))
        return decoded<MivSearchExclusionItem>(object);
    // An object of an unknown class stays archived, and toArchive later writes it back as it came.
    return value;
}
