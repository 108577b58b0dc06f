#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QList>
#include <QString>

// What the permissions dialog asks for once it ended with OK: the value, the
// apply option (0 the items, 1 files and links, 2 folders, 3 everything, by
// the dialog's tags) and the owner and group titles ("name (id): real name"),
// null for what the user left as it was.
struct MivPermsRequest
{
    QList<MivFileDataPtr> items;
    quint64 posix = 0;
    int option = 0;
    QString userTitle;
    QString groupTitle;
};
