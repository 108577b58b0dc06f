#pragma once

#include "app/archives/IMivDecompressPlugin.h"

#include <QString>

#include <memory>

class IDecompressHandler;
class MivZipRoot;

// Unpacks a whole zip into a local folder in one pass on the calling
// thread, from the entry tree its open root has read: the same tree, and
// the same judgement, as a copy of its entries one by one (names the tree
// refused, names an earlier entry holds, entries below a link, links that
// lead out of the folder, paths the file system cannot hold are left out
// and told to the handler), so
// the user sees the same entries and the same message either way. Files,
// folders and links are written by MivUnpackFolder, relative to the
// folder's descriptor, never through a link.
//
// What a copy of the entries settles by asking or telling the user (an
// encrypted entry, a damaged one, a full disk, a name it refuses aloud) is
// handed back unsaid, for the caller to copy the entries one by one; a
// cancel fails unsaid. Either way the entry being written is removed, and
// the rest is for the caller to remove: it unpacks into a hidden folder of
// its own (MivStagedUnpack).
class MivZipExtractor
{
public:
    static IMivDecompressPlugin::Unpacked extract(MivZipRoot& root, const QString& folder,
                                                  const std::shared_ptr<IDecompressHandler>& handler);
};
