#pragma once

// The Dropbox commands of mivo-fsop, on the account the keyring holds:
//
//   mivo-fsop dropbox link       links through the browser's authorisation;
//                                against a stand-in server the tool follows
//                                the redirect itself, otherwise it prints the
//                                address and reads the redirect from stdin.
//   mivo-fsop dropbox unlink|account
//   mivo-fsop dropbox ls|stat|rm|mkdir|revs PATH
//   mivo-fsop dropbox get PATH FILE    (FILE is written whole or not at all)
//   mivo-fsop dropbox put FILE PATH [--add]
//                                replaces an existing PATH unless --add
//   mivo-fsop dropbox mv FROM TO | restore PATH REV | share-link PATH
//
// Options anywhere after the command: --dropbox-base URL points every request
// at another origin (plain http only on 127.0.0.1), --app-key KEY sets the
// application key (the build's by default; a stand-in key against a
// stand-in server). Answers the exit status (0 done, 1 failed, 2 usage), or
// -1 when the arguments are not this command.
int dropboxCommand(int argc, char** argv);
