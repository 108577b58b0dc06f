#include "FileData/MyCustomFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

qint64 floorDivide(qint64 value, qint64 divisor)
{
    return value >= 0 ? value / divisor : (value - divisor + 1) / divisor;
}

// Whether the locale writes "yyyy-MM-dd HH:mm:ss.SSS" in the Gregorian
// calendar with ASCII digits, so the text can be made from the date's
// fields without building an ICU date format: its symbols, number format
// and calendar were most of a short run's log cost. Only locales known to:
// a calendar or numbering keyword, another script, or a region whose first
// calendar is another one (Thailand's Buddhist, Iran's and Afghanistan's
// Persian, Saudi Arabia's Islamic) keep ICU's formatter, as does every
// language not listed.
bool writesGregorianAsciiDigits(const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> keywords(locale.createKeywords(status));
    if (U_FAILURE(status) || keywords)
        return false;
    const auto among = [](const char* value, std::initializer_list<const char*> values) {
        for (const char* candidate : values) {
            if (std::strcmp(value, candidate) == 0)
                return true;
        }
        return false;
    };
    if (!among(locale.getScript(), {"", "Latn", "Cyrl", "Hans", "Hant", "Grek", "Hebr", "Jpan", "Kore"}))
        return false;
    if (among(locale.getCountry(), {"TH", "IR", "AF", "SA"}))
        return false;
    return among(locale.getLanguage(),
                 {"en", "de", "fr", "es", "it", "pt", "nl", "sv", "da", "nb", "nn", "no", "fi", "is", "pl",
                  "cs", "sk", "sl", "hr", "bs", "sr", "ru", "uk", "be", "bg", "el", "hu", "ro", "tr", "et",
                  "lv", "lt", "ga", "cy", "ca", "eu", "gl", "id", "ms", "vi", "ja", "zh", "ko", "he"});
}

} // namespace

class MyCustomFormatter::DateFormatter
{
public:
    DateFormatter()
    {
        // The user's current time zone and locale, 24-hour clock, milliseconds.
        if (writesGregorianAsciiDigits(icu::Locale::getDefault()))
            m_zone.reset(icu::TimeZone::createDefault());
    }

    QString format(const QDateTime& date) const
    {
        if (!date.isValid())
            return QString();
        // Lines come in bursts within one second: its text is made once and
        // each line adds its milliseconds, where the locale writes them as
        // ASCII digits (the text of the second's first millisecond ends in
        // "000"); other digits are formatted whole every time.
        const qint64 msecs = date.toMSecsSinceEpoch();
        const qint64 second = floorDivide(msecs, 1000);
        if (second != m_second) {
            m_second = second;
            const QString text = formatted(second * 1000);
            m_secondText = text.endsWith(QLatin1String("000")) ? text.chopped(3) : QString();
        }
        if (m_secondText.isNull())
            return formatted(msecs);
        const int milli = int(msecs - second * 1000);
        const char digits[3] = {char('0' + milli / 100), char('0' + milli / 10 % 10), char('0' + milli % 10)};
        return m_secondText + QLatin1String(digits, 3);
    }

private:
    QString formatted(qint64 msecs) const
    {
        const QString text = fromFields(msecs);
        if (!text.isNull())
            return text;
        if (!m_format) {
            UErrorCode status = U_ZERO_ERROR;
            m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss.SSS"),
                                                               icu::Locale::getDefault(), status);
            if (U_FAILURE(status)) {
                m_format.reset();
                return QString();
            }
        }
        icu::UnicodeString result;
        m_format->format(static_cast<UDate>(msecs), result);
        return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
    }

    // The text from the local date's Gregorian fields, at the offset ICU's
    // default time zone gives (ICU's own zone data, as its formatter uses);
    // null where the locale needs ICU's formatter or the date lies before
    // 1900 (ICU's calendar is Julian before October 1582).
    QString fromFields(qint64 msecs) const
    {
        if (!m_zone)
            return QString();
        UErrorCode status = U_ZERO_ERROR;
        int32_t rawOffset = 0;
        int32_t dstOffset = 0;
        m_zone->getOffset(static_cast<UDate>(msecs), false, rawOffset, dstOffset, status);
        if (U_FAILURE(status))
            return QString();
        const qint64 local = msecs + rawOffset + dstOffset;
        const qint64 days = floorDivide(local, kMsecsPerDay);
        const qint64 inDay = local - days * kMsecsPerDay;
        // The civil date of a day count from 1970-01-01 in the proleptic
        // Gregorian calendar, counted in eras of 400 years from 0000-03-01.
        const qint64 shifted = days + 719468;
        const qint64 era = floorDivide(shifted, 146097);
        const qint64 dayOfEra = shifted - era * 146097;
        const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const qint64 monthFromMarch = (5 * dayOfYear + 2) / 153;
        const int day = int(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
        const int month = int(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
        const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        if (year < 1900)
            return QString();
        char text[48];
        const int length = std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d.%03d",
                                         static_cast<long long>(year), month, day, int(inDay / 3600000),
                                         int(inDay / 60000 % 60), int(inDay / 1000 % 60), int(inDay % 1000));
        return QString::fromLatin1(text, length);
    }

    std::unique_ptr<icu::TimeZone> m_zone;
    mutable std::unique_ptr<icu::SimpleDateFormat> m_format;
    // The second last formatted, and its text without the milliseconds
    // (null where they are not ASCII digits).
    mutable qint64 m_second = std::numeric_limits<qint64>::min();
    mutable QString m_secondText;
};

