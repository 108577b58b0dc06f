#pragma once

#include <QString>

// How the tools read their path arguments (mivo-fsop and mivo-probe alike),
// and which program of mivo-fsop runs a command.
namespace fsop {

// The argument as a path, relative to the working folder, read as bytes
// like any path.
QString fromArgument(const char* argument);

// A path made absolute against the working folder.
QString absoluteToWorkingFolder(const QString& path);

// "ls" of an ftp:// or ftps:// URL: the front hands it to the FTP listing
// program (mivo-fsop-ftp) instead of the whole tool.
bool isFtpListing(int argc, char** argv);

} // namespace fsop
