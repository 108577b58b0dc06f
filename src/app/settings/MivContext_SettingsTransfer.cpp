#include "app/settings/MivContext.h"

#include "FileData/IMivLocalFile.h"
#include "FileData/Local/MivLocalEntries.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/dropbox/MivDropboxManagerV2.h"
#include "app/settings/IMivSettingsZip.h"
#include "app/settings/MivSettingsCloudTransfer.h"
#include "app/settings/MivSettingsLocations.h"
#include "platform/Log.h"
#include "platform/ObjectArchive.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/ReadAll.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

const QString kExportFolder = QStringLiteral("mivo-settings");
// The program folder's name inside an export, as every version writes it.
const QString kProgramFolder = QStringLiteral("MIVO");
const QString kPreferencesFile = QStringLiteral("pl.olmi.Mivo.plist");
// The settings file's name inside an export (its name before it moved).
const QString kExportedSettingsFile = QStringLiteral("mivo-data-demo.plist");

QString tr(const char* text) { return QCoreApplication::translate("MivContext", text); }

bool isFolder(const QString& path)
{
    struct stat info {};
    return plat::Path::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const QString& path)
{
    struct stat info {};
    return plat::Path::lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

QString localPath(const MivFileDataPtr& item)
{
    return item && dynamic_cast<const IMivLocalFile*>(item.get()) ? item->sourcePath() : QString();
}

// A file put in place of another that may sit on another file system: a
// rename where it can, else its bytes written beside the target and renamed
// over it. A settings file linked elsewhere stays linked: the file goes
// where the link leads, as a save writes it, and nothing goes through a
// link the settings do not follow. The folder is made when missing.
bool replaceFile(const QString& from, const QString& to, plat::Error* error)
{
    if (!MivSettingsLocations::makeFolderFor(to, error))
        return false;
    const QString target = plat::ObjectArchive::placeOf(to, plat::FileAccess::Writing, error);
    if (target.isNull())
        return false;
    const int renamed = MivLocalEntries::replaceEntry(from, target);
    if (renamed != EXDEV) {
        if (renamed)
            *error = plat::errorFromErrno(renamed, plat::FileAccess::Writing, to);
        return !renamed;
    }
    const int fd = plat::Path::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QByteArray bytes;
    const int readError = fd < 0 ? errno : plat::readAll(fd, &bytes);
    if (fd >= 0)
        ::close(fd);
    if (readError) {
        *error = plat::errorFromErrno(readError, plat::FileAccess::Reading, from);
        return false;
    }
    return plat::ObjectArchive::writeBytesAtomically(target, bytes, error);
}

// The file a settings file's reads go to, when it is one there: a link of
// the user's is followed, another user's is not.
QString readablePlace(const QString& path)
{
    const QString place = plat::ObjectArchive::placeOf(path, plat::FileAccess::Reading, nullptr);
    return !place.isNull() && isFile(place) ? place : QString();
}

// "settings_2024_03_07.zip" -> "2024-03-07": every "settings_" and ".zip"
// removed (case as written), "_" turned into "-".
QString exportStem(const QString& name)
{
    QString stem = name;
    stem.remove(QStringLiteral("settings_"));
    stem.remove(QStringLiteral(".zip"));
    return stem.replace(u'_', u'-');
}

struct PendingImport
{
    plat::Mutex lock;
    MivFileDataPtr zip MIV_GUARDED_BY(lock);
};

PendingImport& pendingImport()
{
    static PendingImport pending;
    return pending;
}

// Not owned: the file operations register an object that lives as long as
// the process.
std::atomic<const IMivSettingsZip*> g_settingsZip{nullptr};

// Without a registered zip nothing is packed or unpacked: -302 (not
// written) and -301 (not read).
bool packZip(const QList<IMivSettingsZip::Source>& sources, const QString& zipPath, plat::Error* error)
{
    if (const IMivSettingsZip* zip = g_settingsZip.load())
        return zip->pack(sources, zipPath, error);
    *error = MivErrorPresenter::makeFileOperationErrorWithCode(-302, tr("Settings cannot be packed here"));
    return false;
}

std::optional<QStringList> unpackZip(const QString& zipPath, const QString& folder, plat::Error* error)
{
    if (const IMivSettingsZip* zip = g_settingsZip.load())
        return zip->unpack(zipPath, folder, error);
    *error = MivErrorPresenter::makeFileOperationErrorWithCode(-301, tr("Settings cannot be unpacked here"));
    return std::nullopt;
}

} // namespace

