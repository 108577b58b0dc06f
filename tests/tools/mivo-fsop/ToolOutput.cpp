#include "ToolOutput.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace fsop {

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& message)
{
    std::fputs(QStringLiteral("error: %1\n").arg(message).toUtf8().constData(), stderr);
    return 1;
}

void printListing(const QList<MivFileDataPtr>& children)
{
    // Children come in the order they were built: sorted for a stable
    // output. Each name is asked once, and the lines go out in one write: a
    // folder of 10,000 entries asked a name under an item's lock 260,000
    // times to sort, and flushed 10,000 times.
    std::vector<std::pair<QString, MivFileDataPtr>> named;
    named.reserve(size_t(children.size()));
    for (const MivFileDataPtr& child : children)
        named.emplace_back(child->name(), child);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray lines;
    // Room for the usual line, so the text is not copied as it grows.
    lines.reserve(qsizetype(named.size()) * 96);
    for (const auto& [name, child] : named) {
        const QString kind = child->folder() ? QStringLiteral("folder") : QStringLiteral("file");
        const std::optional<qint64> mode = child->posix();
        const QDateTime date = child->modificationDate();
        // All fields in one pass: a server's owner or name that holds "%1"
        // is shown as it is, never filled in with a later field.
        lines += QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(child->link() ? QStringLiteral("link-") + kind : kind,
                          QString::number(child->folder() ? 0 : child->size()),
                          mode ? QStringLiteral("%1").arg(*mode, 4, 8, QLatin1Char('0')) : QStringLiteral("-"),
                          child->owner().isEmpty() ? QStringLiteral("-") : child->owner(),
                          date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("-"), name)
                     .toUtf8();
        lines += '\n';
    }
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
}

} // namespace fsop
