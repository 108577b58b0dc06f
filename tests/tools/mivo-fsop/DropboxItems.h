#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>

// The account's items for the tool's item commands, made from their keys as
// the item factory makes them:
//
//   mivo-fsop ls dropbox://[PATH]            the folder's first page
//   mivo-fsop copy SRC DEST                  either side may be dropbox://...;
//                                            a DEST ending in "/" is a folder
//
// "--dropbox-base URL" anywhere after the command points the requests at
// another origin (plain http only on 127.0.0.1) with the stand-in key; the
// account is the one the keyring holds (mivo-fsop dropbox link).
namespace fsop {

// Whether the argument is a "dropbox:/" key.
bool isDropboxArgument(const char* argument);

// Takes "--dropbox-base URL" out of the arguments of commands other than
// "dropbox" and sets up the account's client on it; a client on the
// build's origin when there is none. Answers false, with the reason
// printed, when the URL is refused.
bool takeDropboxOptions(int& argc, char** argv);

// The item the key names, described (a request on this worker). A key
// ending in "/" names the folder without it.
MivFileDataPtr dropboxItem(const char* argument);

// "ls dropbox://...": the exit status, or -1 when the arguments are not
// this command.
int dropboxListCommand(int argc, char** argv);

} // namespace fsop
