/*
 * Lays out, paints and tracks the label circles inside a menu, and turns a click into a triggered
 * action. Mouse moves set m_selectedLabel and m_trackEntered, which paintEvent reads to light and
 * name a circle. A release on a circle starts a timed chain in blinkSelection, which steps
 * m_blink, then triggers the action, closes the menu and clears the pick.
 */
#include "app/filetools/MivColorLabelMenuItemView.h"

#include "app/filetools/MivColorLabelMenuItemViewDelegate.h"
#include "app/search/MivColorLabelDrawer.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

MivColorLabelMenuItemView::MivColorLabelMenuItemView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(178, 50);
    // Without tracking, moves arrive only while a button is held, so hovering would name nothing.
    setMouseTracking(true);
}

QRect MivColorLabelMenuItemView::rectForColorViewAtIndex(int index)
{
    // Left to right: none, red, orange, yellow, green, blue, purple, grey.
    static constexpr int kX[] = {20, 158, 101, 139, 120, 82, 44, 63};
    if (index < 0 || index > 7)
        return QRect();
    // 10 points above the bottom edge, as the menu item is drawn from below.
    return QRect(kX[index], 50 - 10 - 16, 16, 16);
}

int MivColorLabelMenuItemView::circleAt(const QPoint& point) const
{
    for (int i = 0; i < 8; ++i) {
        if (rectForColorViewAtIndex(i).contains(point))
            return i;
    }
    return -1;
}

void MivColorLabelMenuItemView::mouseMoveEvent(QMouseEvent* event)
{
    const int circle = circleAt(event->position().toPoint());
    const bool entered = circle >= 0;
    // Leaving a circle keeps its number, as its tracking area reported it.
    if (entered)
        m_selectedLabel = circle;
    // Moves inside a circle repaint each time; moves outside the circles repaint just once, on the
    // way out.
    if (entered != m_trackEntered || entered) {
        m_trackEntered = entered;
        update();
    }
}

void MivColorLabelMenuItemView::leaveEvent(QEvent*)
{
    m_trackEntered = false;
    update();
}

void MivColorLabelMenuItemView::mousePressEvent(QMouseEvent* event)
{
    // The menu would take a press as a click on its item and close.
    event->accept();
}

void MivColorLabelMenuItemView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const int circle = circleAt(event->position().toPoint());
    // A second click during the blink is ignored, which keeps a single timer chain running.
    if (circle < 0 || m_blink != 0)
        return;
    m_selectedLabel = circle;
    m_trackEntered = true;
    m_blink = 1;
    update();
    QTimer::singleShot(kBlinkIntervalMs, this, &MivColorLabelMenuItemView::blinkSelection);
}

void MivColorLabelMenuItemView::blinkSelection()
{
    // The release set 1, so the steps run 1, 2, 3, 4 and the fourth timeout ends the blink, about
    // 4 × 65 = 260 ms after the click. The circle is lit on the even steps: off, on, off, on.
    if (m_blink <= 3) {
        ++m_blink;
        update();
        QTimer::singleShot(kBlinkIntervalMs, this, &MivColorLabelMenuItemView::blinkSelection);
        return;
    }
    m_blink = 0;
    if (m_action)
        m_action->trigger();
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(up)) {
            menu->close();
            break;
        }
    }
    // Cleared only after trigger(), whose receiver reads selectedLabel().
    m_selectedLabel = kNoLabel;
    update();
}

void MivColorLabelMenuItemView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const MivColorLabelDrawer& drawer = MivColorLabelDrawer::sharedInstance();
    qint64 current = m_delegate ? m_delegate->currentlySelectedLabel(this) : -1;
    if (current == 0)
        current = -1;
    for (int i = 0; i < 8; ++i) {
        const QRect circle = rectForColorViewAtIndex(i);
        if (i == current) {
            drawer.drawHighlightInRect(&painter, circle, QColor::fromRgbF(0.76f, 0.78f, 0.82f));
        } else if (i == m_selectedLabel && m_trackEntered) {
            // While merely hovering m_blink is 0, which counts as even and lights the circle.
            if (m_blink % 2 == 0)
                drawer.drawHighlightInRect(&painter, circle, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
            painter.save();
            QFont font = painter.font();
            font.setPointSize(13);
            painter.setFont(font);
            painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
            const QString name = QStringLiteral("\u201C%1\u201D").arg(MivColorLabelDrawer::colorNameForLabel(i));
            painter.drawText(QRect(70, 0, width() - 70, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
            painter.restore();
        }
        drawer.drawDotInRect(&painter, circle, i);
    }
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(20, 0, 50, 20), Qt::AlignLeft | Qt::AlignVCenter, tr("Label:"));
}
