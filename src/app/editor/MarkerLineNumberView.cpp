/*
 * Turns left clicks into line markers and paints the image they use. toggleMarkerAtLocation asks
 * for the line at the clicked height, then removes its marker or adds one with the image from
 * markerImageWithSize, which redraws only when the image is missing or the size differs. A new
 * ruler thickness goes to the base class first, then to the image, then to the existing markers.
 */
#include "app/editor/MarkerLineNumberView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

MarkerLineNumberView::MarkerLineNumberView(MivTextView* client, QWidget* parent)
    : TallyLineNumberView(client, parent)
{
}

void MarkerLineNumberView::setRuleThickness(double thickness)
{
    TallyLineNumberView::setRuleThickness(thickness);
    // A null image means none has been drawn yet; the first toggle will draw it at the thickness
    // then in force.
    if (!m_markerImage.isNull()) {
        markerImageWithSize(QSizeF(thickness, kMarkerHeight));
        // The markers share the image: each takes the new size.
        for (const auto& [line, marker] : linesToMarkers())
            marker->setImage(m_markerImage);
    }
}

const QImage& MarkerLineNumberView::markerImageWithSize(QSizeF size)
{
    if (m_markerImage.isNull() || size != m_markerSize) {
        // Stored before the call, because drawMarkerImage reads its size from this member.
        m_markerSize = size;
        drawMarkerImage();
    }
    return m_markerImage;
}

void MarkerLineNumberView::drawMarkerImage()
{
    // The buffer is in device pixels, rounded up, while the drawing below uses logical units: 20
    // by 13 at a ratio of 1.5 gives 30 by 20 pixels.
    const qreal ratio = devicePixelRatioF();
    const double w = m_markerSize.width();
    const double h = m_markerSize.height();
    m_markerImage =
        QImage(QSize(int(std::ceil(w * ratio)), int(std::ceil(h * ratio))), QImage::Format_ARGB32_Premultiplied);
    m_markerImage.setDevicePixelRatio(ratio);
    m_markerImage.fill(Qt::transparent);
    // The shape has fixed insets and corner sizes, so below 8 in either direction nothing is drawn
    // and the image stays transparent.
    if (w < 8 || h < 8)
        return;
    // Drawn in y-up coordinates, as the shape is given: a tag that points
    // right, rounded on the left.
    QPainter painter(&m_markerImage);
    painter.setRenderHint(QPainter::Antialiasing);
    // Together these map a height y to h - y: with h = 13 the tip at (13 - 3) / 2 + 2 = 7 lands 6
    // below the top.
    painter.translate(0, h);
    painter.scale(1, -1);
    QPainterPath path;
    path.moveTo(w - 1, (h - 3) / 2 + 2);
    path.lineTo(w - 6, h - 1);
    // Arcs of radius 3 around (4, h - 4) from 90° to 180°, then around (4, 5)
    // from 180° to 270°; arcTo measures angles counter-clockwise in y-down
    // space, so they run negative here.
    path.lineTo(4, h - 1);
    path.arcTo(QRectF(1, h - 7, 6, 6), -90, -90);
    path.lineTo(1, 5);
    path.arcTo(QRectF(1, 2, 6, 6), -180, -90);
    path.lineTo(w - 6, 2);
    path.closeSubpath();
    painter.fillPath(path, QColor::fromRgbF(0.003f, 0.56f, 0.85f, 1.0f));
    painter.strokePath(path, QPen(QColor::fromRgbF(0.0f, 0.44f, 0.8f, 1.0f), 2.0));
}

bool MarkerLineNumberView::toggleMarkerAtLocation(double y)
{
    const qsizetype line = lineNumberForLocation(y);
    if (line == kNotFound)
        return false;
    if (markerAtLine(quint64(line))) {
        removeMarker(quint64(line));
    } else {
        const QImage& image = markerImageWithSize(QSizeF(ruleThickness(), kMarkerHeight));
        addMarker(std::make_unique<TallyLineNumberMarker>(double(line), image, QPointF(0, kMarkerHeight / 2)));
    }
    update();
    return true;
}

void MarkerLineNumberView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        TallyLineNumberView::mousePressEvent(event);
        return;
    }
    // The result is ignored: a left click is accepted even where no line was found.
    toggleMarkerAtLocation(event->position().y());
    event->accept();
}
