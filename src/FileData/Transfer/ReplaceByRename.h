#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>

// How an upload written under a temporary name in the target's folder takes
// the target's place on a server whose rename never replaces a name (SFTP
// version 3, many FTP servers). The old file steps aside under a temporary
// name of its own first, so a complete file carries one of the names at
// every moment, and the old one comes back when the new one cannot take its
// place. Names are the server's bytes, whole paths or names in one folder,
// as the steps take them.
struct ReplaceByRename
{
    // ".mivo-tmp-" and an upper-case UUID: hidden, and never a user's name.
    static constexpr const char* kTemporaryPrefix = ".mivo-tmp-";
    static QByteArray temporaryName();

    std::function<bool(const QByteArray& from, const QByteArray& to, plat::Error* error)> rename;
    std::function<bool(const QByteArray& name)> remove;
    std::function<bool(const QByteArray& name)> exists;

    // The temporary becomes the target; aside is the name the old target
    // takes meanwhile. On failure *error says why, the temporary is removed
    // unless it is the only copy of the new file left, and the old target is
    // as it was.
    bool commit(const QByteArray& temporary, const QByteArray& target, const QByteArray& aside,
                plat::Error* error) const;
};
