#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

// One collapsible section of the info drawer: a title button that shows or
// hides the section's content. GUI thread.
class MivInspectorSection : public QWidget
{
    Q_OBJECT

public:
    MivInspectorSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    bool isExpanded() const { return m_expanded; }
    // Tells expandedChanged only on a change.
    void setExpanded(bool expanded);
    QWidget* content() const { return m_content; }
    QToolButton* titleButton() const { return m_button; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QToolButton* m_button;
    QWidget* m_content;
    bool m_expanded = true;
};
