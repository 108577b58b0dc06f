/*
 * Hands out the user's tag definitions, runs tag queries and saved searches, and turns a saved
 * search's scopes into real folders. Definitions come from an override if one is set, else from a
 * recent cache, else from the store, which is seeded before its first read. foldersForScopes gives
 * the folder list that performMetadataSearchForPredicate takes and walks, one folder after
 * another, under a shared time limit. One mutex guards the override, the cache, the clock and the
 * limit; the walks run without it, so a long search does not hold up the other methods.
 */
#include "app/search/MivTagQueryResolver.h"

#include "FileData/MivErrorPresenter.h"
#include "app/search/MivColorLabelDrawer.h"
#include "app/search/MivSavedSearchQuery.h"
#include "app/search/MivSearchWindowController.h"
#include "app/search/MivTagQuery.h"
#include "app/search/MivTagStore.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

#include <sys/stat.h>

MivTagQueryResolver& MivTagQueryResolver::sharedInstance()
{
    // Built on the first call, which C++ makes thread-safe for a local static. The path is empty,
    // so this resolver reads the program's own store.
    static MivTagQueryResolver resolver;
    return resolver;
}

MivTagQueryResolver::MivTagQueryResolver(QString storePath)
    : m_storePath(std::move(storePath))
{
}

QString MivTagQueryResolver::storePath() const
{
    // The path is const after construction, so this needs no lock and availableTags can call it
    // while holding one. The default may be null; seeding and loading then both answer with
    // failure.
    return m_storePath.isEmpty() ? MivTagStore::defaultPath() : m_storePath;
}

std::optional<QList<MivTagData>> MivTagQueryResolver::availableTags() const
{
    // Held through the store read as well: callers that arrive together wait for the first one
    // and, if its read succeeds, find the cache filled.
    plat::MutexLock lock(m_lock);
    // The override leaves the cache alone, so ending it can bring back a cached list that is still
    // recent enough.
    if (m_override)
        return m_override;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // A list loaded at 12:00:00 is served up to 12:00:29 and read again from 12:00:30. The last
    // test catches a clock set back: secsTo is then negative, which is below 30 too, and the old
    // list would otherwise stay until the clock caught up.
    if (m_cachedTags && m_lastLoadingCachedTags.isValid() && m_lastLoadingCachedTags.secsTo(now) < kCacheSeconds
        && m_lastLoadingCachedTags <= now)
        return m_cachedTags;
    const QString path = storePath();
    if (!m_seeded) {
        // Set before the attempt, so a resolver tries to seed once, whether or not it works.
        m_seeded = true;
        MivTagStore::seedIfMissing(path, nullptr);
    }
    // Counted before the read, so failed reads count too.
    ++m_storeReads;
    const std::optional<QByteArray> data = MivTagStore::loadFromSQLLite(path);
    const std::optional<QList<MivTagData>> tags = data ? MivTagStore::parse(*data) : std::nullopt;
    // A failure leaves the cached list and its time as they were, so the next call tries the store
    // again rather than waiting 30 seconds.
    if (!tags)
        return std::nullopt;
    m_lastLoadingCachedTags = now;
    m_cachedTags = tags;
    return tags;
}

void MivTagQueryResolver::setAvailableTags(std::optional<QList<MivTagData>> tags)
{
    plat::MutexLock lock(m_lock);
    m_override = std::move(tags);
}

void MivTagQueryResolver::setClock(Clock clock)
{
    plat::MutexLock lock(m_lock);
    m_clock = std::move(clock);
}

int MivTagQueryResolver::storeReads() const
{
    plat::MutexLock lock(m_lock);
    return m_storeReads;
}

QImage MivTagQueryResolver::imageForTag(const MivTagData& tag) const
{
    QImage image(tagImageSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this fill, noise would show around the dot.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    MivColorLabelDrawer::sharedInstance().drawDotInRect(&painter, QRectF(QPointF(0, 0), QSizeF(tagImageSize())),
                                                        tag.label);
    painter.end();
    return image;
}

bool MivTagQueryResolver::wildcardInTagSet(const QSet<QString>& names)
{
    return MivTagQuery::wildcardInTagSet(names);
}

MivFileQueryPtr MivTagQueryResolver::performMetadataSearchForTags(const QSet<QString>& names,
                                                                  const std::function<bool()>& cancelled) const
{
    // The query time limit does not apply here: the walk ends early through cancelled or the
    // query's own caps. The paths come back already sorted, so they are not sorted again.
    return std::make_shared<const MivFileQuery>(
        MivTagQuery::search(plat::PathString::homeDirectory(), names, cancelled));
}

void MivTagQueryResolver::setQueryTimeLimit(std::chrono::milliseconds limit)
{
    plat::MutexLock lock(m_lock);
    // A search copies the limit when it starts, so a change reaches later searches and not one
    // under way. Zero or less turns off the shrinking of the limit from folder to folder.
    m_queryTimeLimit = limit;
}

MivFileQueryPtr MivTagQueryResolver::performMetadataSearchForPredicate(
    const std::shared_ptr<const MivSavedSearchQuery>& query, const QStringList& folders,
    const std::function<bool()>& cancelled) const
{
    MivSearchWindowController::Limits limits;
    limits.cancelled = cancelled;
    {
        // Locked for the copy alone; the walk below may take a minute.
        plat::MutexLock lock(m_lock);
        limits.timeLimit = m_queryTimeLimit;
    }
    // A steady clock, so a change of the system time neither shortens nor stretches the search.
    const auto started = std::chrono::steady_clock::now();
    const std::vector<MivSearchExclusionItem> exclusions = MivSearchWindowController::savedExclusions();
    QStringList found;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        MivSearchCriteria criteria;
        criteria.startPath = folder;
        criteria.pattern = QString(); // every name; the query decides
        criteria.exclusions = exclusions;
        criteria.query = query;
        criteria.skipsHiddenEntries = true;
        // One limit for every folder together.
        MivSearchWindowController::Limits left = limits;
        if (limits.timeLimit.count() > 0) {
            // With a limit of 60000 ms and 45000 ms spent on the first folder, the second gets
            // 15000 ms. A rest of zero ends the loop instead of being passed on, because this
            // method takes zero as no limit.
            left.timeLimit =
                limits.timeLimit
                - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            if (left.timeLimit.count() <= 0) {
                MIV_LOG_WARN(QStringLiteral("The saved search reached its time limit before %1").arg(folder));
                break;
            }
        }
        const MivSearchWindowController::Outcome outcome = MivSearchWindowController::searchNow(criteria, left);
        // Folders inside another scope are found once.
        for (const MivSearchRecord& record : outcome.results) {
            // With the scopes /a and /a/b, an entry below /a/b turns up in both walks; the set
            // keeps the first. Group records are not entries and are dropped.
            if (!record.isGroup() && !seen.contains(record.pathKey)) {
                seen.insert(record.pathKey);
                found.append(record.pathKey);
            }
        }
        if (outcome.timedOut)
            MIV_LOG_WARN(QStringLiteral("The saved search stopped at its time limit in %1: its results are incomplete")
                             .arg(folder));
        // What was found up to here is still sorted and returned, so a cancelled search gives a
        // partial result, not an empty one.
        if (outcome.cancelled)
            break;
    }
    MivTagQuery::sortByName(found);
    return std::make_shared<const MivFileQuery>(found);
}

