#pragma once

// The item commands of mivo-fsop, for any URL the item factory turns into a
// remote item that connects (a password missing from the URL comes from the
// keyring):
//
//   mivo-fsop rm URL            deletes the file or the folder with
//                               everything in it
//   mivo-fsop mkdir URL         makes the folder
//   mivo-fsop touch URL         makes an empty file (a name that exists is
//                               refused, never emptied)
//   mivo-fsop mv URL NAME       renames the entry within its folder (a name
//                               that exists is refused)
//   mivo-fsop chmod MODE URL    sets the permissions, MODE in octal
//   mivo-fsop ln URL TARGET     makes a symbolic link whose text is TARGET
//
// Each prints "done: <name>" and exits 0, or prints "error: <text> (code
// <code>)" and exits 1.
//
// And two questions about local paths:
//
//   mivo-fsop pids PATH         the ids of the processes that have the path
//                               open or as their working folder, on one line
//                               in ascending order (exit 1 when the query
//                               failed)
//   mivo-fsop volume-type PATH  the kind of file system that holds the path
//                               ("nfs", "smbfs", …; an empty line for others)
//
// Answers the exit status, or -1 when the arguments are none of these.
int itemCommand(int argc, char** argv);
