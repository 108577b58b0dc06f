/*
 * Collects one object's keys and values in memory. The encode methods settle the stored type, and
 * set then places the entry so that a key occurs only once.
 */
#include "platform/ObjectArchiveWriter.h"

namespace plat {

ObjectArchiveWriter::ObjectArchiveWriter(QString className) { m_object.className = std::move(className); }

void ObjectArchiveWriter::encodeBool(const QString& key, bool value) { set(key, QVariant(value)); }

// Widened so that both integer sizes are stored as one type.
void ObjectArchiveWriter::encodeInt32(const QString& key, qint32 value) { set(key, QVariant(qint64(value))); }

void ObjectArchiveWriter::encodeInt64(const QString& key, qint64 value) { set(key, QVariant(value)); }

void ObjectArchiveWriter::encodeDouble(const QString& key, double value) { set(key, QVariant(value)); }

void ObjectArchiveWriter::encodeObject(const QString& key, const QVariant& value)
{
    // Only a null string becomes the absent object; an empty but non-null one stays a string.
    if (value.metaType().id() == QMetaType::QString && value.toString().isNull()) {
        set(key, QVariant());
        return;
    }
    set(key, value);
}

void ObjectArchiveWriter::encodeObject(const QString& key, const ArchivedObject& value)
{
    set(key, QVariant::fromValue(value));
}

void ObjectArchiveWriter::set(const QString& key, QVariant value)
{
    // Writing a, b, then a again leaves the order a, b.
    for (auto& entry : m_object.entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_object.entries.append({key, std::move(value)});
}

} // namespace plat
