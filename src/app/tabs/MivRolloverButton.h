#pragma once

#include <QAbstractButton>

class MivTabBarView;

// The add-tab button of a tab bar, drawn by the bar's style like an
// unselected tab, lighter while the pointer is over it.
class MivRolloverButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MivRolloverButton(MivTabBarView* bar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MivTabBarView* m_bar;
    bool m_hovered = false;
};
