#pragma once

// The network-place commands of mivo-fsop, on the settings archive of the
// current HOME ($XDG_DATA_HOME/MIVO):
//
//   mivo-fsop places
//       prints every saved place, one a line: its name, a tab, its URL
//       (never with a password) and, when the user named it, a tab and the
//       composed label.
//   mivo-fsop places add URL
//       saves a place for the URL (a password in it is not saved: passwords
//       live in the keyring) and prints "added: NAME".
//   mivo-fsop places remove URL
//       removes the saved place of the URL and prints "removed: NAME".
//
//   mivo-fsop ls URL [--hidden] [--folders]
//       when URL names a saved place, connects through the place (its
//       keyring password, no prompt) and lists its folder as the FTP ls
//       does; any other URL is left to the FTP command.
//
// Answers the exit status (0 done, 1 failed, 2 usage), or -1 when the
// arguments are not these commands.
int placesCommand(int argc, char** argv);
