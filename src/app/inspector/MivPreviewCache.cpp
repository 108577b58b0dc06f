/*
 * Looks a preview up under the lock, makes a missing one with the lock released, then locks again
 * to store it and drop the keys used longest ago.
 */
#include "app/inspector/MivPreviewCache.h"

#include <algorithm>

MivPreviewCache& MivPreviewCache::shared()
{
    static auto* cache = new MivPreviewCache();
    return *cache;
}

MivPreviewCache::MivPreviewCache(int capacity) : m_capacity(std::max(1, capacity)) {}

QString MivPreviewCache::keyFor(const QString& pathKey, QSize size)
{
    return QStringLiteral("%1x%2:").arg(size.width()).arg(size.height()) + pathKey;
}

QImage MivPreviewCache::previewFor(const QString& pathKey, const QDateTime& modificationDate, QSize size,
                                   const Maker& make)
{
    const QString key = keyFor(pathKey, size);
    {
        plat::MutexLock lock(m_lock);
        const auto found = m_entries.constFind(key);
        if (found != m_entries.cend() && found->modificationDate == modificationDate && modificationDate.isValid()) {
            m_order.remove(key);
            m_order.push_back(key);
            return found->image;
        }
    }
    // Two threads missing the same key both make it; the later insert wins.
    const QImage image = make ? make() : QImage();
    ++m_made;
    // Failures and undated items are not kept, so the next call makes them again.
    if (image.isNull() || !modificationDate.isValid())
        return image;
    plat::MutexLock lock(m_lock);
    // A key listed twice would count twice towards the capacity, and evicting its older copy would
    // drop the live entry.
    m_order.remove(key);
    m_order.push_back(key);
    m_entries.insert(key, Entry{modificationDate, image});
    while (int(m_order.size()) > m_capacity) {
        m_entries.remove(m_order.front());
        m_order.pop_front();
    }
    return image;
}

void MivPreviewCache::clear()
{
    plat::MutexLock lock(m_lock);
    m_entries.clear();
    m_order.clear();
    m_made.store(0);
}
