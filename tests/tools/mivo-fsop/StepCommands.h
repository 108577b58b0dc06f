#pragma once

#include <QString>
#include <QtGlobal>

// The local commands that run as one step of an operation, through the
// operation processor as the program runs them (their forms are described
// in main.cpp):
//
//   mivo-fsop move SRC DEST, trash SRC, copy|move SRC DEST --option N [--merge],
//   and copy SRC DEST of a link SRC into a folder DEST.
namespace fsop {

// One source as one step of an operation, repeated while the option settles
// a name that exists.
int stepCommand(int kind, const QString& from, const QString& to, qint64 option, bool merge);

// Runs one of the forms above; -1 when the arguments are none. Every
// argument is taken as a local path.
int stepCommands(int argc, char** argv);

} // namespace fsop
