/*
 * Hands out the badged form of an icon, looked up by the icon's address and the kind, and builds
 * and stores it under the same lock when the map has none.
 */
#include "app/plugins/vcs/MivStatusBadgeImages.h"

#include "FileData/MivIconDescriptor.h"
#include "FileData/MivOverlayImage.h"
#include "app/plugins/MivSvnDataManager.h"

MivIconDescriptorPtr MivStatusBadgeImages::badged(const MivIconDescriptorPtr& icon, int kind)
{
    if (!icon || kind == 0)
        return nullptr;
    const QPair<const void*, int> key(icon.get(), kind);
    plat::MutexLock lock(m_lock);
    if (const auto found = m_images.constFind(key); found != m_images.cend())
        return found->badged;
    const MivIconDescriptorPtr badge = MivSvnDataManager::statusImage(kind);
    MivIconDescriptorPtr made = MivOverlayImage::createWithResource(
        badge->resourceName(), QSizeF(MivOverlayImage::kDefaultOverlaySize, MivOverlayImage::kDefaultOverlaySize),
        icon);
    // Tested before the insert, so the 1025th distinct pair empties the map and becomes its only
    // entry.
    if (m_images.size() >= kMaxImages)
        m_images.clear();
    m_images.insert(key, Entry{icon, made});
    return made;
}
