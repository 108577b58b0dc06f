/*
 * Holds one recorder inside a narrow margin, so that a table can place it in a row as a cell
 * widget.
 */
#include "app/preferences/MivShortcutTableCellView.h"

#include "app/preferences/MivShortcutView.h"

#include <QHBoxLayout>

MivShortcutTableCellView::MivShortcutTableCellView(QWidget* parent)
    : QWidget(parent)
    , m_shortcutView(new MivShortcutView(this))
{
    setObjectName(QStringLiteral("kol_shortcut"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->addWidget(m_shortcutView);
}
