#include "FileData/MyCustomFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <limits>

class MyCustomFormatter::DateFormatter
{
public:
    DateFormatter()
    {
        // The user's current time zone and locale, 24-hour clock, milliseconds.
        UErrorCode status = U_ZERO_ERROR;
        m_format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss.SSS"),
                                                           icu::Locale::getDefault(), status);
        if (U_FAILURE(status))
            m_format.reset();
    }

    QString format(const QDateTime& date) const
    {
        if (!m_format || !date.isValid())
            return QString();
        // Lines come in bursts within one second: its text is made once and
        // each line adds its milliseconds, where the locale writes them as
        // ASCII digits (the text of the second's first millisecond ends in
        // "000"); other digits are formatted whole every time.
        const qint64 msecs = date.toMSecsSinceEpoch();
        const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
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
        icu::UnicodeString text;
        m_format->format(static_cast<UDate>(msecs), text);
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }

    std::unique_ptr<icu::SimpleDateFormat> m_format;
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
