/*
 * Folds a titled block of widgets: a click on the title button and a direct call both end in
 * setExpanded, which brings flag, button, arrow and content into step before it announces the
 * change.
 */
#include "app/inspector/MivInspectorSection.h"

#include <QToolButton>
#include <QVBoxLayout>

MivInspectorSection::MivInspectorSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_button(new QToolButton(this)), m_content(content)
{
    m_button->setText(title);
    m_button->setCheckable(true);
    m_button->setChecked(true);
    m_button->setArrowType(Qt::DownArrow);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_button);
    content->setParent(this);
    layout->addWidget(content);
    connect(m_button, &QToolButton::toggled, this, &MivInspectorSection::setExpanded);
}

QString MivInspectorSection::title() const { return m_button->text(); }

void MivInspectorSection::setExpanded(bool expanded)
{
    // setChecked below emits toggled, which calls this method again; m_expanded is already updated
    // by then, so the nested call stops here and the change is announced once.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_button->setChecked(expanded);
    m_button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_content->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}
