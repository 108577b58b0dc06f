/*
 * Answers which tags exist, draws a tag's dot and runs tag searches under the home directory. The
 * tag list comes from an override if one is set, then from a timed cache, then from the store. One
 * lock covers the override, clock, cache and read counter; drawing and searching do not take it.
 */
#include "app/search/MivSpotlightQueryResolver.h"

#include "app/search/MivColorLabelDrawer.h"
#include "app/search/MivTagQuery.h"
#include "app/search/MivTagStore.h"

#include "platform/PathString.h"

#include <QPainter>

MivSpotlightQueryResolver& MivSpotlightQueryResolver::sharedInstance()
{
    static MivSpotlightQueryResolver resolver;
    return resolver;
}

MivSpotlightQueryResolver::MivSpotlightQueryResolver(QString storePath)
    : m_storePath(std::move(storePath))
{
}

QString MivSpotlightQueryResolver::storePath() const
{
    return m_storePath.isEmpty() ? MivTagStore::defaultPath() : m_storePath;
}

std::optional<QList<MivTagData>> MivSpotlightQueryResolver::availableTags() const
{
    plat::MutexLock lock(m_lock);
    if (m_override)
        return m_override;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // Both age tests matter: once the clock moves back, secsTo is negative and passes the first,
    // so a cache time later than now must force a new read.
    if (m_cachedTags && m_lastLoadingCachedTags.isValid() && m_lastLoadingCachedTags.secsTo(now) < kCacheSeconds
        && m_lastLoadingCachedTags <= now)
        return m_cachedTags;
    const QString path = storePath();
    // The flag is set before the attempt, so seeding is tried once per resolver whatever its
    // outcome.
    if (!m_seeded) {
        m_seeded = true;
        MivTagStore::seedIfMissing(path, nullptr);
    }
    ++m_storeReads;
    const std::optional<QByteArray> data = MivTagStore::loadFromSQLLite(path);
    const std::optional<QList<MivTagData>> tags = data ? MivTagStore::parse(*data) : std::nullopt;
    // A failed read or parse leaves the old cache and its time untouched but answers nullopt, so a
    // later call tries the store again.
    if (!tags)
        return std::nullopt;
    m_lastLoadingCachedTags = now;
    m_cachedTags = tags;
    return tags;
}

void MivSpotlightQueryResolver::setAvailableTags(std::optional<QList<MivTagData>> tags)
{
    plat::MutexLock lock(m_lock);
    m_override = std::move(tags);
}

void MivSpotlightQueryResolver::setClock(Clock clock)
{
    plat::MutexLock lock(m_lock);
    m_clock = std::move(clock);
}

int MivSpotlightQueryResolver::storeReads() const
{
    plat::MutexLock lock(m_lock);
    return m_storeReads;
}

QImage MivSpotlightQueryResolver::imageForTag(const MivTagData& tag) const
{
    QImage image(tagImageSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the area around the dot must be cleared.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    MivColorLabelDrawer::sharedInstance().drawDotInRect(&painter, QRectF(QPointF(0, 0), QSizeF(tagImageSize())),
                                                        tag.label);
    painter.end();
    return image;
}

bool MivSpotlightQueryResolver::wildcardInTagSet(const QSet<QString>& names)
{
    return MivTagQuery::wildcardInTagSet(names);
}

// Walks the disk on the calling thread; a cancelled search still yields the paths found so far.
MivMetadataQueryPtr MivSpotlightQueryResolver::performMetadataSearchForTags(
    const QSet<QString>& names, const std::function<bool()>& cancelled) const
{
    return std::make_shared<const MivMetadataQuery>(
        MivTagQuery::search(plat::PathString::homeDirectory(), names, cancelled));
}
