#pragma once

#include "platform/ArchivedObject.h"

#include <QMetaType>
#include <QString>

#include <optional>

// Describes a sidebar group: its type (its identity, and the key of what is
// saved for it), its label, and whether icons taken from its list are drawn
// as tinted templates. Custom groups are stored as a list of these.
class ListEntryData
{
public:
    static constexpr const char* kClassName = "ListEntryData";

    ListEntryData() = default;
    ListEntryData(QString type, QString label, bool templateIcon)
        : m_type(std::move(type)), m_label(std::move(label)), m_templateIcon(templateIcon)
    {
    }

    QString type() const { return m_type; }
    QString label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    bool templateIcon() const { return m_templateIcon; }

    plat::ArchivedObject encodeWithCoder() const;
    // None for an object without a type; a missing flag reads as false.
    static std::optional<ListEntryData> initWithCoder(const plat::ArchivedObject& object);

    bool operator==(const ListEntryData& other) const = default;

private:
    QString m_type;
    QString m_label;
    bool m_templateIcon = false;
};

Q_DECLARE_METATYPE(ListEntryData)
