#pragma once

#include "FileData/MivFileDataTypes.h"

#include <memory>

class IDecompressHandler;

// An archive plug-in that unpacks an archive into a local folder by itself;
// callers test for it (dynamic_cast) before they ask.
class IMivDecompressPlugin
{
public:
    enum class Unpacked {
        Done,
        // Failed, and the user was told why (a cancel is told by no one).
        Failed,
        // Nothing is left in the folder and nothing was said: the archive
        // holds what this unpacking does not settle the way a copy of its
        // entries does (an encrypted entry, a damaged one, a full disk), so
        // the caller copies the entries one by one, which asks and tells.
        HandedBack,
    };

    virtual ~IMivDecompressPlugin() = default;
    // Unpacks, asking the handler whether it was cancelled and reporting
    // progress to it; true on success.
    virtual bool decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                                    const std::shared_ptr<IDecompressHandler>& handler) = 0;
    // The same for an archive whose root the caller holds open and read,
    // which a plug-in may take its entries from rather than read them again.
    virtual Unpacked unpackOpenArchive(const MivFileDataPtr& archive, const MivFileDataPtr& /*root*/,
                                       const MivFileDataPtr& toDest, const std::shared_ptr<IDecompressHandler>& handler)
    {
        return decompressFileData(archive, toDest, handler) ? Unpacked::Done : Unpacked::Failed;
    }
};
