/*
 * Keeps images in a hash under generated names: addImage returns the name to put into an image
 * format, and the layout's size and draw calls find the image again by that name.
 */
#include "app/editor/MivTextImageHandler.h"

#include <QPainter>
#include <QTextImageFormat>

MivTextImageHandler::MivTextImageHandler(QObject* parent)
    : QObject(parent)
{
}

MivTextImageHandler::~MivTextImageHandler() = default;

QString MivTextImageHandler::addImage(const QImage& image)
{
    const QString name = QStringLiteral("mivo-attachment:%1").arg(++m_next);
    m_images.insert(name, image);
    return name;
}

QSizeF MivTextImageHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QImage image = m_images.value(format.toImageFormat().name());
    if (image.isNull())
        return QSizeF();
    // Pixels become layout units: 800 by 600 pixels at a ratio of 2 take 400 by 300.
    return QSizeF(image.size()) / image.devicePixelRatio();
}

void MivTextImageHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                     const QTextFormat& format)
{
    const QImage image = m_images.value(format.toImageFormat().name());
    if (!image.isNull())
        painter->drawImage(rect, image);
}
