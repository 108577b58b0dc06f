#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QStringList>

#include <memory>

class IDecompressHandler;
class IMivDecompressPlugin;

// Unpacks a whole archive by its plug-in in one pass over it, into a hidden
// folder of its own in the target (plat::OwnedTemporary), and then gives
// its top entries their names in the target. The plug-in writes over what it
// meets, unasked, and the archive's top names are known only once the
// archive has been read to its end: staged, the archive is read once, and
// nothing in the target is touched unless every top name is free there.
//
// A failed or cancelled unpacking leaves nothing in the target; a killed
// one leaves the hidden folder, which the next writer into the target
// removes.
class MivStagedUnpack
{
public:
    enum class Outcome {
        Done,
        // The plug-in succeeded and made nothing: the archive holds no
        // entry, or only entries left out.
        Empty,
        // The plug-in failed and has told the user why.
        Failed,
        // A top name is taken in the target, the target cannot hold the
        // hidden folder, or the plug-in handed the archive back: nothing
        // was changed there, and the entries are for the operation to copy
        // one by one, settling conflicts.
        Declined,
    };

    // root: the archive's root, open and read, for a plug-in that takes
    // the entries from it. When done, madeTops (if given) gets the names
    // the unpacking made in the target.
    static Outcome unpack(IMivDecompressPlugin& unpacker, const MivFileDataPtr& archive, const MivFileDataPtr& root,
                          const MivFileDataPtr& target, const std::shared_ptr<IDecompressHandler>& handler,
                          QStringList* madeTops = nullptr);
};
