#pragma once

#include "FileData/IMivRemoteFile.h"

// Marker: an item inside or at the top of an archive.
class IMivArchiveFile : public virtual IMivRemoteFile
{};
