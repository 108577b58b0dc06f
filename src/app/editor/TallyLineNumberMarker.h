#pragma once

#include <QImage>
#include <QPointF>

// A marker a line-number ruler shows beside one line: its image, drawn with
// the image origin at the middle of the line's first row. Bound to its line
// number (1-based); it does not move when lines above it come or go.
class TallyLineNumberMarker
{
public:
    // The line number is a ruler location: a fraction is cut off.
    TallyLineNumberMarker(double lineNumber, QImage image, QPointF imageOrigin);

    quint64 lineNumber() const { return m_lineNumber; }
    const QImage& image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    QPointF imageOrigin() const { return m_imageOrigin; }

private:
    quint64 m_lineNumber;
    QImage m_image;
    QPointF m_imageOrigin;
};
