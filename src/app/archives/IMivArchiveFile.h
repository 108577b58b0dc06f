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
};
