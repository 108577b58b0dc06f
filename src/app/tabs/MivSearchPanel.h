#pragma once

#include <QFrame>

class MivFileSearchField;
class QKeyEvent;

// The side's quick filter: a small overlay over the side's tabs holding a
// search field. It never takes the keyboard focus; the file table hands it
// the keys typed while it is shown (processKey), and whatever the field
// then holds is asked for by filterRequested. GUI thread.
class MivSearchPanel : public QFrame
{
    Q_OBJECT

public:
    explicit MivSearchPanel(QWidget* parent = nullptr);

    MivFileSearchField* searchField() const { return m_searchField; }

    // A key typed in the file table. true when the quick filter took it; false
    // when the table should act on it too (Return, Tab, navigation and
    // function keys close the panel keeping the filter). Escape clears the
    // filter and closes the panel; Left and Right move the field's cursor.
    bool processKey(QKeyEvent* event);

Q_SIGNALS:
    // The field's text and mode are to filter the active panel.
    void filterRequested();

private:
    void processKeyEvent(QKeyEvent* event);

    MivFileSearchField* m_searchField = nullptr;
};
