#include "app/plugins/vcs/MivSvnLogEntry.h"

#include "platform/DateFormat.h"

MivSvnLogEntry MivSvnLogEntry::fromLogData(MivSvnLogsData data)
{
    MivSvnLogEntry entry;
    entry.entryDate = dateFromText(data.date);
    entry.data = std::move(data);
    return entry;
}

QDateTime MivSvnLogEntry::dateFromText(const QString& text)
{
    if (text.isEmpty())
        return QDateTime();
    // A fixed machine format: the POSIX locale, so no user setting changes
    // digits or calendar, and UTC, which the repository always writes.
    static const plat::DateFormat format(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSSSSS'Z'"), QStringLiteral("UTC"),
                                         QStringLiteral("en_US_POSIX"));
    static const plat::DateFormat whole(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"), QStringLiteral("UTC"),
                                        QStringLiteral("en_US_POSIX"));
    // svn writes microseconds; a repository converted by other tools may
    // give whole seconds.
    QDateTime date = format.parse(text);
    if (!date.isValid() && !text.contains(QLatin1Char('.')))
        date = whole.parse(text);
    return date.isValid() ? date.toUTC() : QDateTime();
}
