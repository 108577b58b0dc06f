/*
 * Puts a formatter in front of the current one that appends each message's flag and text to a
 * shared list under a mutex, then hands the message on. The reading methods work on a copy of that
 * list, so they can run while other threads log.
 */
#include "support/CapturedLog.h"

#include "platform/Mutex.h"

#include <utility>
#include <vector>

namespace mivtest {

struct CapturedLog::Lines
{
    struct Line
    {
        int flag;
        QString text;
    };

    std::vector<Line> snapshot()
    {
        const plat::MutexLock guard(mutex);
        return lines;
    }

    plat::Mutex mutex;
    std::vector<Line> lines MIV_GUARDED_BY(mutex);
};

CapturedLog::CapturedLog() : m_lines(std::make_shared<Lines>())
{
    // The earlier formatter is fetched while the captures are built, before the new one is
    // installed, so the new one can't end up calling itself.
    plat::setLogLineFormatter([lines = m_lines, previous = plat::logLineFormatter()](const plat::LogMessage& message) {
        {
            // The inner scope releases the mutex before the earlier formatter runs.
            const plat::MutexLock guard(lines->mutex);
            lines->lines.push_back({message.flag, message.text});
        }
        return previous ? previous(message) : message.text;
    });
}

QStringList CapturedLog::texts() const
{
    QStringList result;
    for (const Lines::Line& line : m_lines->snapshot())
        result << line.text;
    return result;
}

QStringList CapturedLog::textsWithLevel() const
{
    QStringList result;
    for (const Lines::Line& line : m_lines->snapshot())
        result << QStringLiteral("%1 %2").arg(line.flag).arg(line.text);
    return result;
}

QStringList CapturedLog::textsAtLeast(plat::LogLevel level) const
{
    QStringList result;
    for (const Lines::Line& line : m_lines->snapshot()) {
        if (line.flag <= int(level))
            result << line.text;
    }
    return result;
}

qsizetype CapturedLog::count(const QString& part) const
{
    qsizetype result = 0;
    for (const Lines::Line& line : m_lines->snapshot()) {
        // A line holding part twice still counts once, and an empty part matches every line.
        if (line.text.contains(part))
            ++result;
    }
    return result;
}

} // namespace mivtest
