#include "app/settings/MivContextCoder.h"

#include "app/settings/MivArchiveCoding.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// A scheme is a dictionary of the program's coded values (colours, rules);
// anything but a dictionary leaves the scheme absent.
MivContextCoder::Key MivContextCoder::colorSchemeKey(const char* name, std::optional<QVariantMap> Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                const std::optional<QVariantMap>& scheme = values.fields.*field;
                coder.encodeObject(key, scheme ? MivArchiveCoding::toArchive(*scheme) : QVariant());
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                const QVariant value = MivArchiveCoding::fromArchive(coder.decodeObject(key));
                if (value.metaType().id() == QMetaType::QVariantMap)
                    values.fields.*field = value.toMap();
                else
                    values.fields.*field = std::nullopt;
            }};
}

// A dark scheme missing beside a light one becomes a separate copy of it
// (values, so the copy is deep).
void MivContextCoder::completeColorSchemes(Fields& fields)
{
    if (fields.lightColors && !fields.darkColors)
        fields.darkColors = MivArchiveCoding::fromArchive(MivArchiveCoding::toArchive(*fields.lightColors)).toMap();
}
