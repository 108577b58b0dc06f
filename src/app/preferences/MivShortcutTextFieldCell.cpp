#include "app/preferences/MivShortcutTextFieldCell.h"

#include "app/preferences/MivShortcutEditor.h"

#include <QPointer>

QWidget* MivShortcutTextFieldCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new MivShortcutEditor(parent);
    auto* self = const_cast<MivShortcutTextFieldCell*>(this);
    QPointer<MivShortcutEditor> guarded(editor);
    // Queued: the view deletes the editor when it closes, and the recorder
    // is still inside its key handling then.
    connect(
        editor, &MivShortcutEditor::finished, self,
        [self, guarded](bool changed) {
            if (!guarded)
                return;
            if (changed)
                Q_EMIT self->commitData(guarded);
            Q_EMIT self->closeEditor(guarded, QAbstractItemDelegate::NoHint);
        },
        Qt::QueuedConnection);
    return editor;
}

void MivShortcutTextFieldCell::setEditorData(QWidget*, const QModelIndex&) const
{
    // Recording starts from nothing; the old text stays until a new one comes.
}

void MivShortcutTextFieldCell::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* shortcutEditor = qobject_cast<MivShortcutEditor*>(editor))
        model->setData(index, shortcutEditor->text(), Qt::EditRole);
}
