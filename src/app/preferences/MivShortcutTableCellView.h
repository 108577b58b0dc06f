#pragma once

#include <QWidget>

class MivShortcutView;

// The shortcut cell of a row of the Shortcuts pane: the row's recorder.
class MivShortcutTableCellView : public QWidget
{
    Q_OBJECT

public:
    explicit MivShortcutTableCellView(QWidget* parent = nullptr);

    MivShortcutView* shortcutView() const { return m_shortcutView; }

private:
    MivShortcutView* m_shortcutView = nullptr;
};
