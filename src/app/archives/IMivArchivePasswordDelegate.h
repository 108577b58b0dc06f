#pragma once

#include <QString>

// Gives an archive root the password of an encrypted archive.
class IMivArchivePasswordDelegate
{
public:
    virtual ~IMivArchivePasswordDelegate() = default;
    // Null when it has none (any more).
    virtual QString password() = 0;
};
