/*
 * Finds the declared resolution in a file's first bytes and formats the two parts of the image
 * line. dotsPerInch chooses the PNG or JPEG walk by signature; each walk hops from block to block
 * by the stored lengths and gives up with no answer when the data ends or makes no sense. Both
 * convert to dots per inch, which dpiLine then rounds for display.
 */
#include "app/quickview/MivImageResolution.h"

#include <QtEndian>

#include <cmath>

namespace {

constexpr double kInchInMetres = 0.0254;
constexpr double kInchInCentimetres = 2.54;

quint32 be32(const QByteArray& data, qsizetype at)
{
    // Reads from unaligned positions; the caller checks that the bytes are there.
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

quint16 be16(const QByteArray& data, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

std::optional<QSizeF> pngDpi(const QByteArray& data)
{
    // Chunks follow the 8-byte signature; pHYs comes before the image data.
    qsizetype at = 8;
    // A chunk has 12 bytes besides its data: length, type and checksum, four each.
    while (at + 12 <= data.size()) {
        const quint32 length = be32(data, at);
        const QByteArray type = data.mid(at + 4, 4);
        // A chunk longer than the data at hand cannot be stepped over, so the search ends.
        if (length > quint32(data.size()))
            return std::nullopt;
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "pHYs") {
            // The data is two four-byte densities and one unit byte, 9 in all.
            if (length != 9 || at + 8 + 9 > data.size())
                return std::nullopt;
            const quint32 x = be32(data, at + 8);
            const quint32 y = be32(data, at + 12);
            const uchar unit = uchar(data.at(at + 16));
            // Unit 0 gives only the aspect ratio.
            if (unit != 1 || x == 0 || y == 0)
                return std::nullopt;
            return QSizeF(x * kInchInMetres, y * kInchInMetres);
        }
        // A 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

std::optional<QSizeF> jpegDpi(const QByteArray& data)
{
    // Markers after SOI; JFIF's APP0 carries the density.
    qsizetype at = 2;
    while (at + 4 <= data.size()) {
        if (uchar(data.at(at)) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(data.at(at + 1));
        // These markers stand alone, with no length after them.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // Compressed data or the end of the image follows; no header comes after that.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const quint16 length = be16(data, at + 2);
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2)
            return std::nullopt;
        // After the marker, length, name and version, the unit is at offset 11 and the densities
        // at 12 and 14.
        if (marker == 0xE0 && length >= 16 && at + 4 + 12 <= data.size() && data.mid(at + 4, 5) == QByteArray("JFIF", 5)) {
            const uchar unit = uchar(data.at(at + 11));
            const quint16 x = be16(data, at + 12);
            const quint16 y = be16(data, at + 14);
            if (x == 0 || y == 0)
                return std::nullopt;
            if (unit == 1)
                return QSizeF(x, y);
            if (unit == 2)
                return QSizeF(x * kInchInCentimetres, y * kInchInCentimetres);
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

QString number(double value)
{
    // Files store whole dots per metre or centimetre: 2835 per metre is 72 dpi.
    const double rounded = std::round(value);
    // 2835 x 0.0254 is 72.009, shown as 72; a value of 72.5 is shown as 72.50.
    if (std::abs(value - rounded) < 0.05)
        return QString::number(qint64(rounded));
    return QString::number(value, 'f', 2);
}

} // namespace

std::optional<QSizeF> MivImageResolution::dotsPerInch(const QByteArray& head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return pngDpi(head);
    if (head.startsWith("\xFF\xD8"))
        return jpegDpi(head);
    return std::nullopt;
}

QString MivImageResolution::sizeLine(int width, int height)
{
    return QStringLiteral("%1px x %2px").arg(width).arg(height);
}

QString MivImageResolution::dpiLine(const std::optional<QSizeF>& dpi)
{
    if (!dpi)
        return QString();
    return QStringLiteral("%1dpi x %2dpi").arg(number(dpi->width()), number(dpi->height()));
}
