#pragma once

#include <QColor>
#include <QPainterPath>

class QPainter;

// Draws a progress ring: an annular sector around a centre point that starts
// at 3 o'clock and grows counter-clockwise as seen on screen. Angles are in
// degrees, counter-clockwise on screen; Qt's y axis points down, so points
// on the ring are (cx + cos·ρ, cy − sin·ρ). Plain value, any thread; the
// painter decides where the pixels go.
class MivSextant
{
public:
    MivSextant() = default;

    float innerRadius() const { return m_innerRadius; }
    void setInnerRadius(float radius) { m_innerRadius = radius; }
    float arcWidth() const { return m_arcWidth; }
    void setArcWidth(float width) { m_arcWidth = width; }
    float centerX() const { return m_centerX; }
    void setCenterX(float x) { m_centerX = x; }
    float centerY() const { return m_centerY; }
    void setCenterY(float y) { m_centerY = y; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    float outerRadius() const { return m_innerRadius + m_arcWidth; }

    // The closed sector between the two angles: the inner arc from start to
    // end, out to the outer radius, the outer arc back to start.
    QPainterPath sextantSegmentFrameFrom(float start, float end) const;

    // Fills the sector from 0° to progress × 360° in color; the painter is
    // left drawing in black.
    void drawProgress(QPainter& painter, double progress) const;
    // Strokes the 60° sector of the type (0 is 300°–360°, …, 5 is 0°–60°)
    // in grey; a type above 5 draws nothing.
    void drawSextantFrame(QPainter& painter, unsigned type) const;
    // Fills the type's sector from its start by value ÷ total (0 for a total
    // of 0, at most the whole 60°); a type above 5 fills nothing. The
    // painter is left drawing in black.
    void drawSextant(QPainter& painter, unsigned type, float value, float total) const;

private:
    void fill(QPainter& painter, float start, float end) const;

    float m_innerRadius = 5;
    float m_arcWidth = 4;
    float m_centerX = 17;
    float m_centerY = 12;
    QColor m_color = QColor::fromRgbF(0, 1, 0, 1);
};
