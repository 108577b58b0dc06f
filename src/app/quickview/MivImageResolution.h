#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <optional>

// The resolution an image file declares, for the quick view's image line:
// PNG's pHYs chunk (in metres) and the density of a JPEG's JFIF header (in
// inches or centimetres). Files that declare none, or only an aspect ratio,
// answer none. Any thread: pure parsing of the file's first bytes.
class MivImageResolution
{
public:
    MivImageResolution() = delete;

    // Horizontal and vertical dots per inch.
    static std::optional<QSizeF> dotsPerInch(const QByteArray& head);

    // "640px x 480px".
    static QString sizeLine(int width, int height);
    // "72dpi x 72dpi"; empty without a resolution.
    static QString dpiLine(const std::optional<QSizeF>& dpi);

    // How many leading bytes of a file dotsPerInch needs at most.
    static constexpr qsizetype kHeadSize = 64 * 1024;
};
