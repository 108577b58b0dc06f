#include "FileData/NetFileData/FtpMlsdFacts.h"

#include "FileData/NetFileData/FtpMlsdReader.h"
#include "platform/DateFormat.h"
#include "platform/NoDestructor.h"

#include <optional>

namespace {

// The date reader for what the plain reading below leaves: strict, so a
// value with fractions of a second does not parse.
const plat::DateFormat& mlsdDateFormat()
{
    // Never destroyed: listings on workers may run while the process exits.
    static const plat::NoDestructor<plat::DateFormat> format(QStringLiteral("yyyyMMddHHmmss"), QStringLiteral("UTC"),
                                                             QStringLiteral("en_US_POSIX"));
    return *format;
}

char16_t codeUnit(QChar c) { return c.unicode(); }
char16_t codeUnit(char c) { return char16_t(uchar(c)); }

// Fourteen ASCII digits that name a moment of the years 1 to 9999, as
// nearly every server writes its times, read without the date library:
// that takes a lock shared by every thread building children, copies the
// text and sets up its number reading on every call. Anything else is left
// to the date library, whose reading stays the rule.
template <typename Text>
std::optional<QDateTime> plainMlsdTime(const Text& value)
{
    constexpr qsizetype kLength = 14;
    if (value.size() != kLength)
        return std::nullopt;
    int digits[kLength];
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = codeUnit(value[i]);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits[i] = c - u'0';
    }
    const auto field = [&](int at, int width) {
        int number = 0;
        for (int i = at; i < at + width; ++i)
            number = number * 10 + digits[i];
        return number;
    };
    const QDate date(field(0, 4), field(4, 2), field(6, 2));
    const int hour = field(8, 2);
    const int minute = field(10, 2);
    const int second = field(12, 2);
    if (date.year() < 1 || !date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

} // namespace

FtpFactsTable parseMlsdFacts(QByteArrayView bytes)
{
    FtpMlsdReader reader;
    reader.add(bytes);
    return reader.finish();
}

QDateTime mlsdFactTime(const QString& value)
{
    if (value.isEmpty())
        return {};
    if (const std::optional<QDateTime> plain = plainMlsdTime(value))
        return *plain;
    return mlsdDateFormat().parse(value);
}

QDateTime mlsdFactTime(QByteArrayView value)
{
    if (value.isEmpty())
        return {};
    if (const std::optional<QDateTime> plain = plainMlsdTime(value))
        return *plain;
    return mlsdFactTime(QString::fromLatin1(value).toLower());
}
