#pragma once

#include "app/panel/IFilesViewDataSource.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

// Input helpers the panel's views share: modifiers mean marking in a
// panel, never Qt's extended selection.
namespace MivViewInputEvents {

inline bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// The same press without modifiers, for the view's own selection handling:
// Qt's single selection would let Ctrl-click clear the highlight.
inline QMouseEvent withoutModifiers(const QMouseEvent* event)
{
    return QMouseEvent(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                       event->button(), event->buttons(), Qt::NoModifier, event->pointingDevice());
}

// Tab belongs to the panel, before Qt's focus chain sees it: answers true
// when the event was a Tab press and went to the panel.
inline bool takeTabKey(QEvent* event, IFilesViewDataSource* panel, QWidget* view)
{
    if (event->type() != QEvent::KeyPress || !panel)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    panel->processInsertKey(view);
    event->accept();
    return true;
}

// The window system's context-menu request from the keyboard (the Menu key
// under X11) opens the focused row's menu, as the key does when it comes
// as a key press, rather than the menu of the row at an arbitrary point.
inline bool takeKeyboardContextMenu(QEvent* event, IFilesViewDataSource* panel, QWidget* view)
{
    if (event->type() != QEvent::ContextMenu || !panel
        || static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard)
        return false;
    QKeyEvent menuKey(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    panel->processKeyDown(view, &menuKey);
    event->accept();
    return true;
}

} // namespace MivViewInputEvents
