#pragma once

#include "FileData/MivFileData.h"

#include <QString>

namespace mivtest {

// The folder's listed child of that name, hidden ones included; null when
// the folder is null or has none.
inline MivFileDataPtr listedChild(const MivFileDataPtr& folder, const QString& name)
{
    if (!folder)
        return nullptr;
    for (const MivFileDataPtr& item : folder->listElements(true, nullptr, nullptr)) {
        if (item->name() == name)
            return item;
    }
    return nullptr;
}

} // namespace mivtest
