#pragma once

class QAbstractItemView;

// Selects a row on the program's own account (after a list was loaded, a
// row added or removed). QTableView::selectRow reads the keyboard's
// modifiers as a click would: with Shift held it extends from an anchor
// that a fresh list does not have, and selects nothing.
namespace MivRowSelection {

// The row alone, whole, and current; nothing for a row the view's model
// does not have.
void selectOnly(QAbstractItemView* view, int row);

} // namespace MivRowSelection
