#pragma once

#include "app/plugins/svn/MivSvnLogsData.h"

#include <QDateTime>
#include <QString>

// One entry of the log browser: the client's record and its date, read once
// on the worker that received it so that filtering by date parses nothing.
struct MivSvnLogEntry
{
    MivSvnLogsData data;
    // Invalid when the record's date text is none or does not read.
    QDateTime entryDate;

    static MivSvnLogEntry fromLogData(MivSvnLogsData data);
    // The repository's UTC text ("2026-01-01T00:00:00.000000Z") as a date;
    // an invalid date for anything else. The calendar year and the hour
    // 0-23 are read, whatever the week of the year or the time of day.
    static QDateTime dateFromText(const QString& text);
};
