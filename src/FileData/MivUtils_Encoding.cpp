/*
 * Keeps a file's text encoding in an extended attribute. Reading turns the URL into a path,
 * fetches the attribute's text and splits it at ";" into a charset name and a number; a number
 * that parses decides, otherwise the name does. Writing stores the IANA name alone, so a value
 * written here is read back by its name.
 */
#include "FileData/MivUtils.h"

#include "platform/ExtendedAttributes.h"
#include "platform/Path.h"
#include "platform/Log.h"
#include "platform/TextEncoding.h"


namespace {
constexpr quint64 kNoEncoding = 0;
}

quint64 MivUtils::textEncodingAttributeOfURL(const QUrl& url)
{
    const QString value = extValueForAttr(QLatin1String(kTextEncodingAttributeName), url);
    if (value.isNull())
        return kNoEncoding;
    return textEncodingFromAttributeValue(value);
}

quint64 MivUtils::textEncodingFromAttributeValue(const QString& value)
{
    const QStringList parts = value.trimmed().split(QLatin1Char(';'));
    // In "utf-8;134217984" the second part parses, so the name is not looked at. A one-character
    // number part is passed over and leaves the choice to the name.
    if (parts.size() >= 2 && parts[1].trimmed().size() >= 2) {
        bool isNumber = false;
        const quint32 cfEncoding = parts[1].trimmed().toUInt(&isNumber, 10);
        // A number part that is no number (or too large for one) would read
        // as 0, Mac OS Roman: the name, when there is one, is the better
        // guide then.
        if (isNumber) {
            const quint64 encoding = plat::TextEncoding::encodingFromCFEncoding(cfEncoding);
            return encoding == plat::TextEncoding::kUndetermined ? kNoEncoding : encoding;
        }
    }
    // split gives at least one part even for an empty value, so parts[0] exists.
    const QString name = parts[0].trimmed();
    if (name.size() < 2)
        return kNoEncoding;
    const quint64 encoding = plat::TextEncoding::encodingFromIanaName(name);
    if (encoding == plat::TextEncoding::kUndetermined) {
        MIV_LOG_WARN(QStringLiteral("couldn't convert IANA charset"));
        return kNoEncoding;
    }
    return encoding;
}

bool MivUtils::setTextEncodingAttribute(quint64 encoding, const QUrl& url)
{
    const QString name = plat::TextEncoding::ianaNameOfEncoding(encoding);
    if (name.isEmpty())
        return false;
    return setExtValue(name, QLatin1String(kTextEncodingAttributeName), url) == 0;
}

QString MivUtils::extValueForAttr(const QString& attr, const QUrl& fileURL)
{
    const QString path = plat::Path::fromFileUrl(fileURL);
    if (path.isEmpty())
        return {};
    const QByteArray value = plat::ExtendedAttributes::value(path, attr.toUtf8().constData(),
                                                             plat::ExtendedAttributes::Links::Follow);
    // Null stays null: textEncodingAttributeOfURL takes that, and not an empty text, as having no
    // attribute.
    return value.isNull() ? QString() : QString::fromUtf8(value);
}

int MivUtils::setExtValue(const QString& value, const QString& attr, const QUrl& fileURL)
{
    // Links are followed here as in extValueForAttr, so a write and a later read through the same
    // link reach the same file.
    const QString path = plat::Path::fromFileUrl(fileURL);
    if (path.isEmpty())
        return -1;
    return plat::ExtendedAttributes::set(path, attr.toUtf8().constData(), value.toUtf8(),
                                         plat::ExtendedAttributes::Links::Follow)
                   == 0
               ? 0
               : -1;
}
