#pragma once

#include <QUrl>

// The FTP command of mivo-fsop:
//
//   mivo-fsop connect URL [--ca-file FILE]
//       connects to the ftp:// or ftps:// URL (a password missing from the
//       URL comes from the keyring), prints "connected" and one
//       "feature: ..." line per feature the server offers, or the error.
//       --ca-file: FTPS servers are checked against these authorities
//       instead of the system's.
//
//   mivo-fsop ls URL [--hidden] [--folders] [--ca-file FILE]
//       connects as above and lists the folder, one child a line, sorted by
//       name: kind (folder, file, link-folder, link-file), size, mode in
//       octal ("-" when the server gave none), owner, modification date
//       (UTC, ISO 8601) and name. --hidden adds the names that begin with
//       ".", --folders leaves out files. Entries the server sent that
//       cannot be used are left out and logged.
namespace fsop {

// The URL with the password a command uses; null: the URL as given.
using PasswordLookup = QUrl (*)(const QUrl& url);

// Answers the exit status (0 connected, 1 not), or -1 when the arguments are
// not this command.
int ftpCommand(int argc, char** argv, PasswordLookup withPassword);

} // namespace fsop
