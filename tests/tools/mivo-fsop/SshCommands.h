#pragma once

// The SSH command of mivo-fsop:
//
//   mivo-fsop connect ssh://USER@HOST:PORT/ [--key FILE]
//       sets up an SSH session with its SFTP channel, asking on the terminal
//       about a host key the known-hosts file lacks ("y" trusts and stores
//       it, "n" connects once, anything else abandons) and for a key's
//       passphrase; prints "connected" or the error. A password missing
//       from the URL comes from the keychain.
//
// Answers the exit status (0 connected, 1 not), or -1 when the arguments are
// not this command.
int sshCommand(int argc, char** argv);
