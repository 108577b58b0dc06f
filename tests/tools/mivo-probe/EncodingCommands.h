#pragma once

// mivo-probe encoding FILE
//   Reads the file as the built-in viewer does (encoding attribute, else
//   the detection chain; bytes no encoding reads as ISO Latin 1) and prints
//   "NUMBER<TAB>IANA NAME" (the string-encoding number; an encoding without
//   a name prints an empty one), then the decoded text as UTF-8.
//
// Answers the exit status, or -1 when the arguments are not this command's.
int encodingCommand(int argc, char** argv);
