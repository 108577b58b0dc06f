#pragma once

#include "app/sidebar/SourceListItem.h"

#include <QString>

#include <memory>

class MivSharedFileList;

// What the sidebar keeps per group, shown or not: the list it comes from
// (none for groups the program fills), the list's seed at the last
// snapshot, the group's order index and its current item. Guarded by the
// data source's storage lock where the data source says so.
struct SharedFileListStorage
{
    bool istemplate = false;
    quint32 seed = 0;
    quint64 indexEnt = 0;
    std::shared_ptr<MivSharedFileList> list;
    SourceListItemPtr item;
    QString entryType;
};

using SharedFileListStoragePtr = std::shared_ptr<SharedFileListStorage>;
