/*
 * Turns the paths a metadata query found into file items and hands them to the base class, which
 * keeps and watches them.
 */
#include "FileData/Local/MivMetadataQueryData.h"

#include "FileData/MivItemHooks.h"
#include "platform/Path.h"

#include <QCoreApplication>

MivMetadataQueryData::MivMetadataQueryData(MivMetadataQueryPtr query, const QString& tagName)
    : _query(std::move(query))
    , _tagName(tagName)
{
    // A null tag leaves the name the base constructor set; an empty but non-null one still gets
    // the tag name.
    if (!tagName.isNull())
        setName(QCoreApplication::translate("MivMetadataQueryData", "Tag '%1'").arg(tagName));
}

MivMetadataQueryPtr MivMetadataQueryData::query() const
{
    plat::MutexLock lock(_queryMutex);
    return _query;
}

void MivMetadataQueryData::setQuery(MivMetadataQueryPtr query)
{
    plat::MutexLock lock(_queryMutex);
    _query = std::move(query);
}

void MivMetadataQueryData::refresh()
{
    executeQuery();
    MivSearchResultData::refresh();
}

void MivMetadataQueryData::executeQuery()
{
    QList<MivFileDataPtr> items;
    // The local pointer keeps the query alive through the loop even if setQuery swaps it
    // meanwhile. Without a query the count is 0, so loadElements empties the list.
    const MivMetadataQueryPtr current = query();
    const int count = current ? current->resultCount() : 0;
    for (int i = 0; i < count; ++i) {
        const QString path = current->resultPathAtIndex(i);
        if (path.isEmpty())
            continue;
        if (auto item = MivItemHooks::makeInstanceForURL(plat::Path::toFileQUrl(path), true))
            items.append(std::move(item));
    }
    loadElements(items);
}
