#pragma once

#include <QIcon>
#include <QString>

// The image of a pane's toolbar item: the system symbol of that name through
// the theme's table, else the program's resource image of that name. GUI
// thread.
QIcon mivPreferencePaneImage(const QString& symbolName);
