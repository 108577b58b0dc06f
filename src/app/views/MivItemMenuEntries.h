#pragma once

#include "FileData/MivFileDataTypes.h"

class QMenu;
class QObject;

// Puts the menu entries an item offers itself (IMivContextMenuProvider) into
// a widget menu: one action per entry, run on the GUI thread when chosen,
// and a submenu for an entry whose entries come later.
class MivItemMenuEntries
{
public:
    MivItemMenuEntries() = delete;

    // Appends the item's entries after a separator (when the menu holds
    // something already); the actions' connections end with context.
    // Answers whether the item offered any.
    static bool append(QMenu* menu, const MivFileDataPtr& item, QObject* context);
};
