#pragma once

#include "app/tabs/MivTabStyle.h"

#include <QTabBar>

#include <memory>
#include <optional>

class MivRolloverButton;

// The tab bar of a side. It paints through a tab style chosen by name
// (the settings' "tabStyle"); close buttons sit at the tabs' left and show
// only while the pointer is over the tab; an add-tab button follows the
// last tab. A locked tab's title is drawn in the accent colour while the
// program is active.
class MivTabBarView : public QTabBar
{
    Q_OBJECT

public:
    static constexpr int kMinimumTabWidth = 100;
    static constexpr int kMaximumTabWidth = 250;

    explicit MivTabBarView(QWidget* parent = nullptr);
    ~MivTabBarView() override;

    // Tabs as wide as their titles, or all of the optimum width; both kept
    // between the minimum and the maximum width.
    void setTabWidths(bool fitTitles, int optimumWidth);
    bool fitsTitles() const { return m_fitTitles; }
    int optimumTabWidth() const { return m_optimumWidth; }

    // The style registered under the name; a name not registered keeps
    // the style the bar has.
    void setStyleNamed(const QString& name);
    QString styleName() const { return m_style->name(); }
    const MivTabStyle& tabStyle() const { return *m_style; }

    void setAnimatesTabChanges(bool animates) { m_animates = animates; }
    bool animatesTabChanges() const { return m_animates; }

    void setTabLocked(int index, bool locked);
    bool isTabLocked(int index) const;
    // The tab under the pointer; -1 when none.
    int hoveredTab() const { return m_hovered; }
    MivRolloverButton* addTabButton() const { return m_addButton; }

    // What the look depends on now: window and program activity, the appearance.
    MivTabStyle::Context paintContext() const;
    // The program's activity as the tabs see it; unset follows the application.
    static void setApplicationActiveOverride(std::optional<bool> active);

signals:
    void addTabRequested();

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void tabLayoutChange() override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutAddButton();
    void setHovered(int index);

    bool m_fitTitles = false;
    int m_optimumWidth = 200;
    bool m_animates = false;
    int m_hovered = -1;
    std::unique_ptr<MivTabStyle> m_style;
    MivRolloverButton* m_addButton = nullptr;
};
