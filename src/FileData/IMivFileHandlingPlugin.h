#pragma once

#include "FileData/IMivPlugin.h"
#include "FileData/MivFileDataTypes.h"

#include <QString>

namespace plat {
class Error;
}

// A plug-in that turns keys into items and opens items as folders (archives).
class IMivFileHandlingPlugin : public virtual IMivPlugin
{
public:
    virtual bool checkInstanceForPath(const QString& key) = 0;
    // Whether some key starting with start may be one checkInstanceForPath
    // claims: a listing asks once for its children instead of once a child.
    // Every key may be, unless the plug-in knows the keys it claims.
    virtual bool mayClaimKeysStartingWith(const QString& start)
    {
        (void)start;
        return true;
    }
    virtual MivFileDataPtr instanceForKey(const QString& key, plat::Error* error) = 0;
    // The plug-in item that opens the item (an archive's root), or null.
    virtual MivFileDataPtr openFileData(const MivFileDataPtr& data) = 0;
    // The item to select after leaving a plug-in item for withNewContextData, or null.
    virtual MivFileDataPtr closeFileData(const MivFileDataPtr& data, const MivFileDataPtr& withNewContextData) = 0;

protected:
    // For a plug-in that claims keys by how they begin: whether a key may
    // begin with both texts (one begins with the other).
    static bool keysMayBeginWithBoth(const QString& one, const QString& other)
    {
        return one.startsWith(other) || other.startsWith(one);
    }
};
