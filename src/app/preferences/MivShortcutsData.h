#pragma once

#include "app/tools/MivToolShortcut.h"

#include <QAction>
#include <QPointer>
#include <QString>

#include <optional>

// One row of the Shortcuts pane: a group heading (a top-level menu or the
// other shortcuts), a main-menu item, or an other shortcut of the settings'
// registry.
struct MivShortcutsData
{
    bool groupItem = false;
    // The menu item the row stands for; none for other shortcuts.
    QPointer<QAction> item;
    QString label;
    // The combination the row's recorder shows; none for menu rows until
    // one is recorded (they show the item's own key).
    std::optional<MivToolShortcut> shortcutValue;
    // The registry id of an other shortcut.
    QString key;
};
