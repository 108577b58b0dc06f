#pragma once

#include <QString>
#include <QVariant>

// Port fields: a port number shown as its decimal text and read back.
class MivPortValueTransformer
{
public:
    MivPortValueTransformer() = delete;

    static bool allowsReverseTransformation() { return true; }
    // The decimal text of the value's integer value; "0" for no value.
    static QString transformedValue(const QVariant& value);
    // The number the text holds; no value for no text, and (logged) for a
    // text that holds none.
    static QVariant reverseTransformedValue(const QString& text);
};
