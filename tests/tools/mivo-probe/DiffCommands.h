#pragma once

// mivo-probe diff LEFT RIGHT
//   Compares two text files as the compare window does (each read and
//   decoded as the window reads it, the line diff with its character pass
//   and semantic clean-up, the aligned texts). Prints "same" when they have
//   the same content, then per aligned line "L<TAB>NUMBER<TAB>TEXT" for the
//   left side and "R<TAB>NUMBER<TAB>TEXT" for the right one, NUMBER being
//   the ruler's number or "~" for a filler line. A side that cannot be
//   read or decoded prints "error: ..." on standard error and exits 1.
//
// Answers the exit status, or -1 when the arguments are not this command's.
int diffCommand(int argc, char** argv);
