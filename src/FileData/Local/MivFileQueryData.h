#pragma once

#include "FileData/Local/MivFileQuery.h"
#include "FileData/Local/MivSearchResultData.h"
#include "platform/Mutex.h"

// A search-result folder filled from a finished metadata query (all files
// that carry one tag, say) and filled again from it on every refresh.
class MivFileQueryData : public MivSearchResultData
{
public:
    // With a tag name the folder is named "Tag '<tag>'".
    MivFileQueryData(MivFileQueryPtr query, const QString& tagName);

    QString tagName() const { return _tagName; }
    void refresh() override;
    void executeQuery();

protected:
    MivFileQueryPtr query() const;
    void setQuery(MivFileQueryPtr query);

private:
    mutable plat::Mutex _queryMutex;
    MivFileQueryPtr _query MIV_GUARDED_BY(_queryMutex);
    const QString _tagName;
};
