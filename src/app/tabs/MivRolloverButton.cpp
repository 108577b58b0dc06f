/*
 * Passes the button's hover, pressed and enabled state to the bar's current style for drawing, so
 * a change of style needs nothing here.
 */
#include "app/tabs/MivRolloverButton.h"

#include "app/tabs/MivTabBarView.h"
#include "app/tabs/MivTabStyle.h"

#include <QPainter>

MivRolloverButton::MivRolloverButton(MivTabBarView* bar) : QAbstractButton(bar), m_bar(bar)
{
    setObjectName(QStringLiteral("addTabButton"));
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("New tab"));
}

void MivRolloverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Greyed as the other controls are when no tab can be added.
    if (!isEnabled())
        painter.setOpacity(0.35);
    // A disabled button still receives enter events, so hovering is masked here to keep it from
    // lighting up.
    m_bar->tabStyle().drawAddButton(painter, rect(), m_hovered && isEnabled(), isDown(), m_bar->paintContext());
}

void MivRolloverButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MivRolloverButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
