#pragma once

#include <QList>
#include <QString>

#include <functional>

// One entry an item offers for its context menu: the title shown and what
// choosing it does. Items stay free of widgets; the menus that show the
// entries (panels, the sidebar) turn them into actions, and call the action
// on the GUI thread.
struct MivMenuEntry
{
    QString title;
    std::function<void()> action;
};

using MivMenuEntries = QList<MivMenuEntry>;
