/*
 * Builds syntax definitions as variant maps and writes variant trees as XML property-list text.
 * definition() makes the root map with its two keys, and plistDocument() puts the XML header
 * around what plistValue() makes of a root by calling itself for nested maps and lists.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cmath>

namespace syntaxtest {

// A value as XML property-list text, for definition files made by tests.
inline QByteArray plistValue(const QVariant& value)
{
    // The choice goes by the exact stored type. A QStringList is not a QVariantList, so it needs
    // its own case; types without one are written as strings.
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QByteArray out = "<dict>";
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so equal maps give equal text.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += "<key>" + it.key().toHtmlEscaped().toUtf8() + "</key>" + plistValue(it.value());
        return out + "</dict>";
    }
    case QMetaType::QVariantList: {
        QByteArray out = "<array>";
        for (const QVariant& item : value.toList())
            out += plistValue(item);
        return out + "</array>";
    }
    case QMetaType::QStringList: {
        QByteArray out = "<array>";
        for (const QString& item : value.toStringList())
            out += "<string>" + item.toHtmlEscaped().toUtf8() + "</string>";
        return out + "</array>";
    }
    case QMetaType::Bool:
        return value.toBool() ? "<true/>" : "<false/>";
    case QMetaType::Int:
    case QMetaType::LongLong:
        return "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return "<real>nan</real>";
        // Seventeen significant digits are enough for a double to read back as the same value.
        return "<real>" + QByteArray::number(number, 'g', 17) + "</real>";
    }
    default:
        return "<string>" + value.toString().toHtmlEscaped().toUtf8() + "</string>";
    }
}

inline QByteArray plistDocument(const QVariant& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + plistValue(root) + "</plist>\n";
}

inline QVariantMap definition(const QStringList& suffixes, const QVariantList& components)
{
    return {{QStringLiteral("FileNameSuffixes"), suffixes}, {QStringLiteral("Components"), components}};
}

} // namespace syntaxtest
