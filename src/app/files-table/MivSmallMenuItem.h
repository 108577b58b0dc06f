#pragma once

#include <QAction>

// An item of the panel's short menus (the column menu among them): its title
// in the small size of menu text, and a check mark for its on state.
class MivSmallMenuItem : public QAction
{
    Q_OBJECT

public:
    MivSmallMenuItem(const QString& title, QObject* parent);

    // The title as given, without the indentation the shown text carries.
    QString title() const { return m_title; }
    // Entries under a header row stand this many steps in.
    void setIndentationLevel(int level);
    int indentationLevel() const { return m_indentationLevel; }

private:
    QString m_title;
    int m_indentationLevel = 0;
};
