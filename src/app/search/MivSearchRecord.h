#pragma once

#include "FileData/MivFileData.h"

#include <QList>
#include <QString>
#include <QVariant>

// One row of the search results: a found entry, or in duplicate mode a
// group whose members are its children.
struct MivSearchRecord
{
    // The item, for entries found by an item walk; none for local paths.
    MivFileDataPtr fileData;
    QString displayInfo;
    // Empty for a group.
    QString pathKey;
    // What the results are sorted by: a text, or a size for groups by size.
    QVariant sorter;
    bool fileDir = false;
    QList<MivSearchRecord> childrenData;

    bool isGroup() const { return pathKey.isEmpty(); }
};
