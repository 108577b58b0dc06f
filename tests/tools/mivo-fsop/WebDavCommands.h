#pragma once

// The WebDAV commands of mivo-fsop, for http:// and https:// URLs (a
// password missing from the URL comes from the keyring):
//
//   mivo-fsop ls URL [--hidden] [--folders] [--ca-file FILE]
//       lists the folder, one child a line, sorted by name, as the FTP
//       listing does: kind (folder, file), size, mode ("-"), owner ("-"),
//       modification date (UTC, ISO 8601) and name. --hidden adds the names
//       that begin with ".", --folders leaves out files.
//   mivo-fsop mkdir|touch|rm URL [--ca-file FILE]
//       the item commands (ItemCommands.h) on the server.
//
// --ca-file: HTTPS servers are checked against these authorities instead
// of the system's. ls prints the error when it fails. Answers the exit
// status (0 done, 1 failed, 2 usage), or -1 when the arguments are not
// this command.
int webDavCommand(int argc, char** argv);
