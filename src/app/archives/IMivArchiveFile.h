#pragma once

#include "FileData/IMivRemoteFile.h"

class MivSkippedEntries;

// An item inside or at the top of an archive.
class IMivArchiveFile : public virtual IMivRemoteFile
{
public:
    // The entries at or below the item that a copy of it cannot make and
    // no listing shows (devices, FIFOs, sockets, hard links to a file the
    // archive lacks, entries stored below a link), added to into: a copy
    // out leaves them out as an unpacking of the whole archive does, and
    // says so.
    virtual void leftOutBelow(MivSkippedEntries& into) const { Q_UNUSED(into); }
    // The key of the bytes the item shares with other entries through the
    // archive's hard links (the same for each of them, and for no other
    // entry of any archive); empty for an item that shares its bytes with
    // none. A copy out makes each later one a hard link to the first file
    // written, as the archive's own unpacking does.
    virtual QString sharedBytesKey() const { return QString(); }
};
