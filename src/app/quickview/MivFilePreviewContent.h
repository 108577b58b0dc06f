#pragma once

#include "FileData/MivFileData.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// What the quick view shows of one file, made off the GUI thread: the
// picture of an image, the first page of a PDF, the start of a text file,
// or, for anything else and for files that do not decode, the file's icon
// and what is known of it.
struct MivFilePreviewContent
{
    enum class Kind { None, Image, Pdf, Text, Info };

    Kind kind = Kind::None;
    // The picture, or the rendered first page.
    QImage image;
    QString text;
    // Info: the icon's theme names (made into an icon on the GUI thread),
    // the name and the lines under it.
    QString iconName;
    QString genericIconName;
    QString name;
    QStringList details;
    // Images: the pixel size and the declared resolution.
    QSize pixelSize;
    std::optional<QSizeF> dotsPerInch;

    // At most this much of a text file is shown.
    static constexpr qsizetype kTextBytes = 64 * 1024;
    // PDFs larger than this show their icon: the whole file is read to render it.
    static constexpr qint64 kPdfBytes = 128LL * 1024 * 1024;

    // The content of the local file, fitted into the size; the item gives
    // the name, size and date (the local file may be a copy of it). Any
    // thread; reads the file.
    static MivFilePreviewContent make(const MivFileDataPtr& item, const QString& localPath, QSize size);
    // The start of a text: UTF-8 (an incomplete last character dropped) or
    // UTF-16 with its byte-order mark; Windows Latin 1 when the caller
    // knows it is text. None for data that is no text.
    static std::optional<QString> textStart(const QByteArray& bytes, bool knownText);
};
