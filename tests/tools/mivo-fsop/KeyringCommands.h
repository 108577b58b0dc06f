#pragma once

// The keyring and service-record commands of mivo-fsop:
//
//   mivo-fsop keyring add URL   stores the password read from the first
//                                line of stdin for the URL (an item that
//                                exists keeps its password); prints "added".
//   mivo-fsop keyring has URL   prints "found" (exit 0) or "missing"
//                                (exit 1); never the password.
//   mivo-fsop service URL        prints the service record made from the URL
//                                and its archived form (no password in either).
//
// Answers the exit status, or -1 when the arguments are none of these.
int keyringCommand(int argc, char** argv);
