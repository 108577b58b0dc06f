#include "app/search/MivSpotlightQueryResolver.h"

MivSpotlightQueryResolver& MivSpotlightQueryResolver::sharedInstance()
{
    static MivSpotlightQueryResolver resolver;
    return resolver;
}

std::optional<QList<MivTagData>> MivSpotlightQueryResolver::availableTags() const
{
    plat::MutexLock lock(m_lock);
    return m_tags;
}

void MivSpotlightQueryResolver::setAvailableTags(std::optional<QList<MivTagData>> tags)
{
    plat::MutexLock lock(m_lock);
    m_tags = std::move(tags);
}

QImage MivSpotlightQueryResolver::imageForTag(const MivTagData&) const
{
    return {};
}
