/*
 * Translates errno values into errors and 32-bit statuses, and statuses into text, by searching
 * constant tables. errorFromErrno and statusFromErrno share one errno table, so a file error and
 * its status stay in step. An error built here carries its errno in the POSIX domain, either
 * directly or as the underlying error, and statusFromError relies on that to get back to a status.
 * No function keeps state between calls.
 */
#include "platform/PosixError.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// One errno with its file error code for each kind of access and a status that does not depend on
// the access. The rows are filled by position, so the order of the fields matters: ENOENT gives
// 260 when reading, 4 otherwise, and status -43 in each case.
struct ErrnoMapping
{
    int err;
    qint64 readingCode;
    qint64 writingCode;
    qint64 otherCode;
    qint32 status;
};

// The one place that decides which errno becomes which file error. Every
// errno not listed stays a POSIX error (EXDEV keeps its 18, which callers test).
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, fileerr::FileReadNoSuchFileError, fileerr::FileNoSuchFileError, fileerr::FileNoSuchFileError,
     osstatus::fnfErr},
    {EACCES, fileerr::FileReadNoPermissionError, fileerr::FileWriteNoPermissionError, fileerr::FileWriteNoPermissionError,
     osstatus::afpAccessDenied},
    {EPERM, fileerr::FileReadNoPermissionError, fileerr::FileWriteNoPermissionError, fileerr::FileWriteNoPermissionError,
     osstatus::afpAccessDenied},
    {EEXIST, fileerr::FileWriteFileExistsError, fileerr::FileWriteFileExistsError, fileerr::FileWriteFileExistsError,
     osstatus::dupFNErr},
    {ENOSPC, fileerr::FileWriteOutOfSpaceError, fileerr::FileWriteOutOfSpaceError, fileerr::FileWriteOutOfSpaceError,
     osstatus::dskFulErr},
};

struct StatusEntry
{
    qint32 status;
    const char* name;
    const char* comment;
};

constexpr StatusEntry kStatuses[] = {
    {osstatus::noErr, "noErr", "No error"},
    {osstatus::fnfErr, "fnfErr", "File not found"},
    {osstatus::dupFNErr, "dupFNErr", "duplicate filename (rename)"},
    {osstatus::dskFulErr, "dskFulErr", "Disk full"},
    {osstatus::ioErr, "ioErr", "I/O error"},
    {osstatus::bdNamErr, "bdNamErr", "Bad file name"},
    {osstatus::paramErr, "paramErr", "Invalid parameter"},
    {osstatus::badMovErr, "badMovErr", "A folder cannot go into itself"},
    {osstatus::userCanceledErr, "userCanceledErr", "The user canceled the operation"},
    {osstatus::afpAccessDenied, "afpAccessDenied", "Insufficient access privileges for operation"},
};

struct SecurityEntry
{
    qint32 status;
    const char* message;
};

// Kept apart from kStatuses because the numbers overlap: -36, -50, -128 and 0 appear in both
// tables with different texts.
constexpr SecurityEntry kSecurityStatuses[] = {
    {osstatus::errSecSuccess, "No error."},
    {osstatus::errSecIO, "I/O error."},
    {osstatus::errSecParam, "One or more parameters passed to a function were not valid."},
    {osstatus::errSecAllocate, "Failed to allocate memory."},
    {osstatus::errSecUserCanceled, "User canceled the operation."},
    {osstatus::errSecAuthFailed, "The user name or passphrase you entered is not correct."},
    {osstatus::errSecNoSuchKeyring, "The specified keyring could not be found."},
    {osstatus::errSecDuplicateItem, "The specified item already exists in the keyring."},
    {osstatus::errSecItemNotFound, "The specified item could not be found in the keyring."},
    {osstatus::errSecInteractionNotAllowed, "User interaction is not allowed."},
    {osstatus::errSecDecode, "Unable to decode the provided data."},
};