void MivContext::setSettingsZip(const IMivSettingsZip* zip)
{
    g_settingsZip.store(zip);
}

QString MivContext::programFolderPath()
{
    // The folder holds data only its owner should read; one another user
    // may change is none of the user's.
    return MivSettingsLocations::trustedDataFolder();
}

QString MivContext::preferencesFilePath() { return MivSettingsLocations::preferencesFileInUse(); }

QString MivContext::settingsExportFileName(const QDate& date)
{
    return QStringLiteral("settings_%1.zip").arg(date.toString(QStringLiteral("yyyy_MM_dd")));
}

void MivContext::exportSettingsToDropbox()
{
    const MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
    if (manager.isLinked())
        MivSettingsCloudTransfer::exportSettings(manager.client());
}

void MivContext::importSettingsFromDropbox()
{
    const MivDropboxManagerV2& manager = MivDropboxManagerV2::dropBoxManager();
    if (manager.isLinked())
        MivSettingsCloudTransfer::importSettings(manager.client());
}

MivFileDataPtr MivContext::exportSettingsTo(const MivFileDataPtr& folder, plat::Error* error)
{
    const QString target = localPath(folder);
    if (target.isEmpty()) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(-302, tr("Settings can only be packed into a local folder"));
        return nullptr;
    }
    // Only what exists is packed; the folder entry itself always is.
    QList<IMivSettingsZip::Source> sources{{kExportFolder, QString()}};
    // Settings files linked elsewhere go with the files they lead to.
    const QString preferences = readablePlace(preferencesFilePath());
    if (!preferences.isNull())
        sources.append({kExportFolder + u'/' + kPreferencesFile, preferences});
    const QString program = programFolderPath();
    if (isFolder(program))
        sources.append({kExportFolder + u'/' + kProgramFolder, program});
    // An export keeps the layout every version reads: the settings file in
    // the program folder under its old name, though it lives in the
    // configuration folder now. Where it could not move there, it is still
    // that file of the program folder and goes with the folder.
    const QString settingsFile = readablePlace(pathForContextDataFile());
    if (!settingsFile.isNull()
        && (program.isNull() || !isFile(plat::PathString::appendingPathComponent(program, kExportedSettingsFile))))
        sources.append({kExportFolder + u'/' + kProgramFolder + u'/' + kExportedSettingsFile, settingsFile});

    const QString name = settingsExportFileName(QDate::currentDate());
    const QString zipPath = plat::PathString::appendingPathComponent(target, name);
    plat::Error packError;
    if (!packZip(sources, zipPath, &packError)) {
        MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(packError.description()));
        if (error)
            *error = packError;
        return nullptr;
    }
    MIV_LOG_INFO(QStringLiteral("Settings packed as file %1").arg(zipPath));
    return MivFileDataManager::makeFreshInstanceForString(zipPath, true);
}

bool MivContext::checkSettingsExport(const QString& zipPath, plat::Error* error)
{
    const QString scratch = MivFileUtils::createLocalTempFile(true, true);
    if (scratch.isNull()) {
        *error = plat::errorFromErrno(errno, plat::FileAccess::Writing, plat::PathString::temporaryDirectory());
        return false;
    }
    const auto removeScratch = qScopeGuard([&scratch] { MivLocalEntries::removeEntry(scratch); });
    const std::optional<QStringList> unpacked = unpackZip(zipPath, scratch, error);
    if (!unpacked)
        return false;
    if (!isFolder(plat::PathString::appendingPathComponent(scratch, kExportFolder))) {
        *error = MivErrorPresenter::makeFileOperationErrorWithCode(-303, tr("'%1' holds no exported settings").arg(zipPath));
        return false;
    }
    return true;
}

