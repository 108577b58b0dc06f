#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>
#include <QUrl>

// Remote items for the tool's commands, made as the program makes them: the
// item factory's item for the URL's scheme, owned by the Network root and
// connected, so every back-end the factory knows works alike.
namespace fsop {

// A URL with a scheme other than "file"; anything else is a local path.
bool isRemoteArgument(const char* argument);

// The remote URL of an argument: a password missing from it comes from the
// keyring, stored for the URL or a folder above it. Invalid when the
// argument is no URL.
QUrl remoteURL(const char* argument);

// The item a remote URL names: a URL ending in "/" names a folder, which is
// connected itself; any other names an entry of the connected folder above
// it. Null with the reason in *why when the server cannot be reached.
MivFileDataPtr remoteItem(const QUrl& url, QString* why);

// The last segment of a URL's path, unescaped.
QString lastSegment(const QUrl& url);

} // namespace fsop
