#include "app/operations/MivSextant.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Each type's sector starts here; it spans 60°.
float typeStart(unsigned type)
{
    return float(300 - 60 * int(type));
}

} // namespace

QPainterPath MivSextant::sextantSegmentFrameFrom(float start, float end) const
{
    const float inner = m_innerRadius;
    const float outer = outerRadius();
    const QRectF innerBox(m_centerX - inner, m_centerY - inner, 2 * inner, 2 * inner);
    const QRectF outerBox(m_centerX - outer, m_centerY - outer, 2 * outer, 2 * outer);
    // QPainterPath counts positive sweeps counter-clockwise on screen.
    QPainterPath path;
    path.arcMoveTo(innerBox, start);
    path.arcTo(innerBox, start, end - start);
    const double radians = std::numbers::pi * end / 180.0;
    path.lineTo(std::cos(radians) * outer + m_centerX, m_centerY - std::sin(radians) * outer);
    path.arcTo(outerBox, end, start - end);
    path.closeSubpath();
    return path;
}

void MivSextant::fill(QPainter& painter, float start, float end) const
{
    // A value that is not a number draws no sector (Qt warns on such arcs).
    if (std::isfinite(start) && std::isfinite(end)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawPath(sextantSegmentFrameFrom(start, end));
    }
    // What the caller draws next is black unless it says otherwise.
    painter.setPen(QPen(Qt::black));
    painter.setBrush(Qt::black);
}

void MivSextant::drawProgress(QPainter& painter, double progress) const
{
    fill(painter, 0, float(progress * 360.0));
}

void MivSextant::drawSextantFrame(QPainter& painter, unsigned type) const
{
    if (type > 5)
        return;
    const float start = typeStart(type);
    painter.setPen(QPen(QColor(Qt::gray), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(sextantSegmentFrameFrom(start, start + 60));
}

void MivSextant::drawSextant(QPainter& painter, unsigned type, float value, float total) const
{
    if (type > 5) {
        fill(painter, 0, 0);
        return;
    }
    float fraction = total == 0 ? 0.0f : value / total;
    fraction = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const float start = typeStart(type);
    fill(painter, start, start + 60 * fraction);
}
