#pragma once

// mivo-probe syntax [--defs DIR]... [--dark] FILE
//   Reads the file as the viewer does, chooses the syntax definition for its
//   suffix from the folders given (in load order; without --defs the
//   program's own folders), colours the text and prints
//   "definition<TAB>NAME" ("none" without one), then "START<TAB>LENGTH<TAB>
//   COMPONENT" for every run of a mark, offsets in UTF-16 code units of the
//   decoded text. --dark loads the dark-appearance colours.
//
// mivo-probe find-text --pattern P [--whole] [--regex] [--case]
//                      [--backwards] [--repeat N] FILE
//   Finds in the file's text as the viewer's find does, N requests (1 by
//   default, each going on from the last), printing "START<TAB>LENGTH" or
//   "not found" per request.
//
// Answers the exit status, or -1 when the arguments are not these commands'.
int syntaxCommand(int argc, char** argv);
int findTextCommand(int argc, char** argv);
