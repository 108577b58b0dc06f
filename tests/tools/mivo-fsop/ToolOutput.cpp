#include "ToolOutput.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <optional>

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

void printListing(QList<MivFileDataPtr> children)
{
    // Children come in the order they were built: sorted for a stable output.
    std::sort(children.begin(), children.end(),
              [](const MivFileDataPtr& a, const MivFileDataPtr& b) { return a->name() < b->name(); });
    for (const MivFileDataPtr& child : children) {
        const QString kind = child->folder() ? QStringLiteral("folder") : QStringLiteral("file");
        const std::optional<qint64> mode = child->posix();
        const QDateTime date = child->modificationDate();
        print(QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(child->link() ? QStringLiteral("link-") + kind : kind)
                  .arg(child->folder() ? 0 : child->size())
                  .arg(mode ? QStringLiteral("%1").arg(*mode, 4, 8, QLatin1Char('0')) : QStringLiteral("-"))
                  .arg(child->owner().isEmpty() ? QStringLiteral("-") : child->owner())
                  .arg(date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("-"))
                  .arg(child->name()));
    }
}

} // namespace fsop
