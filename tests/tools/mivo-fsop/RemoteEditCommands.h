#pragma once

// The local-copy commands of mivo-fsop, as the program edits a remote file:
//
//   mivo-fsop local-copy URL [--yes]
//       copies the remote file at the URL into a new temporary folder
//       through a window-less operation and prints the copy's path. A file
//       over 10 MiB is copied only with --yes (the program asks first).
//
//   mivo-fsop write-back URL LOCAL
//       writes the local file LOCAL back over the remote file at the URL:
//       the old file goes to a temporary name, the copy comes in under the
//       real name, and the old one is removed once the sizes match. Prints
//       "saved: <SHA-256>" when the server holds what was sent.
//
// A password missing from the URL comes from the keyring. Errors are
// printed as "error: ..."; the exit status is 0 on success, 1 otherwise.
// Answers -1 when the arguments are not this command.
int remoteEditCommand(int argc, char** argv);
