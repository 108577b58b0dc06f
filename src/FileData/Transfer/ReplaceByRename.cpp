/*
 * Puts an uploaded file in the place of an old one through the rename, remove and exists
 * callbacks. commit() tries a direct rename first, then moves the old target aside, retries, and
 * either removes the old file or moves it back.
 */
#include "FileData/Transfer/ReplaceByRename.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QUuid>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ReplaceByRename", text); }

} // namespace

QString ReplaceByRename::temporaryName()
{
    // The prefix has 10 characters and the UUID 36, so a name is 46 long.
    return QLatin1String(kTemporaryPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool ReplaceByRename::commit(const QString& temporary, const QString& target, const QString& aside,
                             plat::Error* error) const
{
    plat::Error refused;
    // Enough when no target exists or the back-end's rename replaces it.
    if (rename(temporary, target, &refused))
        return true;
    MIV_LOG_INFO(QStringLiteral("Upload: %1 could not be renamed to %2: %3").arg(temporary, target, refused.description()));
    const auto failure = [&](const plat::Error& cause) {
        return plat::Error(cause.domain(), cause.code(),
                           tr("The uploaded file could not take the place of \"%1\": %2")
                               .arg(target, cause.localizedDescription()));
    };
    // Nothing to step aside: the rename failed for its own reason.
    if ((exists && !exists(target)) || !rename(target, aside, nullptr)) {
        // The target is still untouched here. The first rename's error is reported, since the
        // aside step's own error is not collected.
        plat::Error::assign(error, failure(refused));
        remove(temporary);
        return false;
    }
    plat::Error again;
    if (rename(temporary, target, &again)) {
        // The new file is already in place, so a failed removal only leaves a leftover and does
        // not fail the commit.
        if (!remove(aside))
            MIV_LOG_WARN(QStringLiteral("Upload: the replaced file stays as %1").arg(aside));
        return true;
    }
    if (!rename(aside, target, nullptr)) {
        // Both complete files stay, each under a name the user is told.
        plat::Error::assign(error, plat::Error(again.domain(), again.code(),
                                               tr("The uploaded file could not take the place of \"%1\"; the old "
                                                  "file is kept as \"%2\" and the new one as \"%3\": %4")
                                                   .arg(target, aside, temporary,
                                                        again.localizedDescription())));
        return false;
    }
    plat::Error::assign(error, failure(again));
    // The old target has its name back, so the temporary can go.
    remove(temporary);
    return false;
}
