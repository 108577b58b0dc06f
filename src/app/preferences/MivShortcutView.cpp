/*
 * Holds the row's editable flag and its menu key text, and repaints after a change; a recorded
 * value takes precedence over the menu key.
 */
#include "app/preferences/MivShortcutView.h"

MivShortcutView::MivShortcutView(QWidget* parent)
    : MivShortcutRecorder(parent)
{
}

void MivShortcutView::setEditable(bool editable)
{
    // An unchanged state must not end a recording in progress.
    if (m_editable == editable)
        return;
    m_editable = editable;
    stopRecording();
    update();
}

void MivShortcutView::setShortcutKeyEquivalent(const QString& text)
{
    m_shortcutKeyEquivalent = text;
    update();
}

QString MivShortcutView::restingText() const
{
    return shortcutValue() ? MivShortcutRecorder::restingText() : m_shortcutKeyEquivalent;
}

bool MivShortcutView::hasShownKey() const { return shortcutValue() || !m_shortcutKeyEquivalent.isEmpty(); }
