#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QTextObjectInterface>

// Draws the images a text view took in as attachments. It knows only the
// images handed to it: an image named by pasted markup is never fetched
// (the name may be any local path, a pipe or a device), it takes no room.
// GUI thread.
class MivTextImageHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit MivTextImageHandler(QObject* parent = nullptr);
    ~MivTextImageHandler() override;

    // A name under which the image can be put into the text.
    QString addImage(const QImage& image);
    QImage imageNamed(const QString& name) const { return m_images.value(name); }

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    QHash<QString, QImage> m_images;
    int m_next = 0;
};
