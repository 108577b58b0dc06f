#pragma once

// The SSH command of mivo-fsop:
//
//   mivo-fsop connect ssh://USER@HOST:PORT/ [--key FILE]
//       sets up an SSH session with its SFTP channel, asking on the terminal
//       about a host key the known-hosts file lacks ("y" trusts and stores
//       it, "n" connects once, anything else abandons) and for a key's
//       passphrase; prints "connected" or the error. A password missing
//       from the URL comes from the keyring.
//
//   mivo-fsop df ssh://USER@HOST:PORT/PATH [--key FILE]
//       connects as a panel does (asking on the terminal for credentials
//       the server refuses) and prints the size, free and available bytes of
//       the server's file system at PATH ("size: N", "free: N",
//       "available: N"; "-" for a figure the server gave none of).
//   mivo-fsop ls ssh://USER@HOST:PORT/PATH [--key FILE]
//       lists the folder as a panel does with hidden entries shown, in the
//       form every listing command prints (ToolOutput.h; the mode with its
//       file-type bits, the owner as "(uid)"). Exits 1 with the error when
//       the folder cannot be listed.
//   mivo-fsop stat ssh://USER@HOST:PORT/PATH [--key FILE]
//       prints "exists: yes|no" and, for an existing PATH (a link is not
//       followed), its kind, size, mode (octal) and dates (UTC).
//
// Answers the exit status (0 done, 1 not), or -1 when the arguments are not
// these commands.
int sshCommand(int argc, char** argv);

// The questions of SSH connections (a host key the known-hosts file lacks,
// credentials the server refuses) asked on the terminal, for the commands
// of other files that take ssh:// URLs (copy, rm, mkdir, mv, chmod, ln).
void askSshQuestionsOnTheTerminal();
