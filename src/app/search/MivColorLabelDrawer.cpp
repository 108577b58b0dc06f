/*
 * Maps label numbers to colours and names, and paints label dots and highlight ovals. A dot is
 * built in layers, each over the last: fill, edge light, gloss, then rim. The shading is
 * translucent white and black, so it suits whatever fill lies beneath. Both drawing methods save
 * the painter and restore it, so callers keep their own pen, brush and hints.
 */
#include "app/search/MivColorLabelDrawer.h"

#include "platform/Color.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }

QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }

// Light at the top, as the dots are lit from above.
QLinearGradient downwards(const QRectF& rect) { return QLinearGradient(rect.topLeft(), rect.bottomLeft()); }

// Under the odd-even rule a point inside both ovals counts as outside, which leaves just the band
// between them.
QPainterPath ring(const QRectF& outer, const QRectF& inner)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(outer);
    path.addEllipse(inner);
    return path;
}

} // namespace

const MivColorLabelDrawer& MivColorLabelDrawer::sharedInstance()
{
    static const MivColorLabelDrawer drawer;
    return drawer;
}

std::optional<QColor> MivColorLabelDrawer::colorForLabel(qint64 label)
{
    // In label order without an entry for 0, so label 6 reads index 5, red. Keep it in step with
    // kNames, where "None" shifts the colours up by one.
    static constexpr plat::SystemColor kColors[] = {
        plat::SystemColor::SystemGray,   plat::SystemColor::SystemGreen,  plat::SystemColor::SystemPurple,
        plat::SystemColor::SystemBlue,   plat::SystemColor::SystemYellow, plat::SystemColor::SystemRed,
        plat::SystemColor::SystemOrange,
    };
    if (label < 1 || label > 7)
        return std::nullopt;
    // Without a GUI application the cast gives null and a default palette is used.
    const QPalette palette =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette() : QPalette();
    return plat::Color::fromSystem(kColors[label - 1]).resolved(palette);
}

QString MivColorLabelDrawer::colorNameForLabel(qint64 label)
{
    static const char* const kNames[] = {"None", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};
    // Unlike in colorForLabel, 0 is valid here and gives "None".
    if (label < 0 || label > 7)
        return QString();
    return QCoreApplication::translate("MivColorLabelDrawer", kNames[label]);
}

void MivColorLabelDrawer::drawDotInRect(QPainter* painter, const QRectF& rect, qint64 label, double insets) const
{
    const QRectF r = rect.adjusted(insets, insets, -insets, -insets);
    // An inset of 2 leaves nothing of a rectangle 4 wide.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A label without a colour skips the fill but still gets the shading below.
    if (const auto color = colorForLabel(label)) {
        painter->setBrush(*color);
        painter->drawEllipse(r);
    }
    // The edge light: the crescent between the dot and the dot moved up.
    QPainterPath edge;
    edge.setFillRule(Qt::OddEvenFill);
    edge.addEllipse(r.adjusted(1, 1, -1, -1));
    edge.addEllipse(QRectF(r.x() + 1, r.y() - 2, r.width() - 2, r.height()));
    QLinearGradient light = downwards(r);
    light.setColorAt(0.0, white(0.18));
    light.setColorAt(0.6, white(0.0));
    painter->fillPath(edge, light);

    // The gloss has a fixed radius of 4, whatever the dot's size, and fades out exactly at its
    // edge.
    const QPointF centre(r.x() + r.width() * 0.5, r.y() + 2);
    QRadialGradient gloss(centre, 4);
    gloss.setColorAt(0.0, white(0.18));
    gloss.setColorAt(1.0, white(0.0));
    painter->setBrush(gloss);
    painter->drawEllipse(centre, 4, 4);

    QLinearGradient rim = downwards(r);
    rim.setColorAt(0.0, black(0.12));
    rim.setColorAt(1.0, black(0.46));
    painter->fillPath(ring(r, r.adjusted(1, 1, -1, -1)), rim);
    painter->restore();
}

void MivColorLabelDrawer::drawHighlightInRect(QPainter* painter, const QRectF& rect, const QColor& color,
                                              double insets) const
{
    // With -1.5, a 12 by 12 rectangle gives a 15 by 15 oval; the pen straddles its edge and adds
    // another half unit outside.
    const QRectF r = rect.adjusted(insets, insets, -insets, -insets);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(color);
    painter->setPen(QPen(QColor::fromRgbF(0.6f, 0.6f, 0.6f), 1.0));
    painter->drawEllipse(r);
    painter->restore();
}
