/*
 * Builds a row of tool buttons whose ids in the button group double as segment indexes. A click
 * passes from the button through the group to the clicked signal with its id unchanged.
 */
#include "app/controls/MivSegmentedButtons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

MivSegmentedButtons::MivSegmentedButtons(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    // Separated segments: each keeps its own frame.
    m_row->setSpacing(4);
    m_group->setExclusive(false);
    connect(m_group, &QButtonGroup::idClicked, this, &MivSegmentedButtons::clicked);
}

int MivSegmentedButtons::addSegment(const QString& label, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setText(label);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    // Read before the button joins the group, so the first segment gets 0 and the next 1.
    const int index = segmentCount();
    m_group->addButton(button, index);
    m_row->addWidget(button);
    return index;
}

int MivSegmentedButtons::segmentCount() const { return int(m_group->buttons().size()); }

QToolButton* MivSegmentedButtons::segment(int index) const
{
    // An index without a button gives null, which setSegmentEnabled ignores and isSegmentEnabled
    // reports as false.
    return qobject_cast<QToolButton*>(m_group->button(index));
}

void MivSegmentedButtons::setSegmentEnabled(int index, bool enabled)
{
    if (QToolButton* button = segment(index))
        button->setEnabled(enabled);
}

bool MivSegmentedButtons::isSegmentEnabled(int index) const
{
    const QToolButton* button = segment(index);
    return button && button->isEnabled();
}
