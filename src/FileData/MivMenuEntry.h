#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct MivMenuEntry;
using MivMenuEntries = QList<MivMenuEntry>;

// Fills a submenu once its entries are known: callable from any thread, at
// most once; nullopt when there is nothing to offer (the submenu goes).
using MivMenuDelivery = std::function<void(std::optional<MivMenuEntries>)>;

// One entry an item offers for its context menu: the title shown and what
// choosing it does. Items stay free of widgets; the menus that show the
// entries (panels, the sidebar) turn them into actions, and call the action
// on the GUI thread.
struct MivMenuEntry
{
    QString title;
    std::function<void()> action;
    // Set for an entry that opens a submenu whose entries come later (they
    // wait for the network): called on the GUI thread when the menu is
    // built, with the delivery that fills the submenu. The GUI thread never
    // waits for it; the submenu stays greyed until it is filled.
    std::function<void(MivMenuDelivery)> submenu;
};
