#pragma once

#include <QString>

// The name the program's icon is installed under in the hicolor theme
// (share/icons/hicolor/scalable/apps/<name>.svg); the desktop entry and the
// AppStream metainfo name the same icon.
QString applicationIconName();

// Gives every window the program's icon: the installed icon theme's, so a
// theme can restyle it, else the copy compiled into the program (a run from
// the build tree, or a prefix outside $XDG_DATA_DIRS). GUI thread, after the
// icon theme's search path is set.
void installApplicationIcon();
