/*
 * Builds the keys for fields that hold one plain value: switches, whole numbers, texts and
 * optional numbers. A builder captures a pointer to a member of Fields, and the writer and reader
 * apply it to the Values they are given, so a key holds no settings itself. The builders differ
 * mainly in what reading does with a missing key or a value of the wrong type: keep the field or
 * clear it. Choosing a builder thus settles how an incomplete archive loads.
 */
#include "app/settings/MivContextCoder.h"

#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

// Number objects are written as unsigned numbers whatever their field's
// type, as archives of earlier versions have them.

template <class T>
MivContextCoder::Key MivContextCoder::scalarKey(const char* name, T Fields::*field,
                                                void (plat::ObjectArchiveWriter::*encode)(const QString&, T),
                                                T (plat::ObjectArchiveReader::*decode)(const QString&) const,
                                                bool absentReadsDecoded)
{
    // T is deduced from the field, the encoder and the decoder together, so a mismatch such as a
    // qint32 field with encodeInt64 does not compile.
    return {QString::fromLatin1(name),
            [field, encode](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                (coder.*encode)(key, values.fields.*field);
            },
            [field, decode, absentReadsDecoded](const plat::ObjectArchiveReader& coder, const QString& key,
                                                Values& values) {
                // With absentReadsDecoded the field takes whatever the decoder answers for a
                // missing key; without it the earlier value stays.
                if (absentReadsDecoded || coder.containsValueForKey(key))
                    values.fields.*field = (coder.*decode)(key);
            }};
}

MivContextCoder::Key MivContextCoder::boolKey(const char* name, bool Fields::*field)
{
    return scalarKey(name, field, &plat::ObjectArchiveWriter::encodeBool, &plat::ObjectArchiveReader::decodeBool,
                     false);
}

MivContextCoder::Key MivContextCoder::boolOrFalseKey(const char* name, bool Fields::*field)
{
    // The final true lets a missing key overwrite the field, where boolKey would leave it alone.
    return scalarKey(name, field, &plat::ObjectArchiveWriter::encodeBool, &plat::ObjectArchiveReader::decodeBool, true);
}

MivContextCoder::Key MivContextCoder::int32Key(const char* name, qint32 Fields::*field)
{
    return scalarKey(name, field, &plat::ObjectArchiveWriter::encodeInt32, &plat::ObjectArchiveReader::decodeInt32,
                     false);
}

MivContextCoder::Key MivContextCoder::int64Key(const char* name, qint64 Fields::*field)
{
    return scalarKey(name, field, &plat::ObjectArchiveWriter::encodeInt64, &plat::ObjectArchiveReader::decodeInt64,
                     false);
}

MivContextCoder::Key MivContextCoder::textKey(const char* name, QString Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, values.fields.*field);
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                // A present key has three outcomes: an invalid value empties the text, a string
                // replaces it, and another type leaves it as it was.
                const QVariant value = coder.decodeObject(key);
                if (!value.isValid())
                    values.fields.*field = QString();
                else if (value.metaType().id() == QMetaType::QString)
                    values.fields.*field = value.toString();
            }};
}

MivContextCoder::Key MivContextCoder::textOrAbsentKey(const char* name, QString Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, values.fields.*field);
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                // There is no presence test, in contrast to textKey: anything but a string, say a
                // number, sets a null text, even over a default.
                const QVariant value = coder.decodeObject(key);
                values.fields.*field = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
            }};
}

MivContextCoder::Key MivContextCoder::signedNumberKey(const char* name, qint64 Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                // The cast wraps modulo 2^64: 5 is written as 5, but -1 as 18446744073709551615.
                coder.encodeObject(key, QVariant(quint64(values.fields.*field)));
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                // The test is for a result, not for its value, so a stored 0 is taken. Without a
                // result the field keeps what it had.
                if (const auto number = plat::ObjectArchiveReader::integerValue(coder.decodeObject(key)))
                    values.fields.*field = *number;
            }};
}

MivContextCoder::Key MivContextCoder::unsignedNumberKey(const char* name, quint64 Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, QVariant(values.fields.*field));
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                // As in signedNumberKey, a value that gives no number leaves the field alone,
                // which makes a separate presence test needless.
                if (const auto number = plat::ObjectArchiveReader::unsignedValue(coder.decodeObject(key)))
                    values.fields.*field = *number;
            }};
}

MivContextCoder::Key MivContextCoder::numberOrAbsentKey(const char* name, QVariant Fields::*field)
{
    return {QString::fromLatin1(name),
            [field](const Values& values, const QString& key, plat::ObjectArchiveWriter& coder) {
                coder.encodeObject(key, values.fields.*field);
            },
            [field](const plat::ObjectArchiveReader& coder, const QString& key, Values& values) {
                if (!coder.containsValueForKey(key))
                    return;
                const QVariant value = coder.decodeObject(key);
                // A present value that is no number clears the field, while a missing key keeps
                // it. A number is stored as the variant it came in, its type included.
                values.fields.*field = plat::ObjectArchiveReader::isNumber(value) ? value : QVariant();
            }};
}
