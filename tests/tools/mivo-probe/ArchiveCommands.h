#pragma once

// mivo-probe archive-key KEY
//   Resolves an archive path key through the item factory, as a saved
//   location is: "PATHKEY<TAB>EXISTS" (1 or 0) for the item it names, or
//   "nil" when it names none.
// mivo-probe archive-ls KEY_OR_PATH [--hidden]
//   Lists an archive's folder: KEY_OR_PATH is an archive path key, or the
//   path of an archive file, which the archive plug-ins enter. One line per
//   entry, sorted by name: "NAME<TAB>d|f|l<TAB>SIZE<TAB>MODE" (octal);
//   hidden entries only with --hidden. A name's TAB and "\" print as "\t"
//   and "\\".
//
// With the global option --test-format the manifest archive format of the
// tests is registered first.
//
// Answers the exit status, or -1 when the arguments are not these commands'.
int archiveCommand(int argc, char** argv);

// Registers the manifest format when the option is among the arguments and
// takes it out of them.
void takeTestFormatOption(int& argc, char** argv);
