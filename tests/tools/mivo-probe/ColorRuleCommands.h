#pragma once

// mivo-probe colorrule --def TEXT [--attrs TEXT] NAME [PERMTEXT]
//   Compiles one colouring rule as the settings compile the rules of a
//   scheme (name wildcards separated by ",", a permission wildcard) and
//   matches it as a panel row is matched: the name against the wildcards and
//   PERMTEXT, the ten-character permission text ("-rwxr-xr-x", "drwx------",
//   "lrwxrwxrwx"), against the permission wildcard; "---" (the default) is
//   an item without permission information. Prints "match" or "no match".
//
// Answers the exit status, or -1 when the arguments are not this command's.
int colorRuleCommand(int argc, char** argv);
