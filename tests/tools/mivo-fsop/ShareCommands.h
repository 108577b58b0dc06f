#pragma once

// The mounted-share command of mivo-fsop, for smb:// and afp:// URLs (a
// password missing from the URL comes from the keyring):
//
//   mivo-fsop ls URL [--hidden] [--folders]
//       mounts the share through GVfs (or finds it mounted), prints
//       "folder: PATH", the local folder it is browsed through, and
//       "key: KEY", the folder's path key, then lists it as the other
//       ls commands do.
//
// Answers the exit status (0 done, 1 failed, 2 usage), or -1 when the
// arguments are not this command.
int shareCommand(int argc, char** argv);
