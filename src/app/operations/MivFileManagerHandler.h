#pragma once

#include "platform/LocalFileOperation.h"

#include <QString>

namespace plat {
class Error;
}

// How a copy that fills an existing folder (the settings import) treats
// errors: it goes on past an entry that already exists at the destination,
// which stays as it is, and stops at any other error.
class MivFileManagerHandler
{
public:
    // true exactly for the file-exists error (code 516).
    bool shouldProceedAfterError(const plat::Error& error, const QString& fromPath, const QString& toPath) const;
    // The same decision as the policy of the local copy routine's merge: a
    // name taken at the destination is skipped, anything else refused.
    plat::LocalFileOperation::ConflictHandler conflictHandler() const;
};
