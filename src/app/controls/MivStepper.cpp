/*
 * Turns clicks on two stacked arrow buttons into bounded steps of a stored number. Both arrows
 * lead to stepBy, which alone emits stepped; setValue and setRange only clamp, so an owner can
 * write its field's number back without causing another signal.
 */
#include "app/controls/MivStepper.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QToolButton* arrow(Qt::ArrowType type, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(type);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    return button;
}

} // namespace

MivStepper::MivStepper(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = arrow(Qt::UpArrow, "stepUp", this);
    m_down = arrow(Qt::DownArrow, "stepDown", this);
    m_up->setFixedHeight(12);
    m_down->setFixedHeight(12);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void MivStepper::setValue(qint64 value) { m_value = std::clamp(value, m_minValue, m_maxValue); }

void MivStepper::setRange(qint64 minValue, qint64 maxValue)
{
    m_minValue = minValue;
    // A maximum below the minimum is raised to it, as clamping needs ordered bounds: 5 and 3
    // become 5 and 5.
    m_maxValue = std::max(minValue, maxValue);
    setValue(m_value);
}

void MivStepper::stepBy(int direction)
{
    if (direction == 0)
        return;
    // The room left is measured unsigned (the value lies within the bounds,
    // so it never wraps) before anything is added: no step overflows.
    const quint64 step = quint64(m_increment);
    // For example, at 95 with bounds 0 and 100 and an increment of 10, up finds room for 5 and
    // lands on 100, while down has room for 95 and gives 85.
    qint64 next = m_value;
    if (direction > 0)
        next = quint64(m_maxValue) - quint64(m_value) < step ? m_maxValue : m_value + m_increment;
    else
        next = quint64(m_value) - quint64(m_minValue) < step ? m_minValue : m_value - m_increment;
    if (next == m_value)
        return;
    // Stored before the signal, so a slot that calls value() already reads the new number.
    m_value = next;
    Q_EMIT stepped(m_value);
}
