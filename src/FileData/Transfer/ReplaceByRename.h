#pragma once

#include "platform/Error.h"

#include <QString>

#include <functional>

// How an upload written under a temporary name in the target's folder takes
// the target's place on a server whose rename never replaces a name (SFTP
// version 3, many FTP servers). The old file steps aside under a temporary
// name of its own first, so a complete file carries one of the names at
// every moment, and the old one comes back when the new one cannot take its
// place. Names are whole paths or names in one folder, as the steps take
// them; a back-end whose names are bytes passes them through plat::Path's
// lossless pair.
struct ReplaceByRename
{
    // ".mivo-tmp-" and an upper-case UUID: hidden, and never a user's name.
    static constexpr const char* kTemporaryPrefix = ".mivo-tmp-";
    static QString temporaryName();

    std::function<bool(const QString& from, const QString& to, plat::Error* error)> rename;
    std::function<bool(const QString& name)> remove;
    // Optional: without it a target that is not there shows itself by a
    // failed rename to the aside name.
    std::function<bool(const QString& name)> exists;

    // The temporary becomes the target; aside is the name the old target
    // takes meanwhile. On failure *error says why, the temporary is removed
    // unless it is the only copy of the new file left, and the old target is
    // as it was.
    bool commit(const QString& temporary, const QString& target, const QString& aside, plat::Error* error) const;
};
