#pragma once

#include "app/dropbox/MivDropboxAuthResult.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// What the account manager tells the preferences. Every call comes on the
// GUI thread; a receiver leaves the ones it has no use for as they are.
class IMivDropboxV2Delegate
{
public:
    virtual ~IMivDropboxV2Delegate() = default;

    // A redirect was handled (a result), or the account was unlinked (none).
    virtual void handleDropboxAuthWithResult(const std::optional<MivDropboxAuthResult>&) {}
    // "UserName", "email", "UserID", "ReferralLink".
    virtual void accountInfoLoaded(const QVariantMap&) {}
    // The service's text of why the account could not be read.
    virtual void accountInfoLoadFailed(const QString&) {}
};
