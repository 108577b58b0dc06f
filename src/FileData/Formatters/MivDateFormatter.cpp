/*
 * Turns dates into text with a formatter built from the settings' pattern. The constructor and
 * reinit swap in pattern and formatter together under one lock; readers copy what they need under
 * the same lock.
 */
#include "FileData/Formatters/MivDateFormatter.h"

#include "FileData/Formatters/MivFormatterSettings.h"
#include "platform/DateFormat.h"

MivDateFormatter::MivDateFormatter()
{
    readSettings();
}

MivDateFormatter::~MivDateFormatter() = default;

void MivDateFormatter::reinit()
{
    readSettings();
}

void MivDateFormatter::readSettings()
{
    const QString pattern = MivFormatterSettings::current().dateFormat;
    // Built before the lock is taken, so readers wait only for the two assignments.
    auto formatter = std::make_shared<const plat::DateFormat>(pattern);
    plat::MutexLock lock(_mutex);
    _format = pattern;
    _formatter = std::move(formatter);
}

QString MivDateFormatter::format() const
{
    plat::MutexLock lock(_mutex);
    return _format;
}

QString MivDateFormatter::stringForObjectValue(const QVariant& value) const
{
    if (value.metaType() != QMetaType::fromType<QDateTime>())
        return {};
    return stringFromDate(value.toDateTime());
}

QString MivDateFormatter::stringFromDate(const QDateTime& date) const
{
    // The copied pointer keeps this formatter alive if reinit replaces the member while the date
    // is being formatted.
    std::shared_ptr<const plat::DateFormat> formatter;
    {
        plat::MutexLock lock(_mutex);
        formatter = _formatter;
    }
    return formatter->format(date);
}
