#include "ToolArguments.h"

#include "platform/Path.h"
#include "platform/PathString.h"

#include <QUrl>

#include <climits>
#include <cstring>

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
    if (!::getcwd(buffer, sizeof buffer))
        return path;
    return plat::PathString::appendingPathComponent(plat::Path::fromNative(QByteArray(buffer)), path);
}

bool isFtpListing(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "ls") != 0)
        return false;
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("ftp") || url.scheme() == QLatin1String("ftps"));
}

} // namespace fsop
