#pragma once

#include <QTableWidget>

#include <functional>

class MivShortcutTableCellView;
class MivShortcutView;

// The table of the Shortcuts pane. A row's recorder cell is made when the
// row comes into view or is first asked for, so a long menu costs only the
// rows on screen. Return or Enter on the selected row starts its recorder;
// other keys move the selection as in any table.
class MivShortcutTable : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int kTitleColumn = 0;
    static constexpr int kShortcutColumn = 1;

    // Makes the recorder cell of a row; null for a row without one.
    using CellMaker = std::function<MivShortcutTableCellView*(int row)>;

    explicit MivShortcutTable(QWidget* parent = nullptr);

    void setCellMaker(CellMaker maker) { m_cellMaker = std::move(maker); }
    // The recorder of a row, made now if it was not; null for a group row.
    MivShortcutView* shortcutViewAt(int row);
    // The recorder of a row if it was made.
    MivShortcutView* existingShortcutViewAt(int row) const;
    // The selected row; -1 when none.
    int selectedRow() const;
    // Makes the cells of the rows on screen.
    void makeVisibleCells();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CellMaker m_cellMaker;
};
