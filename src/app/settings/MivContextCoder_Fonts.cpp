/*
 * Ties a font's size and family to two archive keys that are written apart but read as a pair. The
 * size key's reader looks up both names and sets both fields or neither, while the family key
 * brings no reader of its own. Both builders must therefore be given the same family name.
 */
#include "app/settings/MivContextCoder.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// Read by the archive's rule: size and family are taken only when a font of
// that family exists; otherwise both keep their defaults.
MivContextCoder::Key MivContextCoder::fontSizeKey(const char* name, const char* familyName, QVariant Fields::*size,
                                                  QString Fields::*family)
{
    const QString familyKey = QString::fromLatin1(familyName);
    return {QString::fromLatin1(name),
            [size](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, values.fields.*size);
            },
            [familyKey, size, family](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                // No field is touched until the family has passed, so a size of 14 beside an
                // unknown family changes nothing.
                QVariant newSize;
                if (coder.containsValueForKey(key)) {
                    newSize = coder.decodeObject(key);
                    if (!plat::ObjectArchiveReader::isNumber(newSize))
                        newSize = QVariant();
                }
                const QVariant newFamily = coder.containsValueForKey(familyKey) ? coder.decodeObject(familyKey) : QVariant();
                if (newFamily.metaType().id() != QMetaType::QString || !MivContext::fontExists(newFamily.toString()))
                    return;
                // A known family without a usable size still counts: the size already in the field
                // stays, or 12.0 is used when there is none.
                if (!newSize.isValid())
                    newSize = (values.fields.*size).isValid() ? values.fields.*size : QVariant(12.0);
                values.fields.*family = newFamily.toString();
                values.fields.*size = newSize;
            }};
}

// Read with its size (fontSizeKey).
MivContextCoder::Key MivContextCoder::fontFamilyKey(const char* name, QString Fields::*family)
{
    return {QString::fromLatin1(name),
            [family](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, values.fields.*family);
            },
            {}};
}