namespace {

// The thread's "MyCustomFormatter_NSDateFormatter" entry: one per thread.
thread_local std::unique_ptr<MyCustomFormatter::DateFormatter> t_dateFormatter;

QString levelLetter(int flag)
{
    switch (flag) {
    case static_cast<int>(plat::LogLevel::Error):
        return QStringLiteral("E");
    case static_cast<int>(plat::LogLevel::Warning):
        return QStringLiteral("W");
    case static_cast<int>(plat::LogLevel::Info):
        return QStringLiteral("I");
    case static_cast<int>(plat::LogLevel::Debug):
        return QStringLiteral("D");
    default:
        return QStringLiteral("V");
    }
}

} // namespace

MyCustomFormatter::MyCustomFormatter() = default;
MyCustomFormatter::~MyCustomFormatter() = default;

void MyCustomFormatter::didAddToLogger() { atomicLoggerCount.fetch_add(1); }

void MyCustomFormatter::willRemoveFromLogger() { atomicLoggerCount.fetch_sub(1); }

MyCustomFormatter::DateFormatter* MyCustomFormatter::dateFormatter()
{
    if (atomicLoggerCount.load() > 1) {
        if (!t_dateFormatter)
            t_dateFormatter = std::make_unique<DateFormatter>();
        return t_dateFormatter.get();
    }
    std::call_once(m_threadUnsafeDateFormatterMade,
                   [this] { threadUnsafeDateFormatter = std::make_unique<DateFormatter>(); });
    return threadUnsafeDateFormatter.get();
}

QString MyCustomFormatter::stringFromDate(const QDateTime& date) { return dateFormatter()->format(date); }

QString MyCustomFormatter::formatLogMessage(const plat::LogMessage& logMessage)
{
    plat::MutexLock guard(m_lock);
    const QString level = levelLetter(logMessage.flag);
    const QString timestamp = stringFromDate(logMessage.timestamp);
    QString thread = logMessage.threadId;
    if (!logMessage.threadName.isEmpty())
        thread = QStringLiteral("%1:%2").arg(logMessage.threadId, logMessage.threadName);
    // Filled in one pass, so a "%1" inside the message stays as written.
    if (_debug)
        return QStringLiteral("%1;%2 [%3] => %4").arg(timestamp, level, thread, logMessage.text);
    return QStringLiteral("%1;%2 [%3] %4").arg(timestamp, level, thread, logMessage.text);
}
