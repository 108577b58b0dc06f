#pragma once

#include <QtGlobal>

// Counts the switches of the plug-in list (Subversion, Git). What was made
// under an older count may hold a plug-in that is gone or lack one that
// came: neither a plug-in list nor a row's data (its badge) made across a
// switch is kept. Any thread.
class MivPluginsGeneration
{
public:
    static quint64 current();
    // The settings call it when a switch drops the list.
    static void advance();
};
