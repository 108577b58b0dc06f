/*
 * Looks up keys in one held object and turns what it finds into the type asked for. The decoders
 * find the entry, test its stored type where that matters, then convert it or fall back to a
 * neutral value. Booleans and integers pass through integerValue, while decodeDouble reads the
 * number directly and so keeps its fraction.
 */
#include "platform/ObjectArchiveReader.h"

#include <cmath>
#include <limits>

namespace plat {

ObjectArchiveReader::ObjectArchiveReader(ArchivedObject object)
    : m_object(std::move(object))
{
}

bool ObjectArchiveReader::containsValueForKey(const QString& key) const { return m_object.find(key) != nullptr; }

bool ObjectArchiveReader::isNumber(const QVariant& value)
{
    // Goes by the stored type, not by convertibility: a string "12" is no number, so decodeInt32
    // answers 0 for it.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> ObjectArchiveReader::integerValue(const QVariant& value)
{
    if (!isNumber(value))
        return std::nullopt;
    if (value.metaType().id() == QMetaType::Double) {
        const double d = value.toDouble();
        // Out-of-range and NaN reals have no integer value; refuse them
        // rather than invoke undefined conversion.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
            return std::nullopt;
        // The cast fits because 9.2e18 lies just under 2^63 (about 9.223e18); 2.7 gives 2 and -2.7
        // gives -2.
        return qint64(d);
    }
    if (value.metaType().id() == QMetaType::ULongLong)
        return qint64(value.toULongLong());
    return value.toLongLong();
}

std::optional<quint64> ObjectArchiveReader::unsignedValue(const QVariant& value)
{
    // Taken before the signed path, so a value above 2^63 - 1 comes back as stored.
    if (value.metaType().id() == QMetaType::ULongLong)
        return value.toULongLong();
    const auto v = integerValue(value);
    if (!v)
        return std::nullopt;
    return quint64(*v);
}

bool ObjectArchiveReader::decodeBool(const QString& key) const
{
    const QVariant* v = m_object.find(key);
    if (!v)
        return false;
    const auto i = integerValue(*v);
    // A real is cut before the test: 0.5 reads as false, -1.5 as true.
    return i && *i != 0;
}

qint32 ObjectArchiveReader::decodeInt32(const QString& key) const
{
    const QVariant* v = m_object.find(key);
    if (!v)
        return 0;
    return qint32(integerValue(*v).value_or(0));
}

qint64 ObjectArchiveReader::decodeInt64(const QString& key) const
{
    const QVariant* v = m_object.find(key);
    if (!v)
        return 0;
    return integerValue(*v).value_or(0);
}

double ObjectArchiveReader::decodeDouble(const QString& key) const
{
    const QVariant* v = m_object.find(key);
    if (!v || !isNumber(*v))
        return 0;
    return v->toDouble();
}

QVariant ObjectArchiveReader::decodeObject(const QString& key) const
{
    const QVariant* v = m_object.find(key);
    // A missing key and the absent object look alike here; containsValueForKey tells them apart.
    return v ? *v : QVariant();
}

std::optional<ArchivedObject> ObjectArchiveReader::decodeObjectOfClass(const QString& key,
                                                                       const QString& className) const
{
    const QVariant* v = m_object.find(key);
    // The exact type match is needed because canConvert also accepts types that merely have a
    // conversion.
    if (!v || !v->canConvert<ArchivedObject>() || v->metaType() != QMetaType::fromType<ArchivedObject>())
        return std::nullopt;
    ArchivedObject object = v->value<ArchivedObject>();
    if (object.className != className)
        return std::nullopt;
    return object;
}

} // namespace plat
