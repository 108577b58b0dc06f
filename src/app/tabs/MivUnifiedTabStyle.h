#pragma once

#include "app/tabs/MivTabStyle.h"

// The bar's Adium look under its own name, drawn unified with the title
// bar: the selected tab in the title bar's colour and joined to the panel
// below, the others on the bar's background with hover highlighting.
class MivUnifiedTabStyle : public MivTabStyle
{
public:
    static constexpr const char* kName = "Adium";

    QString name() const override { return QString::fromLatin1(kName); }
    bool drawsUnified() const { return m_unified; }
    bool drawsRight() const { return m_right; }

    void drawBarBackground(QPainter& painter, const QRect& bar, const Context& context) const override;
    void drawTabBackground(QPainter& painter, const Tab& tab, const Context& context) const override;

private:
    bool m_unified = true;
    bool m_right = true;
};