// The result points into the constant table, so it stays valid and is not to be freed; nullptr
// means the status is not listed.
const StatusEntry* findStatus(qint32 status)
{
    for (const StatusEntry& entry : kStatuses) {
        if (entry.status == status)
            return &entry;
    }
    return nullptr;
}

QString describe(int err, const QString& path)
{
    const QString text = errnoText(err);
    // Both values go into one arg() call, so a "%2" inside the path is left as it is and not
    // replaced by the text.
    return path.isEmpty() ? text : QStringLiteral("%1: %2").arg(path, text);
}

QVariantMap userInfo(int err, const QString& path)
{
    QVariantMap info;
    info.insert(QLatin1String(kLocalizedDescriptionKey), describe(err, path));
    if (!path.isEmpty())
        info.insert(QLatin1String(kFilePathErrorKey), path);
    return info;
}

} // namespace

QString errnoText(int err)
{
    char buffer[256];
    // GNU strerror_r: answers either buffer or a static text.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    // Copies the text before buffer goes out of scope, and decodes it from the locale's encoding,
    // in which the system writes it.
    return QString::fromLocal8Bit(text);
}

Error posixError(int err, const QString& path)
{
    return Error(QLatin1String(kPosixErrorDomain), err, userInfo(err, path));
}

Error errorFromErrno(int err, FileAccess access, const QString& path)
{
    for (const ErrnoMapping& mapping : kErrnoMappings) {
        if (mapping.err != err)
            continue;
        // The access matters only for the code: EACCES gives 257 for Reading and 513 for Writing
        // or Other.
        const qint64 code = access == FileAccess::Reading ? mapping.readingCode
                            : access == FileAccess::Writing ? mapping.writingCode
                                                            : mapping.otherCode;
        // The underlying error keeps the errno that the file code loses: EACCES and EPERM share
        // their codes. Without it statusFromError would find no POSIX error and answer ioErr.
        return Error(QLatin1String(kFileErrorDomain), code, userInfo(err, path)).withUnderlyingError(posixError(err, path));
    }
    return posixError(err, path);
}

qint32 statusFromErrno(int err)
{
    // A read-only volume refuses as a permission does.
    if (err == EROFS)
        return osstatus::afpAccessDenied;
    // Decided here and not in kErrnoMappings, since a row there would also make errorFromErrno
    // return a file error for this errno.
    if (err == ECANCELED)
        return osstatus::userCanceledErr;
    for (const ErrnoMapping& mapping : kErrnoMappings) {
        if (mapping.err == err)
            return mapping.status;
    }
    return osstatus::ioErr;
}

// Checks run from the most direct answer to the least: no error, a status carried as the code,
// then an errno somewhere in the chain. Only the outermost error is tested for the status domain.
qint32 statusFromError(const Error& error)
{
    if (!error)
        return osstatus::noErr;
    if (error.domain() == QLatin1String(kOSStatusErrorDomain))
        return qint32(error.code());
    // Starts at the error itself, so a plain POSIX error is found in the first round. A file error
    // 260 built from ENOENT takes two rounds and gives -43.
    for (std::optional<Error> e = error; e; e = e->underlyingError()) {
        if (e->domain() == QLatin1String(kPosixErrorDomain))
            return statusFromErrno(int(e->code()));
    }
    return osstatus::ioErr;
}

QString statusName(qint32 status)
{
    const StatusEntry* entry = findStatus(status);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

QString statusComment(qint32 status)
{
    const StatusEntry* entry = findStatus(status);
    return entry ? QString::fromLatin1(entry->comment) : QString();
}

// Searches only the keyring table, so -50 gets the keyring's wording here and "Invalid parameter"
// from statusComment.
QString securityStatusMessage(qint32 status)
{
    for (const SecurityEntry& entry : kSecurityStatuses) {
        if (entry.status == status)
            return QString::fromLatin1(entry.message);
    }
    return QString();
}

} // namespace plat
