#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <limits>

class MivColorLabelMenuItemViewDelegate;
class QAction;

// The row of eight label circles of the "Label" menu item: hovering a circle
// names its colour, a click blinks it and then triggers the menu item's
// action (whose receiver reads selectedLabel) and closes the menu. The
// circle of the current row's label is highlighted, as the delegate tells.
class MivColorLabelMenuItemView : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 kNoLabel = std::numeric_limits<qint64>::max();
    static constexpr int kBlinkIntervalMs = 65;

    explicit MivColorLabelMenuItemView(QWidget* parent = nullptr);

    // Not owned; the panel outlives its menus.
    void setDelegate(MivColorLabelMenuItemViewDelegate* delegate) { m_delegate = delegate; }
    MivColorLabelMenuItemViewDelegate* delegate() const { return m_delegate; }
    // The action triggered when a colour is picked: the menu item's.
    void setAction(QAction* action) { m_action = action; }

    // The label of the circle last entered or left; kNoLabel after a pick.
    qint64 selectedLabel() const { return m_selectedLabel; }
    // The 16 × 16 circle of a label; empty above 7.
    static QRect rectForColorViewAtIndex(int index);
    int blinkStep() const { return m_blink; }

    QSize sizeHint() const override { return QSize(178, 50); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int circleAt(const QPoint& point) const;
    void blinkSelection();

    MivColorLabelMenuItemViewDelegate* m_delegate = nullptr;
    QPointer<QAction> m_action;
    qint64 m_selectedLabel = kNoLabel;
    bool m_trackEntered = false;
    int m_blink = 0;
};
