#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// Draws the colour labels wherever the program shows them: the dot of a
// label (its colour, a light edge, a small gloss and a dark rim) and the
// oval highlight behind a dot. Labels 1 to 7 have the accent colours of the
// palette, so they follow the light or dark appearance; any other number
// draws no colour. Stateless; GUI thread (it paints).
class MivColorLabelDrawer
{
public:
    static const MivColorLabelDrawer& sharedInstance();

    // The fill of labels 1 to 7; none for any other number.
    static std::optional<QColor> colorForLabel(qint64 label);
    // The name of the label's colour ("Red"); empty above 7.
    static QString colorNameForLabel(qint64 label);

    // The dot in the rectangle shrunk by the inset on every side.
    void drawDotInRect(QPainter* painter, const QRectF& rect, qint64 label, double insets = 2.0) const;
    // A filled oval with a light grey outline; a negative inset grows it.
    void drawHighlightInRect(QPainter* painter, const QRectF& rect, const QColor& color, double insets = -1.5) const;
};
