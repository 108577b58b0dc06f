#pragma once

#include "app/search/MivTagData.h"

#include "FileData/Local/MivFileQuery.h"
#include "platform/Mutex.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSet>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MivSavedSearchQuery;
namespace plat {
class Error;
}

// The program's one source of the user's file tags and its runner of tag
// queries. Tag definitions come from the tag store (MivTagStore, made with
// the seven colour tags on first use) and are kept for 30 seconds; the
// tags of files are their "user.xdg.tags" attributes, searched by the
// program's own walk of the home folder (MivTagQuery).
class MivTagQueryResolver
{
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 kCacheSeconds = 30;

    static MivTagQueryResolver& sharedInstance();
    // A resolver of the store at storePath (the program's own when empty).
    explicit MivTagQueryResolver(QString storePath = QString());

    // The tags, in their stored order; none when the store cannot be read.
    // A failed reload answers none and keeps the earlier list for later.
    std::optional<QList<MivTagData>> availableTags() const;
    // A 50 x 50 image of the tag's colour dot.
    QImage imageForTag(const MivTagData& tag) const;
    static QSize tagImageSize() { return QSize(50, 50); }

    // The items of the home folder that carry the tags ("*" any tag, none
    // for untagged items, else every one of the names), sorted by name. It
    // walks the folder: call it on a worker.
    MivFileQueryPtr performMetadataSearchForTags(const QSet<QString>& names,
                                                 const std::function<bool()>& cancelled = {}) const;
    static bool wildcardInTagSet(const QSet<QString>& names);

    // A saved search never runs longer than this: it ends with what it
    // found so far.
    static constexpr std::chrono::seconds kQueryTimeLimit{60};
    // The entries under the folders that answer the query, each once,
    // sorted by name: the file search's walk, with the exclusions the
    // find-files dialog saved and without hidden entries, ending at the
    // time limit or when cancelled answers true. It blocks: call it on a
    // worker.
    MivFileQueryPtr performMetadataSearchForPredicate(const std::shared_ptr<const MivSavedSearchQuery>& query,
                                                      const QStringList& folders,
                                                      const std::function<bool()>& cancelled = {}) const;
    // The folders a saved search's scopes stand for: the home folder for
    // the home and computer scopes ("kMDQueryScopeHome",
    // "kMDQueryScopeComputer" and the indexed ones), absolute paths and
    // file URLs as they are, "~/..." below the home folder; the network
    // scopes have no folder and are passed over; no scope at all is the
    // home folder. Folders that do not exist are left out. None, with an
    // error, for a scope of another kind or when no folder is left.
    static std::optional<QStringList> foldersForScopes(const QVariantList& scopes, plat::Error* error);
    // The time limit of the searches (tests shorten it); any thread.
    void setQueryTimeLimit(std::chrono::milliseconds limit);

    // Replaces the list the store would give (tests give the tags the
    // views draw); nullopt returns to the store. Any thread.
    void setAvailableTags(std::optional<QList<MivTagData>> tags);
    // The time source of the cache (tests move it by hand).
    void setClock(Clock clock);
    // How many times the store was read (for tests).
    int storeReads() const;
    QString storePath() const;

private:
    const QString m_storePath;
    mutable plat::Mutex m_lock;
    std::optional<QList<MivTagData>> m_override MIV_GUARDED_BY(m_lock);
    mutable std::optional<QList<MivTagData>> m_cachedTags MIV_GUARDED_BY(m_lock);
    mutable QDateTime m_lastLoadingCachedTags MIV_GUARDED_BY(m_lock);
    mutable bool m_seeded MIV_GUARDED_BY(m_lock) = false;
    mutable int m_storeReads MIV_GUARDED_BY(m_lock) = 0;
    Clock m_clock MIV_GUARDED_BY(m_lock);
    std::chrono::milliseconds m_queryTimeLimit MIV_GUARDED_BY(m_lock) = kQueryTimeLimit;
};
