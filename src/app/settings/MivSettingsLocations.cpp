#include "app/settings/MivSettingsLocations.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ObjectArchive.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/TrustedPlace.h"
#include "platform/XdgBaseFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// New places use the lower-case folder desktops expect; the old names are
// only looked at to move what is there.
const QString kFolder = QStringLiteral("mivo");
const QString kOldFolder = QStringLiteral("MIVO");
const QString kSettingsFile = QStringLiteral("settings.plist");
const QString kOldSettingsFile = QStringLiteral("mivo-data-demo.plist");
const QString kPreferencesFile = QStringLiteral("pl.olmi.Mivo.plist");

QString configHome() { return plat::xdgBaseFolder("XDG_CONFIG_HOME", ".config"); }
QString dataHome() { return plat::xdgBaseFolder("XDG_DATA_HOME", ".local/share"); }

bool exists(const QString& path)
{
    struct stat info {};
    return plat::Path::lstat(path, &info) == 0;
}

bool isFolder(const QString& path)
{
    struct stat info {};
    return plat::Path::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Why an old place is not taken (another user's file or folder on the way,
// one others may write); empty when it may be.
QString whyNotTaken(const QString& old)
{
    const plat::TrustedPlace::Walk walk = plat::TrustedPlace::walk(old);
    if (walk.isTrusted())
        return QString();
    return walk.tooManyLinks() ? QStringLiteral("too many links") : walk.whyNot;
}

// An old place that is refused holds nothing of this user's to read: it is
// passed over as if it were not there, so the new place is written instead
// of a place no save can reach.
QString inUse(const QString& current, const QString& old)
{
    return !exists(current) && exists(old) && whyNotTaken(old).isEmpty() ? old : current;
}

void moveOnce(const QString& what, const QString& from, const QString& to)
{
    if (!exists(from) || exists(to))
        return;
    if (const QString why = whyNotTaken(from); !why.isEmpty()) {
        MIV_LOG_WARN(QStringLiteral("The %1 at the old place '%2' is left alone and not used: %3").arg(what, from, why));
        return;
    }
    plat::Error error;
    if (MivSettingsLocations::moveFile(from, to, &error)) {
        MIV_LOG_INFO(QStringLiteral("The %1 moved from '%2' to '%3'").arg(what, from, to));
        return;
    }
    MIV_LOG_ERROR(QStringLiteral("The %1 could not be moved from '%2' to '%3', so it is used where it is: %4")
                      .arg(what, from, to, error.description()));
}

} // namespace

QString MivSettingsLocations::configFolderPath()
{
    return plat::PathString::appendingPathComponent(configHome(), kFolder);
}

QString MivSettingsLocations::dataFolderPath() { return plat::PathString::appendingPathComponent(dataHome(), kFolder); }

QString MivSettingsLocations::settingsFilePath()
{
    return plat::PathString::appendingPathComponent(configFolderPath(), kSettingsFile);
}

QString MivSettingsLocations::preferencesFilePath()
{
    return plat::PathString::appendingPathComponent(configFolderPath(), kPreferencesFile);
}

QString MivSettingsLocations::oldDataFolderPath()
{
    return plat::PathString::appendingPathComponent(dataHome(), kOldFolder);
}

QString MivSettingsLocations::oldSettingsFilePath()
{
    return plat::PathString::appendingPathComponent(oldDataFolderPath(), kOldSettingsFile);
}

QString MivSettingsLocations::oldPreferencesFilePath()
{
    return plat::PathString::appendingPathComponent(plat::PathString::appendingPathComponent(configHome(), kOldFolder),
                                                    kPreferencesFile);
}

QString MivSettingsLocations::settingsFileInUse() { return inUse(settingsFilePath(), oldSettingsFilePath()); }

QString MivSettingsLocations::preferencesFileInUse() { return inUse(preferencesFilePath(), oldPreferencesFilePath()); }

QString MivSettingsLocations::dataFolderInUse() { return inUse(dataFolderPath(), oldDataFolderPath()); }

QString MivSettingsLocations::trustedDataFolder()
{
    const QString folder = dataFolderInUse();
    plat::Error error;
    if (plat::TrustedPlace::makeFolder(folder, &error))
        return folder;
    MIV_LOG_ERROR(QStringLiteral("The data folder '%1' is not used: %2").arg(folder, error.description()));
    return QString();
}

void MivSettingsLocations::moveFromOldPlaces()
{
    moveOnce(QStringLiteral("settings file"), oldSettingsFilePath(), settingsFilePath());
    const QString oldDefaults = oldPreferencesFilePath();
    moveOnce(QStringLiteral("preferences file"), oldDefaults, preferencesFilePath());
    // The old configuration folder held nothing else; one the user filled
    // with more stays (rmdir refuses a folder that is not empty).
    if (!exists(oldDefaults))
        ::rmdir(plat::Path::toNative(plat::PathString::deletingLastPathComponent(oldDefaults)).constData());

    // The data folder moves whole, by one rename beside it, once the
    // settings file is out of it: a settings file that could not move is
    // read in the old folder, which therefore stays.
    const QString oldData = oldDataFolderPath();
    const QString data = dataFolderPath();
    if (!isFolder(oldData) || exists(oldSettingsFilePath()))
        return;
    if (const QString why = whyNotTaken(oldData); !why.isEmpty()) {
        MIV_LOG_WARN(QStringLiteral("The old data folder '%1' is left alone and not used: %2").arg(oldData, why));
        return;
    }
    // An empty new folder (made by a tool that asked for the path before
    // this ran) gives way; one with anything in it wins.
    if (isFolder(data))
        ::rmdir(plat::Path::toNative(data).constData());
    if (exists(data))
        return;
    if (plat::Path::renameNoReplaceOrCheck(oldData, data) == 0) {
        MIV_LOG_INFO(QStringLiteral("The data folder moved from '%1' to '%2'").arg(oldData, data));
        return;
    }
    const plat::Error error = plat::errorFromErrno(errno, plat::FileAccess::Writing, data);
    MIV_LOG_ERROR(QStringLiteral("The data folder could not be moved from '%1' to '%2', so it is used where it is: %3")
                      .arg(oldData, data, error.description()));
}

bool MivSettingsLocations::makeFolderFor(const QString& file, plat::Error* error)
{
    if (plat::ObjectArchive::placeOf(file, plat::FileAccess::Writing, error).isNull())
        return false;
    const QString folder = plat::PathString::deletingLastPathComponent(file);
    // The settings are the user's alone. A link planted while this runs is
    // met by the read or the write that follows, which look again.
    if (!plat::Path::makePath(folder, 0700)) {
        plat::Error::assign(error, plat::errorFromErrno(errno, plat::FileAccess::Writing, folder));
        return false;
    }
    return true;
}

bool MivSettingsLocations::moveFile(const QString& from, const QString& to, plat::Error* error)
{
    if (!makeFolderFor(to, error))
        return false;
    if (plat::Path::renameNoReplaceOrCheck(from, to) == 0)
        return true;
    const int renameError = errno;
    if (renameError != EXDEV) {
        plat::Error::assign(error, plat::errorFromErrno(renameError, plat::FileAccess::Writing, to));
        return false;
    }
    // Another file system: the copy is complete and on disk before the
    // original goes.
    plat::Error readError;
    const std::optional<QByteArray> bytes = plat::ObjectArchive::readBytes(from, &readError);
    if (!bytes) {
        plat::Error::assign(error, readError.isNull() ? plat::errorFromErrno(ENOENT, plat::FileAccess::Reading, from)
                                                      : readError);
        return false;
    }
    if (exists(to)) {
        plat::Error::assign(error, plat::errorFromErrno(EEXIST, plat::FileAccess::Writing, to));
        return false;
    }
    if (!plat::ObjectArchive::writeBytesAtomically(to, *bytes, error))
        return false;
    if (plat::Path::unlink(from) != 0) {
        // Both are there now; the new one wins from here on.
        MIV_LOG_WARN(QStringLiteral("'%1' was copied to '%2' but could not be removed: %3")
                         .arg(from, to, plat::errorFromErrno(errno, plat::FileAccess::Writing, from).description()));
    }
    return true;
}
