#include "app/sidebar/ListEntryData.h"

plat::ArchivedObject ListEntryData::encodeWithCoder() const
{
    plat::ArchivedObject object;
    object.className = QString::fromLatin1(kClassName);
    object.entries = {{QStringLiteral("TYPE"), m_type},
                      {QStringLiteral("LABEL"), m_label},
                      {QStringLiteral("TEMPLATE"), m_templateIcon}};
    return object;
}

std::optional<ListEntryData> ListEntryData::initWithCoder(const plat::ArchivedObject& object)
{
    const QVariant* type = object.find(QStringLiteral("TYPE"));
    if (!type || type->metaType().id() != QMetaType::QString || type->toString().isEmpty())
        return std::nullopt;
    const QVariant* label = object.find(QStringLiteral("LABEL"));
    const QVariant* flag = object.find(QStringLiteral("TEMPLATE"));
    return ListEntryData(type->toString(),
                         label && label->metaType().id() == QMetaType::QString ? label->toString() : QString(),
                         flag && flag->metaType().id() == QMetaType::Bool && flag->toBool());
}
