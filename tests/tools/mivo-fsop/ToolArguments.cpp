/*
 * Turns a path argument's bytes into a path and puts the working folder in front unless it begins
 * with "/".
 */
#include "ToolArguments.h"

#include "platform/Path.h"
#include "platform/PathString.h"

#include <climits>

#include <unistd.h>

namespace fsop {

QString fromArgument(const char* argument)
{
    return absoluteToWorkingFolder(plat::Path::fromNative(QByteArray(argument)));
}

QString absoluteToWorkingFolder(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    char buffer[PATH_MAX];
    // With no working folder to read, the path stays relative.
    if (!::getcwd(buffer, sizeof buffer))
        return path;
    return plat::PathString::appendingPathComponent(plat::Path::fromNative(QByteArray(buffer)), path);
}

} // namespace fsop
