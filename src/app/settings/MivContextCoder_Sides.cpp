/*
 * Stores one side as a nested archived object, through MivContextEntry's own encodeWithCoder and
 * initWithCoder.
 */
#include "app/settings/MivContextCoder.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// Read without a presence test: a missing side, or one of another class,
// leaves the side absent.
MivContextCoder::Key MivContextCoder::sideKey(const char* name, std::shared_ptr<MivContextEntry> Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                const std::shared_ptr<MivContextEntry>& entry = values.fields.*field;
                // An absent side is still passed on, as an invalid value.
                coder.encodeObject(key, entry ? QVariant::fromValue(entry->encodeWithCoder()) : QVariant());
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                const auto object = coder.decodeObjectOfClass(key, QString::fromLatin1(MivContextEntry::kClassName));
                // Reading replaces the pointer, so whoever holds the earlier entry goes on seeing
                // the old object.
                values.fields.*field = object ? MivContextEntry::initWithCoder(*object) : nullptr;
            }};
}
