#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/archives/IMivArchiveFile.h"

#include <QString>

// The item at the top of an open archive.
class IMivArchiveRoot : public virtual IMivArchiveFile
{
public:
    // The scheme word of the archive's path keys.
    virtual QString prefix() const = 0;
    // The item of the entry at the inner path (a placeholder when the
    // archive holds none), or null.
    virtual MivFileDataPtr entryForPath(const QString& path) = 0;
    // Tries the password on the archive; throws when it is refused.
    virtual void processPassword(const QString& password) = 0;
    // The item the root stands for: the remote archive when there is one,
    // else the local one.
    virtual MivFileDataPtr operData() const = 0;
    // Whether the archive keeps folders; one in a flat format (ar) holds
    // files only, and an operation that would put a folder there is refused.
    virtual bool holdsFolders() const { return true; }
};
