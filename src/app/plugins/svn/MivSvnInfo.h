#pragma once

#include <QString>

// What the client knows of one entry of a working copy or repository.
struct MivSvnInfo
{
    QString path;
    // "file" or "dir".
    QString kind;
    qint64 revision = -1;
    QString url;
    QString repositoryRoot;
    QString repositoryUuid;
    QString workingCopyRoot;
    qint64 lastChangedRevision = -1;
    QString lastChangedAuthor;
    // UTC text as in MivSvnLogsData::date.
    QString lastChangedDate;
};
