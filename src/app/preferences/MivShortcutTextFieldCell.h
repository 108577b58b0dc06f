#pragma once

#include <QStyledItemDelegate>

// A text cell whose text is entered by recording a key combination: its
// editor is a MivShortcutEditor, and the recorded combination's text
// becomes the cell's text and ends editing. Escape ends editing with the
// text unchanged. GUI thread only.
class MivShortcutTextFieldCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
