#pragma once

// mivo-probe view FILE [--edit] [--append TEXT] [--save] [--png OUT]
//   Opens the file in the built-in viewer (an editor with --edit) in an
//   offscreen window, types TEXT at the end, saves through the Save
//   action (which Ctrl+S runs: nothing happens while it is off), draws the
//   window into OUT, and prints "encoding<TAB>NUMBER<TAB>IANA NAME",
//   "line-ends<TAB>LF|CRLF|CR|mixed|none", "first-screen-ms<TAB>N" (from
//   the start of reading to the first drawn window) and "saved<TAB>0|1".
//
// Answers the exit status, or -1 when the arguments are not this command's.
int viewCommand(int argc, char** argv);
