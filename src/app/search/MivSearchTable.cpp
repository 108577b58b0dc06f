/*
 * Sets up a headerless outline of equal-height rows with extended selection and no in-place
 * editing, and gives the key handler first say before QTreeView acts on keys.
 */
#include "app/search/MivSearchTable.h"

#include <QKeyEvent>

MivSearchTable::MivSearchTable(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("outlineView"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
}

void MivSearchTable::keyPressEvent(QKeyEvent* event)
{
    if (m_keysHandler && !m_keysHandler(this, event))
        return;
    QTreeView::keyPressEvent(event);
}
