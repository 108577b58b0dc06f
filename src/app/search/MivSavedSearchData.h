#pragma once

#include "FileData/Local/MivFileQueryData.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <optional>

// A search-result folder made from a saved-search file: a property list
// whose "RawQuery" holds a query of the metadata query language and whose
// "RawQueryDict.SearchScopes" the places to look in. Every refresh reads the
// file again and runs its query through the file search
// (MivTagQueryResolver), so a change to the file or to the files it
// finds shows then; the results are pruned and watched as every
// search-result folder's are.
//
// A query or scope that cannot be searched here is not searched at all:
// the folder keeps the error, and listing it fails with that error, so the
// panel tells the user instead of showing an empty folder. A file that
// cannot be read keeps the query of the last refresh, as long as there was
// one. A refresh walks folders and blocks for up to the resolver's time
// limit: it runs on the caller's thread, which is never the GUI thread;
// closing the folder ends a running walk.
class MivSavedSearchData : public MivFileQueryData
{
public:
    // A saved-search file is a small property list; a bigger one is refused.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // With a title the folder is named "Search for '<title>'".
    MivSavedSearchData(const QUrl& url, const QString& title);
    ~MivSavedSearchData() override;

    QUrl url() const;
    void setUrl(const QUrl& url);
    QString title() const { return m_title; }

    void refresh() override;
    void close() override;
    // Fails with the error of the last refresh, when it could not search.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;

    // Reads the file and runs its query; on success the new query is the
    // folder's, else the error is.
    void resolveQuery();
    // Why the last refresh found nothing to show; none after one that ran.
    std::optional<plat::Error> queryError() const;

    // The query text and scopes of a saved-search file's bytes; none, with
    // an error, for bytes that are no such property list.
    struct Contents
    {
        QString rawQuery;
        QVariantList scopes;
    };
    static std::optional<Contents> readContents(const QByteArray& bytes, plat::Error* error);

private:
    void failWith(const plat::Error& error, bool keepsQuery);

    const QString m_title;
    mutable plat::Mutex m_lock;
    QUrl _url MIV_GUARDED_BY(m_lock);
    std::optional<plat::Error> m_error MIV_GUARDED_BY(m_lock);
    std::atomic<bool> m_closed{false};
};
