#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/archives/IMivArchiveFile.h"

#include <QString>
#include <QStringList>

#include <optional>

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

    // --- What an unpacking asks before it writes ---

    // Whether the last reading of the archive failed; its error was shown.
    virtual bool readFailed() const { return false; }
    // How many entries were left out of the listing for their unsafe names;
    // the first few names are appended to names.
    virtual qsizetype refusedEntries(QStringList* names) const
    {
        Q_UNUSED(names);
        return 0;
    }
    // The bytes the archive's files take unpacked, where the archive tells
    // them without being unpacked (read now, when that is cheap); none when
    // that is not known.
    virtual std::optional<quint64> unpackedSize() { return std::nullopt; }
};
