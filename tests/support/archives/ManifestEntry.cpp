/*
 * Answers the archive tree's questions about one manifest line from its name, mode and link. Those
 * stay fixed after construction; only the folder flag changes later, and it is atomic.
 */
#include "support/archives/ManifestEntry.h"

#include <QTimeZone>

#include <sys/stat.h>

namespace mivtest {

ManifestEntry::ManifestEntry(const QString& name, quint64 mode, qint64 size, const QString& link)
    : m_name(name)
    , m_mode(mode)
    , m_size(size)
    , m_link(link)
    , m_hidden([&] {
        // A folder's trailing slash is skipped first: in "a/.b/" end is 4 and slash is 1, so the
        // character tested is the dot at 2.
        const qsizetype end = name.endsWith(QLatin1Char('/')) ? name.size() - 1 : name.size();
        const qsizetype slash = end > 0 ? name.lastIndexOf(QLatin1Char('/'), end - 1) : -1;
        return end > slash + 1 && name.at(slash + 1) == QLatin1Char('.');
    }())
{
}

QString ManifestEntry::linkPath() const
{
    if (m_link.isEmpty())
        return QString();
    if (m_link.startsWith(QLatin1Char('/')))
        return m_link.mid(1);
    // Entry "a/b/" with link "c" gives "a/c"; any ".." in the link is kept as it stands.
    QString folder = m_name.endsWith(QLatin1Char('/')) ? m_name.chopped(1) : m_name;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    folder = slash < 0 ? QString() : folder.left(slash);
    return folder.isEmpty() ? m_link : folder + QLatin1Char('/') + m_link;
}

// A fixed date: manifests carry none, and tests compare.
QDateTime ManifestEntry::date() const
{
    static const QDateTime fixed = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    return fixed;
}

// Clearing the flag does not undo a directory mode.
bool ManifestEntry::folder() const { return m_folder.load() || S_ISDIR(mode_t(m_mode)); }

} // namespace mivtest
