/*
 * Keeps the choice of which copy errors may be passed over in a single test, and adapts it to the
 * local copy routine by wrapping each conflict in a file-exists error and putting that to the same
 * test.
 */
#include "app/operations/MivFileManagerHandler.h"

#include "platform/Error.h"
#include "platform/PosixError.h"

bool MivFileManagerHandler::shouldProceedAfterError(const plat::Error& error, const QString&, const QString&) const
{
    return error.code() == plat::fileerr::FileWriteFileExistsError;
}

plat::LocalFileOperation::ConflictHandler MivFileManagerHandler::conflictHandler() const
{
    // Captures a copy of this object, so the returned function stays usable after the original is
    // gone.
    return [handler = *this](const plat::LocalFileOperation::Conflict& conflict) {
        // A conflict is the routine's form of the file-exists error.
        const plat::Error exists(QString::fromLatin1(plat::kFileErrorDomain), plat::fileerr::FileWriteFileExistsError,
                                 QVariantMap{{QString::fromLatin1(plat::kFilePathErrorKey), conflict.target}});
        plat::LocalFileOperation::Resolution resolution;
        resolution.kind = handler.shouldProceedAfterError(exists, conflict.source, conflict.target)
                              ? plat::LocalFileOperation::Resolution::Skip
                              : plat::LocalFileOperation::Resolution::Refuse;
        return resolution;
    };
}
