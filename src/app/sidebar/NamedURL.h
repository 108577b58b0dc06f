#pragma once

#include "platform/ArchivedObject.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

// One entry of a custom sidebar group: a place and the name the user gave
// it. Entries are the same place when their URLs are, whatever their names.
class NamedURL
{
public:
    static constexpr const char* kClassName = "NamedURL";

    NamedURL() = default;
    NamedURL(QString name, QUrl url) : m_name(std::move(name)), m_url(std::move(url)) {}

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QUrl url() const { return m_url; }

    bool operator==(const NamedURL& other) const { return m_url == other.m_url; }

    plat::ArchivedObject encodeWithCoder() const;
    // None for an object without a URL.
    static std::optional<NamedURL> initWithCoder(const plat::ArchivedObject& object);

private:
    QString m_name;
    QUrl m_url;
};

size_t qHash(const NamedURL& entry, size_t seed = 0);

Q_DECLARE_METATYPE(NamedURL)
