#pragma once

#include "FileData/IMivFile.h"

// A kind that follows and makes symbolic links.
class IMivLinkSupport : public virtual IMivFile
{
public:
    // The item the link points to, or null.
    virtual MivFileDataPtr resolveLink() = 0;
    // The link's own text, as it is stored; null when the kind does not
    // keep it or the item is no link.
    virtual QString linkText() { return QString(); }
    virtual MivFileDataPtr createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                                      const MivFileDataPtr& destinationData,
                                                      const MivCopyContextPtr& context, plat::Error* error) = 0;
};
