#pragma once

#include <QString>

// The linked account as the current-account request describes it.
struct MivDropboxAccount
{
    QString accountId;
    QString displayName;
    QString email;
    QString referralLink;
};
