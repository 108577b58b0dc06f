#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Mutex.h"

#include <QHash>
#include <QPair>

#include <memory>

// The badged icons of the version-control plug-ins: one per icon and kind.
// Items of one type share their icon, so a folder of a thousand modified
// text files shares one badged icon, and the views draw it once.
class MivStatusBadgeImages
{
public:
    // Icons kept at most; beyond it they start over.
    static constexpr qsizetype kMaxImages = 1024;

    // The icon with the badge of the kind over it; null for a null icon or
    // kind 0.
    MivIconDescriptorPtr badged(const MivIconDescriptorPtr& icon, int kind);

private:
    struct Entry
    {
        // The entry keeps its icon, so an address cannot come back as
        // another icon's.
        MivIconDescriptorPtr icon;
        MivIconDescriptorPtr badged;
    };
    plat::Mutex m_lock;
    QHash<QPair<const void*, int>, Entry> m_images MIV_GUARDED_BY(m_lock);
};