bool MivContext::importSettingsFrom(const MivFileDataPtr& zip, plat::Error* error)
{
    const QString program = programFolderPath();
    if (program.isNull()) {
        const plat::Error failure = MivErrorPresenter::makeFileOperationErrorWithCode(
            -302, tr("The data folder '%1' is not the user's alone, so no settings are imported into it")
                      .arg(MivSettingsLocations::dataFolderInUse()));
        MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(failure.description()));
        if (error)
            *error = failure;
        return false;
    }
    // Unpacked beside the program folder, so the new folder is renamed into
    // place on the same file system, never copied over it.
    const QString staging = plat::PathString::appendingPathComponent(
        plat::PathString::deletingLastPathComponent(program),
        QStringLiteral(".MIVO-import-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (plat::Path::mkdir(staging, 0700) != 0) {
        const plat::Error failure = plat::errorFromErrno(errno, plat::FileAccess::Writing, staging);
        MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(failure.description()));
        if (error)
            *error = failure;
        return false;
    }
    const auto removeStaging = qScopeGuard([&staging] { MivLocalEntries::removeEntry(staging); });

    const QString zipPath = localPath(zip);
    std::optional<QStringList> unpacked;
    plat::Error unpackError;
    if (!zipPath.isEmpty())
        unpacked = unpackZip(zipPath, staging, &unpackError);
    const QString settings = plat::PathString::appendingPathComponent(staging, kExportFolder);
    if (!unpacked || !isFolder(settings)) {
        if (unpacked)
            unpackError = MivErrorPresenter::makeFileOperationErrorWithCode(
                -303, tr("'%1' holds no exported settings").arg(zipPath));
        MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(unpackError.description()));
        if (error)
            *error = unpackError;
        return false;
    }
    MIV_LOG_DEBUG(QStringLiteral("Decompressed settings path: %1").arg(settings));

    bool replaced = true;
    const QString importedProgram = plat::PathString::appendingPathComponent(settings, kProgramFolder);
    if (isFolder(importedProgram)) {
        if (const int err = MivLocalEntries::replaceEntry(importedProgram, program)) {
            const plat::Error failure = plat::errorFromErrno(err, plat::FileAccess::Writing, program);
            MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(failure.description()));
            if (error)
                *error = failure;
            replaced = false;
        } else {
            // The exported settings file came with the folder; it belongs in
            // the configuration folder.
            const QString imported = plat::PathString::appendingPathComponent(program, kExportedSettingsFile);
            const QString target = MivSettingsLocations::settingsFilePath();
            if (isFile(imported) && imported != target) {
                plat::Error failure;
                if (!replaceFile(imported, target, &failure)) {
                    MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(failure.description()));
                    if (error)
                        *error = failure;
                    replaced = false;
                } else if (isFile(imported)) {
                    // Copied across file systems: no second copy stays
                    // behind to be exported instead of the real one.
                    plat::Path::unlink(imported);
                }
            }
        }
    } else {
        MIV_LOG_ERROR(QStringLiteral("Import settings error - app support path not available: %1").arg(importedProgram));
    }

    const QString importedPreferences = plat::PathString::appendingPathComponent(settings, kPreferencesFile);
    if (isFile(importedPreferences)) {
        plat::Error failure;
        if (!replaceFile(importedPreferences, preferencesFilePath(), &failure)) {
            MIV_LOG_ERROR(QStringLiteral("Error saving settings: %1").arg(failure.description()));
        }
    }
    return replaced;
}

QStringList MivContext::sortedSettingsExports(const QStringList& names)
{
    QStringList exports;
    for (const QString& name : names) {
        if (name.toLower().endsWith(QLatin1String(".zip")) && name.startsWith(QLatin1String("settings_")))
            exports.append(name);
    }
    // Newest first; a name whose date does not read keeps its place
    // against every other (a stable sort treats it as equal).
    const auto dateOf = [](const QString& name) { return QDate::fromString(exportStem(name), QStringLiteral("yyyy-MM-dd")); };
    std::stable_sort(exports.begin(), exports.end(), [&dateOf](const QString& a, const QString& b) {
        const QDate da = dateOf(a);
        const QDate db = dateOf(b);
        return da.isValid() && db.isValid() && da > db;
    });
    return exports;
}

QString MivContext::settingsExportTitle(const QString& name)
{
    return exportStem(name);
}

void MivContext::setPendingSettingsImport(MivFileDataPtr zip)
{
    PendingImport& pending = pendingImport();
    plat::MutexLock lock(pending.lock);
    pending.zip = std::move(zip);
}

MivFileDataPtr MivContext::pendingSettingsImport()
{
    PendingImport& pending = pendingImport();
    plat::MutexLock lock(pending.lock);
    return pending.zip;
}

bool MivContext::finishPendingSettingsImport()
{
    MivFileDataPtr zip;
    {
        PendingImport& pending = pendingImport();
        plat::MutexLock lock(pending.lock);
        zip = std::exchange(pending.zip, nullptr);
    }
    if (!zip)
        return false;
    // From here the archive on disk is the imported one (or, when the import
    // fails, the one the caller just wrote): no later save may replace it.
    stopSaving();
    return importSettingsFrom(zip);
}
