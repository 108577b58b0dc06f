#pragma once

#include "FileData/MivFileDataTypes.h"

class QString;

// A plug-in that decorates item icons (status badges).
class IMivIconPlugin
{
public:
    virtual ~IMivIconPlugin() = default;

    // The decorated icon, or null when the plug-in has nothing to add.
    virtual MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr& icon, const MivFileDataPtr& forData) = 0;
    // A panel is about to list the folder again: what the plug-in keeps
    // about its members is out of date.
    virtual void folderWillRefresh(const QString& folderPath) {}
};
