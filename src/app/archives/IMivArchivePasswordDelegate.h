#pragma once

#include <QString>

// Gives an archive root the password of an encrypted archive. A delegate
// may wait for the user; roots ask it from workers only, holding no lock.
class IMivArchivePasswordDelegate
{
public:
    // What the root asks about: the archive's name as the user knows it,
    // and whether the last password given for it was refused.
    struct Question
    {
        QString archive;
        bool refused = false;
    };

    virtual ~IMivArchivePasswordDelegate() = default;
    // Null when it has none (any more).
    virtual QString password(const Question& question) = 0;
};
