#pragma once

#include "app/search/MivTagData.h"

#include "platform/Mutex.h"

#include <QImage>
#include <QList>

#include <optional>

// The program's one source of the user's file tags. This system keeps no
// tag store the program reads yet: there are no tags, and callers show none.
class MivSpotlightQueryResolver
{
public:
    static MivSpotlightQueryResolver& sharedInstance();

    // The tags, in their stored order; none when the store cannot be read.
    std::optional<QList<MivTagData>> availableTags() const;
    // A small image of the tag's colour; null while there is no tag store.
    QImage imageForTag(const MivTagData& tag) const;

    // Until a tag store exists, the list answered instead of none (tests
    // give the tags the views draw); nullopt returns to none. Any thread.
    void setAvailableTags(std::optional<QList<MivTagData>> tags);

private:
    MivSpotlightQueryResolver() = default;

    mutable plat::Mutex m_lock;
    std::optional<QList<MivTagData>> m_tags MIV_GUARDED_BY(m_lock);
};
