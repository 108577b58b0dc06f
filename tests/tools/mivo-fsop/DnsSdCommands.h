#pragma once

// The service browser's command of mivo-fsop:
//
//   mivo-fsop bonjour [--hidden]   browses the local network through the
//                                  Avahi daemon for a few seconds and prints
//                                  the services found, sorted by instance:
//                                  a header line, then one line each,
//                                  "instance<TAB>type<TAB>description<TAB>
//                                  addresses<TAB>TXT" (addresses as
//                                  "ip:port" or "[ip]:port", TXT entries as
//                                  "key=value"). Only the services the
//                                  program can open, as the local-network root
//                                  lists them; --hidden adds the others.
//                                  Without a daemon the table is empty and
//                                  the exit status 0.
//
// Answers the exit status, or -1 when the arguments are not this command.
int dnsSdCommand(int argc, char** argv);
