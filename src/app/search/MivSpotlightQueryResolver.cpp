#include "app/search/MivSpotlightQueryResolver.h"

MivSpotlightQueryResolver& MivSpotlightQueryResolver::sharedInstance()
{
    static MivSpotlightQueryResolver resolver;
    return resolver;
}

std::optional<QList<MivTagData>> MivSpotlightQueryResolver::availableTags() const
{
    return std::nullopt;
}

QImage MivSpotlightQueryResolver::imageForTag(const MivTagData&) const
{
    return {};
}
