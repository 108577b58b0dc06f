#include "FileData/Transfer/ReplaceByRename.h"

#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QUuid>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ReplaceByRename", text); }

QString shown(const QByteArray& name) { return plat::Path::fromNative(name); }

} // namespace

QByteArray ReplaceByRename::temporaryName()
{
    return QByteArray(kTemporaryPrefix) + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

bool ReplaceByRename::commit(const QByteArray& temporary, const QByteArray& target, const QByteArray& aside,
                             plat::Error* error) const
{
    plat::Error refused;
    if (rename(temporary, target, &refused))
        return true;
    const auto failure = [&](const plat::Error& cause) {
        return plat::Error(cause.domain(), cause.code(),
                           tr("The uploaded file could not take the place of \"%1\": %2")
                               .arg(shown(target), cause.localizedDescription()));
    };
    // Nothing to step aside: the rename failed for its own reason.
    if (!exists(target) || !rename(target, aside, nullptr)) {
        plat::Error::assign(error, failure(refused));
        remove(temporary);
        return false;
    }
    plat::Error again;
    if (rename(temporary, target, &again)) {
        if (!remove(aside))
            MIV_LOG_WARN(QStringLiteral("Upload: the replaced file stays as %1").arg(shown(aside)));
        return true;
    }
    if (!rename(aside, target, nullptr)) {
        // Both complete files stay, each under a name the user is told.
        plat::Error::assign(error, plat::Error(again.domain(), again.code(),
                                               tr("The uploaded file could not take the place of \"%1\"; the old "
                                                  "file is kept as \"%2\" and the new one as \"%3\": %4")
                                                   .arg(shown(target), shown(aside), shown(temporary),
                                                        again.localizedDescription())));
        return false;
    }
    plat::Error::assign(error, failure(again));
    remove(temporary);
    return false;
}
