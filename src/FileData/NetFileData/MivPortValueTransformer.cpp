/*
 * Converts between a port value and its field text by way of a 64-bit integer, without checking
 * the port range.
 */
#include "FileData/NetFileData/MivPortValueTransformer.h"

#include "platform/Log.h"

QString MivPortValueTransformer::transformedValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("0");
    return QString::number(value.toLongLong());
}

QVariant MivPortValueTransformer::reverseTransformedValue(const QString& text)
{
    if (text.isEmpty())
        return QVariant();
    // Blanks around the digits are dropped, so " 8080 " gives 8080, while a text of blanks only
    // counts as an error.
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok) {
        MIV_LOG_ERROR(QStringLiteral("Port number formatting error: %1").arg(QStringLiteral("not a decimal number: \"%1\"").arg(text)));
        return QVariant();
    }
    return QVariant(number);
}
