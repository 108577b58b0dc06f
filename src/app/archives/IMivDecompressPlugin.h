#pragma once

#include "FileData/MivFileDataTypes.h"

#include <memory>

class IDecompressHandler;

// An archive plug-in that unpacks an archive into a local folder by itself;
// callers test for it (dynamic_cast) before they ask.
class IMivDecompressPlugin
{
public:
    virtual ~IMivDecompressPlugin() = default;
    // Unpacks, asking the handler whether it was cancelled and reporting
    // progress to it; true on success.
    virtual bool decompressFileData(const MivFileDataPtr& archive, const MivFileDataPtr& toDest,
                                    const std::shared_ptr<IDecompressHandler>& handler) = 0;
};
