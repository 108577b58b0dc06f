/*
 * Writes byte counts as a number with a unit, through one shared instance. The fileSize overloads
 * end in the one with outUnit, which picks the unit from the current factor and works out the
 * number in integers. fileSizeInBytes and sizeString use a number formatter made on first need
 * instead. One mutex guards the making of that formatter and the unit names, which can be replaced
 * at run time.
 */
#include "FileData/Formatters/MivSizeFormatter.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "platform/NumberFormat.h"

#include <QCoreApplication>

MivSizeFormatter& MivSizeFormatter::sharedInstance()
{
    // Built on the first call, which also fixes the translated "bytes" text; after that only
    // setByteUnit changes it.
    static MivSizeFormatter instance;
    return instance;
}

MivSizeFormatter::MivSizeFormatter()
    : mByteUnit(QCoreApplication::translate("MivSizeFormatter", "bytes")),
      mKiloUnit(QStringLiteral("KB")),
      mMegaUnit(QStringLiteral("MB")),
      mGigaUnit(QStringLiteral("GB"))
{
}

MivSizeFormatter::~MivSizeFormatter() = default;

const plat::NumberFormat& MivSizeFormatter::numberFormatter()
{
    // The lock covers the creation only. Callers use the reference after it is released, which
    // relies on the formatter not being replaced once made.
    plat::MutexLock lock(_mutex);
    if (!mNumFormatter)
        mNumFormatter = std::make_unique<plat::NumberFormat>(QStringLiteral("#,##0.##"));
    return *mNumFormatter;
}

QString MivSizeFormatter::fileSize(quint64 size)
{
    return fileSize(size, true);
}

QString MivSizeFormatter::fileSize(quint64 size, bool allowBytes)
{
    int unit = 0;
    // Kept as its own statement because it fills unit, which the next line reads.
    const QString number = fileSize(size, &unit, allowBytes);
    return number + QLatin1Char(' ') + stringForUnit(unit);
}

QString MivSizeFormatter::fileSize(quint64 size, int* outUnit, bool allowBytes)
{
    // Read once, so that the thresholds and the divisor agree even if the settings change during
    // the call.
    const quint64 f = currentFactor();
    const quint64 f2 = f * f;
    const quint64 f3 = f2 * f;
    if (allowBytes && size < f) {
        if (outUnit)
            *outUnit = 0;
        return QString::number(size);
    }
    // K also serves sizes below one K when bytes are not allowed: 512 at factor 1024 gives "0.5".
    quint64 divisor = f;
    int unit = 1;
    if (size >= f2 && size < f3) {
        divisor = f2;
        unit = 2;
    } else if (size >= f3) {
        divisor = f3;
        unit = 3;
    }
    // For 3221225471 at factor 1024 the divisor is 1073741824: the whole part is 2, the remainder
    // 1073741823 gives the digit 9, and the text is "2.9".
    const quint64 whole = size / divisor;
    // The tenths, truncated, in integers: in floating point a remainder just
    // below the divisor rounds up to a tenth digit of 10 ("3.10 GB").
    const int digit = int(static_cast<unsigned __int128>(size % divisor) * 10 / divisor);
    if (outUnit)
        *outUnit = unit;
    QString text = QString::number(whole);
    // A zero tenth is left out, so 2048 at factor 1024 gives "2".
    if (digit != 0)
        text += QLatin1Char('.') + QString::number(digit);
    return text;
}

QString MivSizeFormatter::fileSizeInBytes(quint64 size)
{
    return numberString(double(size)) + QLatin1Char(' ') + byteUnit();
}

QString MivSizeFormatter::numberString(double size)
{
    return numberFormatter().format(size);
}

QString MivSizeFormatter::sizeString(double width, double height)
{
    const plat::NumberFormat& formatter = numberFormatter();
    // The round trip through float drops digits beyond single precision before formatting.
    return QStringLiteral("%1 x %2").arg(formatter.format(double(float(width))), formatter.format(double(float(height))));
}

QString MivSizeFormatter::stringForUnit(int unit)
{
    switch (unit) {
    case 0:
        return byteUnit();
    case 1:
        return kiloUnit();
    case 2:
        return megaUnit();
    case 3:
        return gigaUnit();
    default:
        return QString(QLatin1String(""));
    }
}

quint64 MivSizeFormatter::currentFactor()
{
    // The same lookup as the panel sizes, so both count equal bytes per K; its upper limit keeps
    // the cube in fileSize within 64 bits.
    return MivFileSizeFormatter::currentFactor();
}

QString MivSizeFormatter::byteUnit() const
{
    // The text is copied while the lock is held, so a setter on another thread cannot change it
    // midway.
    plat::MutexLock lock(_mutex);
    return mByteUnit;
}

void MivSizeFormatter::setByteUnit(const QString& unit)
{
    plat::MutexLock lock(_mutex);
    mByteUnit = unit;
}

QString MivSizeFormatter::kiloUnit() const
{
    plat::MutexLock lock(_mutex);
    return mKiloUnit;
}

void MivSizeFormatter::setKiloUnit(const QString& unit)
{
    plat::MutexLock lock(_mutex);
    mKiloUnit = unit;
}

QString MivSizeFormatter::megaUnit() const
{
    plat::MutexLock lock(_mutex);
    return mMegaUnit;
}

void MivSizeFormatter::setMegaUnit(const QString& unit)
{
    plat::MutexLock lock(_mutex);
    mMegaUnit = unit;
}

QString MivSizeFormatter::gigaUnit() const
{
    plat::MutexLock lock(_mutex);
    return mGigaUnit;
}

void MivSizeFormatter::setGigaUnit(const QString& unit)
{
    plat::MutexLock lock(_mutex);
    mGigaUnit = unit;
}
