#pragma once

#include "app/tabs/MivTabStyle.h"

// The default look, "FinderLike": flat tabs in one row with the close
// button at the left, the title centred in the rest, unselected tabs in a
// darker fill, and the add-tab button reaching to the bar's right edge.
class MivFlatTabStyle : public MivTabStyle
{
public:
    static constexpr const char* kName = "FinderLike";

    QString name() const override { return QString::fromLatin1(kName); }
    // Tabs are resized to fill the bar's width.
    bool sizesTabsToFit() const { return m_sizesTabsToFit; }

    int barHeight() const override { return 22; }
    QRect drawingRect(const QRect& frame) const override { return frame.adjusted(4, 2, -4, -2); }
    QRect closeButtonRect(const Tab& tab) const override;
    QColor titleColor(const Tab& tab, const Context& context) const override;
    QRect titleRect(const Tab& tab, const QFontMetrics& metrics) const override;
    QRect addButtonRect(const QRect& proposed, const QRect& bar) const override;
    void drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const override;
    void drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const override;
    void drawAddButton(QPainter& painter, const QRect& rect, bool hovered, bool pressed,
                       const Context& context) const override;

private:
    // The frame lines every tab shares: the bottom line always, the top
    // line only for an unselected tab.
    static void drawFrameLines(QPainter& painter, const QRectF& rect, bool topLine, const Context& context);

    bool m_sizesTabsToFit = true;
};
