#pragma once

#include <QString>
#include <QStringList>

// The local copies of remote files that viewing, editing and previews make
// (MivFileManager::localFileFor), each in a temporary folder of its own made
// for it. They go at quit, whoever made them (the window's shutdown); a copy
// that an edit keeps watched goes when its watch stops. Only what is
// registered here is ever removed: a local file opened as itself is no copy.
class MivLocalCopies
{
public:
    MivLocalCopies() = delete;

    // The folder made for a copy and the copy in it (null when the copy
    // failed: the folder alone goes).
    static void add(const QString& folder, const QString& copy);
    // Removes a registered copy, then its folder when nothing else is in it
    // (an editor may have left a file of its own there); nothing for a path
    // that is no registered copy.
    static void remove(const QString& copy);
    // Removes every registered copy (at quit).
    static void removeAll();
    // The registered copies.
    static QStringList copies();
};
