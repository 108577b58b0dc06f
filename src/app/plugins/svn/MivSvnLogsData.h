#pragma once

#include <QList>
#include <QString>

// One revision of a log, as the client hands it to its delegate.
struct MivSvnLogsData
{
    struct ChangedPath
    {
        QString path;
        // "A", "D", "M" or "R".
        QString action;
    };

    qint64 revision = 0;
    // UTC, "yyyy-MM-ddTHH:mm:ss.zzzzzzZ" as the repository gives it; empty
    // when the repository's text is no such date.
    QString date;
    QString author;
    QString message;
    QList<ChangedPath> changedPaths;
};
