#pragma once

// The FTP command of mivo-fsop:
//
//   mivo-fsop connect URL [--ca-file FILE]
//       connects to the ftp:// or ftps:// URL (a password missing from the
//       URL comes from the keychain), prints "connected" and one
//       "feature: ..." line per feature the server offers, or the error.
//       --ca-file: FTPS servers are checked against these authorities
//       instead of the system's.
//
// Answers the exit status (0 connected, 1 not), or -1 when the arguments are
// not this command.
int ftpCommand(int argc, char** argv);
