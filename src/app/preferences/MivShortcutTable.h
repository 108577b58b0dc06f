#pragma once

#include <QTableWidget>

class MivShortcutView;

// The table of the Shortcuts pane. Return or Enter on the selected row
// starts its recorder; other keys move the selection as in any table.
class MivShortcutTable : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int kTitleColumn = 0;
    static constexpr int kShortcutColumn = 1;

    explicit MivShortcutTable(QWidget* parent = nullptr);

    // The recorder of a row; null for a group row.
    MivShortcutView* shortcutViewAt(int row) const;
    // The selected row; -1 when none.
    int selectedRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
