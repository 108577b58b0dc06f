/*
 * Converts a named place to and from its archived form, and hashes it.
 */
#include "app/sidebar/NamedURL.h"

#include <QHashFunctions>

plat::ArchivedObject NamedURL::encodeWithCoder() const
{
    plat::ArchivedObject object;
    object.className = QString::fromLatin1(kClassName);
    // A null name is stored as an empty variant, which reads back as null, distinct from an empty
    // string.
    object.entries = {{QStringLiteral("name"), m_name.isNull() ? QVariant() : QVariant(m_name)},
                      {QStringLiteral("url"), m_url}};
    return object;
}

std::optional<NamedURL> NamedURL::initWithCoder(const plat::ArchivedObject& object)
{
    const QVariant* url = object.find(QStringLiteral("url"));
    // The URL must be stored as a QUrl and be valid; a missing name is tolerated.
    if (!url || url->metaType() != QMetaType::fromType<QUrl>() || !url->toUrl().isValid())
        return std::nullopt;
    const QVariant* name = object.find(QStringLiteral("name"));
    return NamedURL(name && name->metaType().id() == QMetaType::QString ? name->toString() : QString(), url->toUrl());
}

size_t qHash(const NamedURL& entry, size_t seed)
{
    // Leaves out the name, as operator== does: equal entries must hash alike.
    return qHash(entry.url(), seed);
}
