/*
 * Starts an application from a path and reports a failure as a launch status. The path is first
 * resolved to a file reference, then a regular desktop entry file goes to plat::Applications and
 * everything else is started as a process of its own. Both branches leave their error in one
 * place, which is mapped to a status and wrapped together with the path and the original error.
 */
#include "FileData/Extensions/ApplicationLauncher.h"

#include "FileData/Extensions/StringExtensions.h"
#include "platform/Path.h"
#include "platform/PosixError.h"

#include "platform/Applications.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <cerrno>

#include <sys/stat.h>

namespace ApplicationLauncher {

namespace {

plat::Error statusError(qint64 status, const QString& path, const plat::Error& underlying = {})
{
    QVariantMap info;
    info.insert(QLatin1String(plat::kFilePathErrorKey), path);
    plat::Error error(QString::fromLatin1(plat::kOSStatusErrorDomain), status, info);
    return underlying ? error.withUnderlyingError(underlying) : error;
}

// The launch status for a failure of the launcher below.
qint64 launchStatus(const plat::Error& error)
{
    if (error.domain() == QLatin1String(plat::kPosixErrorDomain)) {
        // Codes are read as errno values only inside the POSIX domain; the same number from
        // another domain falls through to the unknown status.
        if (error.code() == ENOENT)
            return plat::osstatus::kLSApplicationNotFoundErr;
        if (error.code() == EACCES || error.code() == EPERM)
            return plat::osstatus::afpAccessDenied;
    }
    return plat::osstatus::kLSUnknownErr;
}

} // namespace

bool launchApplicationAtPath(const QString& path, const QStringList& arguments, plat::Error* error)
{
    plat::Error::clear(error);
    // An empty path answers false with *error left clear, so callers must go by the returned
    // value.
    if (path.isEmpty())
        return false;

    // Turning the path into a file reference fails when nothing is there;
    // that error is the caller's.
    if (!StringExtensions::getFSRef(path, error))
        return false;
    // Zeroed so that, if stat fills nothing in, S_ISREG is false and the path takes the direct
    // start.
    struct stat info {};
    plat::Path::stat(path, &info);

    plat::Error failure;
    bool launched = false;
    // The name alone is not enough: a directory called "x.desktop" goes to the process branch.
    if (plat::Applications::isDesktopEntryPath(path) && S_ISREG(info.st_mode)) {
        launched = !plat::Applications::launch(path, arguments, &failure).empty();
    } else {
        plat::Process process(path, arguments);
        launched = process.start(&failure);
    }
    if (launched)
        return true;

    const qint64 status = launchStatus(failure);
    MIV_LOG_INFO(QStringLiteral("[%1 %2] LSOpenApplication() returned %3 for %4")
                     .arg(QStringLiteral("ApplicationLauncher"), QStringLiteral("launchApplicationAtPath"))
                     .arg(status)
                     .arg(path));
    plat::Error::assign(error, statusError(status, path, failure));
    return false;
}

} // namespace ApplicationLauncher
