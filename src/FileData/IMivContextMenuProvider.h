#pragma once

#include "FileData/MivMenuEntry.h"

// An item with context-menu entries of its own (a network place's "Connect
// as ...", "Modify Connection ...", "Remove").
class IMivContextMenuProvider
{
public:
    virtual ~IMivContextMenuProvider() = default;

    // Appends the item's entries to the menu.
    virtual void contextMenu(MivMenuEntries& menu) = 0;
};
