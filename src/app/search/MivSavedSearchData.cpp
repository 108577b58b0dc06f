/*
 * Runs the query kept in a saved-search file and serves what it finds as a folder's contents. A
 * refresh goes through resolveQuery, which reads the file, takes out the query text and the
 * scopes, parses the one, turns the other into folders and has them searched. The outcome lands
 * either in the base class as its new query or, through failWith, in m_error. Listing looks at
 * m_error first and only then asks the base class. The URL and the error are read and written
 * under m_lock, which is not held while the file is read or the folders are walked.
 */
#include "app/search/MivSavedSearchData.h"

#include "FileData/MivErrorPresenter.h"
#include "app/search/MivSavedSearchQuery.h"
#include "app/search/MivSearchCriteria.h"
#include "app/search/MivTagQueryResolver.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PropertyList.h"
#include "platform/ReadAll.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>

#include <cerrno>
#include <unistd.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSavedSearchData", text); }

// Each failure worded here carries the invalid-pattern code, an unreadable file included, so only
// the message tells them apart.
plat::Error makeError(const QString& message)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(MivSearchCriteria::kInvalidPatternError, message);
}

} // namespace

MivSavedSearchData::MivSavedSearchData(const QUrl& url, const QString& title)
    : MivFileQueryData(nullptr, QString())
    , m_title(title)
    , _url(url)
{
    // A null title leaves the name alone; an empty one that is not null still sets it, to "Search
    // for ''".
    if (!title.isNull())
        setName(tr("Search for '%1'").arg(title));
}

MivSavedSearchData::~MivSavedSearchData() = default;

QUrl MivSavedSearchData::url() const
{
    plat::MutexLock lock(m_lock);
    return _url;
}

void MivSavedSearchData::setUrl(const QUrl& url)
{
    plat::MutexLock lock(m_lock);
    _url = url;
}

std::optional<plat::Error> MivSavedSearchData::queryError() const
{
    plat::MutexLock lock(m_lock);
    return m_error;
}

void MivSavedSearchData::close()
{
    // A walk that is running ends at its next entry.
    m_closed.store(true);
    MivFileQueryData::close();
}

std::optional<MivSavedSearchData::Contents> MivSavedSearchData::readContents(const QByteArray& bytes,
                                                                                               plat::Error* error)
{
    const auto refuse = [&] {
        plat::Error::assign(error, makeError(tr("The saved search is not a property list with a query.")));
        return std::nullopt;
    };
    if (plat::PropertyList::mayHoldNulText(bytes))
        return refuse();
    const std::optional<QVariant> root = plat::PropertyList::fromData(bytes);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return refuse();
    const QVariantMap top = root->toMap();
    const QVariant query = top.value(QStringLiteral("RawQuery"));
    if (query.typeId() != QMetaType::QString)
        return refuse();
    Contents contents;
    contents.rawQuery = query.toString();
    // A missing RawQueryDict, or one that is no map, reads as an empty map and so ends as an empty
    // scope list, which is accepted. Only a SearchScopes that is there but is no list is refused.
    const QVariant scopes = top.value(QStringLiteral("RawQueryDict")).toMap().value(QStringLiteral("SearchScopes"));
    if (scopes.isValid() && scopes.typeId() != QMetaType::QVariantList)
        return refuse();
    contents.scopes = scopes.toList();
    return contents;
}

void MivSavedSearchData::failWith(const plat::Error& error, bool keepsQuery)
{
    // When the older query stays, this line is the only trace of the failure. url() takes m_lock
    // itself, so it is called before the lock below is taken.
    MIV_LOG_WARN(QStringLiteral("Saved search %1: %2").arg(url().toDisplayString(), error.localizedDescription()));
    // A file that cannot be read now keeps the query it had; a query that
    // cannot be searched is never replaced by an older one.
    if (keepsQuery && query())
        return;
    setQuery(nullptr);
    plat::MutexLock lock(m_lock);
    m_error = error;
}

void MivSavedSearchData::resolveQuery()
{
    // Works on a copy, so a setUrl during a long walk takes effect at the next refresh.
    const QUrl file = url();
    if (!file.isValid() || !file.isLocalFile()) {
        failWith(makeError(tr("The saved search is not a local file.")), true);
        return;
    }
    const QString path = plat::Path::fromFileUrl(file);
    QByteArray bytes;
    {
        const plat::RegularFileOpen opened = plat::openRegularFile(path);
        if (!opened) {
            failWith(makeError(tr("The saved search \u201c%1\u201d cannot be read.").arg(path)), true);
            return;
        }
        // The descriptor belongs to this block and is closed before the status is looked at, so
        // both outcomes release it. It has to be ::close, as a plain close would name the member
        // function.
        const int status = plat::readAll(opened.fd, &bytes, kMaxFileSize);
        ::close(opened.fd);
        if (status != 0) {
            failWith(makeError(status == EFBIG ? tr("The saved search \u201c%1\u201d is too big to be one.").arg(path)
                                               : tr("The saved search \u201c%1\u201d cannot be read.").arg(path)),
                     true);
            return;
        }
    }
    plat::Error error;
    const std::optional<Contents> contents = readContents(bytes, &error);
    if (!contents) {
        failWith(error, true);
        return;
    }
    // The file could be read, so from here on a failure drops the older query: its results would
    // no longer be what the file asks for.
    const auto parsed = MivSavedSearchQuery::parse(contents->rawQuery, QDateTime::currentDateTime(), &error);
    if (!parsed) {
        failWith(error, false);
        return;
    }
    const std::optional<QStringList> folders = MivTagQueryResolver::foldersForScopes(contents->scopes, &error);
    if (!folders) {
        failWith(error, false);
        return;
    }
    MIV_LOG_DEBUG(
        QStringLiteral("Saved search predicate: %1 for string: %2").arg(parsed->description(), contents->rawQuery));
    MivFileQueryPtr found = MivTagQueryResolver::sharedInstance().performMetadataSearchForPredicate(
        parsed, *folders, [this] { return m_closed.load(); });
    setQuery(std::move(found));
    // Without this, the error of an earlier refresh would go on failing listElementsToArray
    // although a query is set again.
    plat::MutexLock lock(m_lock);
    m_error.reset();
}

void MivSavedSearchData::refresh()
{
    // query() is asked only once this has settled it: it can then be the new query, the older one
    // if the file could not be read, or none.
    resolveQuery();
    if (query())
        MivFileQueryData::refresh();
    else
        loadElements(std::nullopt);
}

bool MivSavedSearchData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                                      const MivFileCallback& callback, plat::Error* errorRes)
{
    if (const std::optional<plat::Error> error = queryError()) {
        plat::Error::assign(errorRes, *error);
        return false;
    }
    return MivFileQueryData::listElementsToArray(array, params, callback, errorRes);
}
