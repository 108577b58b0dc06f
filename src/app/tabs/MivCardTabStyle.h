#pragma once

#include "app/tabs/MivTabStyle.h"

// The bar's own card look under its own name, with the bar's background in
// the title bar's colour while the window is active.
class MivCardTabStyle : public MivTabStyle
{
public:
    static constexpr const char* kName = "Card";

    QString name() const override { return QString::fromLatin1(kName); }
    void drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const override;
};
