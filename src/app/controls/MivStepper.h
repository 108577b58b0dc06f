#pragma once

#include <QWidget>

class QToolButton;

// Up and down arrows beside a number field. The stepper holds a number of
// its own, which its owner keeps equal to the field's; a click (held, it
// repeats) moves it by the increment, never past the bounds, and tells the
// owner, which shows it in the field. Holding the number rather than
// reading the field lets a cleared field step from the value it kept.
// GUI thread.
class MivStepper : public QWidget
{
    Q_OBJECT

public:
    explicit MivStepper(QWidget* parent = nullptr);

    qint64 value() const { return m_value; }
    // Kept within the bounds; sends nothing.
    void setValue(qint64 value);
    qint64 minValue() const { return m_minValue; }
    qint64 maxValue() const { return m_maxValue; }
    // The value is moved inside the new bounds.
    void setRange(qint64 minValue, qint64 maxValue);
    qint64 increment() const { return m_increment; }
    void setIncrement(qint64 increment) { m_increment = increment > 0 ? increment : 1; }

    // What a click on an arrow does: steps up (+1) or down (-1).
    void stepBy(int direction);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

Q_SIGNALS:
    // The user moved the value; not sent at a bound, nor by setValue.
    void stepped(qint64 value);

private:
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    qint64 m_value = 0;
    qint64 m_minValue = 0;
    qint64 m_maxValue = 999'999'999'999'999'999;
    qint64 m_increment = 1;
};
