#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QFontMetrics;
class QPainter;

// How a tab bar draws: its metrics and its painting hooks. The bar asks its
// style for every size and colour it uses and paints only through it. This
// base is the bar's own plain card look; the program's styles override
// what they change. Styles are made by the registry, one per bar, and are
// used on the GUI thread only.
class MivTabStyle
{
public:
    // One tab as the bar paints it.
    struct Tab
    {
        QRect frame;
        QString title;
        bool selected = false;
        bool hovered = false;
        bool locked = false; // hard or soft
        bool closeButton = false;
        bool leftDivider = false;
        bool rightDivider = true;
        bool dragging = false;
        int indicatorWidth = 0; // a busy spinner beside the title
    };
    // What the look depends on beside the tab.
    struct Context
    {
        bool windowActive = true;
        bool applicationActive = true;
        bool dark = false;
        QPalette palette;
    };

    virtual ~MivTabStyle();

    virtual QString name() const = 0;

    virtual int barHeight() const { return 22; }
    // The part of a tab's frame its content is drawn in.
    virtual QRect drawingRect(const QRect& frame) const { return frame.adjusted(2, 1, -2, -1); }
    // Where the close button sits; empty when the tab shows none.
    virtual QRect closeButtonRect(const Tab& tab) const;
    virtual QFont titleFont(const QFont& base) const;
    virtual QColor titleColor(const Tab& tab, const Context& context) const;
    virtual QRect titleRect(const Tab& tab, const QFontMetrics& metrics) const;
    // The add-tab button's rectangle from the bar's own choice.
    virtual QRect addButtonRect(const QRect& proposed, const QRect& bar) const;

    virtual void drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const;
    virtual void drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const;
    // Background, then the title in its colour, elided at its end.
    void drawTab(QPainter& painter, const Tab& tab, const Context& context) const;
    // The add-tab button; the base draws it like an unselected tab.
    virtual void drawAddButton(QPainter& painter, const QRect& rect, bool hovered, bool pressed,
                               const Context& context) const;

    // The colours of the program's asset catalogue, by name, for the light
    // or the dark appearance; an unknown name gives an invalid colour.
    static QColor namedColor(const QString& name, bool dark);
};
