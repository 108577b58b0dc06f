#include "app/settings/MivContextCoder.h"

#include "app/settings/MivArchiveCoding.h"
#include "app/settings/MivDefaultColorRules.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// Never absent: anything but a dictionary, a missing key included, reads as
// an empty store.
MivContextCoder::Key MivContextCoder::storeKey(const char* name)
{
    return {QString::fromLatin1(name),
            [](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, MivArchiveCoding::toArchive(values.dict));
            },
            [](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                const QVariant store = MivArchiveCoding::fromArchive(coder.decodeObject(key));
                values.dict = store.metaType().id() == QMetaType::QVariantMap ? store.toMap() : QVariantMap();
            }};
}

// Settings from before the marker get today's tab style and colouring rules
// once; the marker in the store keeps the user's later choices.
void MivContextCoder::migrateOnce(Values& values)
{
    if (values.dict.contains(migrationKey()))
        return;
    values.fields.tabStyle = QStringLiteral("FinderLike");
    if (values.fields.darkColors)
        values.fields.darkColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::darkRules());
    if (values.fields.lightColors)
        values.fields.lightColors->insert(QStringLiteral("colorArray"), MivDefaultColorRules::lightRules());
    values.dict.insert(migrationKey(), QStringLiteral("YES"));
}
