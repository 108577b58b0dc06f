#pragma once

#include <QString>

// How the tools read their path arguments (mivo-fsop and mivo-probe alike).
namespace fsop {

// The argument as a path, relative to the working folder, read as bytes
// like any path.
QString fromArgument(const char* argument);

// A path made absolute against the working folder.
QString absoluteToWorkingFolder(const QString& path);

} // namespace fsop
