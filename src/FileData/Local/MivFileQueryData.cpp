/*
 * Turns the paths of a finished query into the folder's elements. A refresh builds the items first
 * and then runs the base class's refresh. One pass works on the query pointer it copied under the
 * mutex, even if setQuery() swaps it meanwhile.
 */
#include "FileData/Local/MivFileQueryData.h"

#include "FileData/MivItemHooks.h"
#include "platform/Path.h"

#include <QCoreApplication>

MivFileQueryData::MivFileQueryData(MivFileQueryPtr query, const QString& tagName)
    : _query(std::move(query))
    , _tagName(tagName)
{
    // Only a null tag leaves the name unset.
    if (!tagName.isNull())
        setName(QCoreApplication::translate("MivFileQueryData", "Tag '%1'").arg(tagName));
}

MivFileQueryPtr MivFileQueryData::query() const
{
    plat::MutexLock lock(_queryMutex);
    return _query;
}

void MivFileQueryData::setQuery(MivFileQueryPtr query)
{
    plat::MutexLock lock(_queryMutex);
    _query = std::move(query);
}

void MivFileQueryData::refresh()
{
    executeQuery();
    MivSearchResultData::refresh();
}

void MivFileQueryData::executeQuery()
{
    QList<MivFileDataPtr> items;
    const MivFileQueryPtr current = query();
    const int count = current ? current->resultCount() : 0;
    for (int i = 0; i < count; ++i) {
        const QString path = current->resultPathAtIndex(i);
        if (path.isEmpty())
            continue;
        if (auto item = MivItemHooks::makeInstanceForURL(plat::Path::toFileQUrl(path), true))
            items.append(std::move(item));
    }
    // Reached without a query too: the list is then empty.
    loadElements(items);
}
