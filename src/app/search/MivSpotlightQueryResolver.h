#pragma once

#include "app/search/MivTagData.h"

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

private:
    MivSpotlightQueryResolver() = default;
};