std::optional<QStringList> MivTagQueryResolver::foldersForScopes(const QVariantList& scopes, plat::Error* error)
{
    // Fills the error and gives nullopt, so each refusal below is a single return statement.
    const auto refuse = [&](const QString& message) {
        plat::Error::assign(
            error, MivErrorPresenter::makeFileOperationErrorWithCode(MivSearchCriteria::kInvalidPatternError, message));
        return std::nullopt;
    };
    static const QStringList homeScopes = {QStringLiteral("kMDQueryScopeHome"), QStringLiteral("kMDQueryScopeComputer"),
                                           QStringLiteral("kMDQueryScopeComputerIndexed"),
                                           QStringLiteral("kMDQueryScopeAllIndexed")};
    static const QStringList networkScopes = {QStringLiteral("kMDQueryScopeNetwork"),
                                              QStringLiteral("kMDQueryScopeNetworkIndexed")};
    const QString home = QDir::cleanPath(plat::PathString::homeDirectory());
    QStringList wanted;
    for (const QVariant& scope : scopes) {
        // One scope that cannot be understood refuses the whole search, even when the others are
        // good: leaving it out would give results that look complete.
        if (scope.typeId() != QMetaType::QString)
            return refuse(QCoreApplication::translate("MivTagQueryResolver",
                                                      "This saved search uses a search scope which cannot be "
                                                      "searched here."));
        const QString text = scope.toString();
        if (homeScopes.contains(text)) {
            // Scopes for the whole computer are narrowed to the home folder as well.
            wanted.append(home);
        } else if (networkScopes.contains(text)) {
            MIV_LOG_INFO(QStringLiteral("A saved search's scope %1 has no folder here").arg(text));
        } else if (text.startsWith(QLatin1String("file:"))) {
            wanted.append(QDir::cleanPath(plat::Path::fromFileUrl(text)));
        } else if (text.startsWith(u'/')) {
            wanted.append(QDir::cleanPath(text));
        } else if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
            // With the home /home/me, "~/Docs" loses its first character and becomes
            // /home/me/Docs, and "~" alone becomes the home itself. "~other/x" matches no branch
            // and is refused, as is a relative path.
            wanted.append(QDir::cleanPath(home + text.mid(1)));
        } else {
            return refuse(QCoreApplication::translate("MivTagQueryResolver",
                                                      "This saved search uses the search scope %1 which cannot be "
                                                      "searched here.")
                              .arg(text));
        }
    }
    // Tests the scopes, not wanted: a list of network scopes alone also leaves wanted empty, but
    // must be refused below rather than widened to the home folder.
    if (scopes.isEmpty())
        wanted.append(home);
    QStringList folders;
    for (const QString& folder : std::as_const(wanted)) {
        struct stat info
        {};
        // The paths were cleaned above, so "/a/" and "/a/b/.." are both "/a" and are kept once.
        // The order of the scopes is kept.
        if (!folder.isEmpty() && plat::Path::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)
            && !folders.contains(folder))
            folders.append(folder);
    }
    // Scopes were given but none named a folder, which leaves the network ones. This comes before
    // the two checks below, which name the missing folders and need wanted to hold some.
    if (folders.isEmpty() && wanted.isEmpty())
        return refuse(QCoreApplication::translate("MivTagQueryResolver",
                                                  "This saved search looks in network places only, which are not "
                                                  "searched here."));
    if (folders.isEmpty() && wanted.size() == 1)
        return refuse(QCoreApplication::translate("MivTagQueryResolver",
                                                  "The folder this saved search looks in does not exist: %1.")
                          .arg(wanted.first()));
    if (folders.isEmpty())
        return refuse(QCoreApplication::translate("MivTagQueryResolver",
                                                  "None of the folders this saved search looks in exists: %1.")
                          .arg(wanted.join(QStringLiteral(", "))));
    return folders;
}
