#include "app/operations/MivSkippedEntries.h"

#include "FileData/MivNotice.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSkippedEntries", text); }

constexpr qsizetype kLongestShownName = 120;

// What the entries of one reason are, for a count of them.
QString reasonText(MivSkippedEntries::Reason reason, qsizetype count)
{
    const bool one = count == 1;
    switch (reason) {
    case MivSkippedEntries::Reason::UnsafeName:
        return one ? tr("%1 whose name leads outside the destination folder or is no valid name")
                   : tr("%1 whose names lead outside the destination folder or are no valid names");
    case MivSkippedEntries::Reason::LinkLeavesFolder:
        return one ? tr("%1 link that leads outside the destination folder")
                   : tr("%1 links that lead outside the destination folder");
    case MivSkippedEntries::Reason::BelowLink:
        return one ? tr("%1 stored below a link") : tr("%1 stored below links");
    case MivSkippedEntries::Reason::HardLinkOutside:
        return one ? tr("%1 hard link to a file that is not unpacked with it")
                   : tr("%1 hard links to files that are not unpacked with them");
    case MivSkippedEntries::Reason::SpecialFile:
        return one ? tr("%1 device, pipe or socket") : tr("%1 devices, pipes or sockets");
    case MivSkippedEntries::Reason::PathTooLong:
        return one ? tr("%1 whose name or path is longer than the file system allows")
                   : tr("%1 whose names or paths are longer than the file system allows");
    case MivSkippedEntries::Reason::KindClash:
        return one ? tr("%1 that clashes with an earlier entry of the same name")
                   : tr("%1 that clash with earlier entries of the same name");
    case MivSkippedEntries::Reason::LinkNotMade:
        return one ? tr("%1 link the file system would not make") : tr("%1 links the file system would not make");
    case MivSkippedEntries::Reason::Replaced:
        return one ? tr("%1 file or link replaced by a later entry of its name or below it")
                   : tr("%1 files or links replaced by later entries of their names or below them");
    case MivSkippedEntries::Reason::Failed:
        return one ? tr("%1 skipped after it failed") : tr("%1 skipped after they failed");
    case MivSkippedEntries::Reason::FolderWithData:
        return one ? tr("%1 folder entry that carries data") : tr("%1 folder entries that carry data");
    }
    return QString();
}

} // namespace

void MivSkippedEntries::add(Reason reason, const QString& name) { add(reason, 1, {name}); }

void MivSkippedEntries::add(Reason reason, qsizetype count, const QStringList& names)
{
    if (count <= 0)
        return;
    plat::MutexLock lock(m_mutex);
    Kind& kind = m_kinds[size_t(reason)];
    kind.count += count;
    for (const QString& name : names) {
        if (kind.names.size() >= kNamesShown)
            break;
        kind.names.append(name);
    }
}

void MivSkippedEntries::addAll(const MivSkippedEntries& other)
{
    std::array<Kind, kReasonCount> kinds;
    {
        plat::MutexLock lock(other.m_mutex);
        kinds = other.m_kinds;
    }
    for (size_t i = 0; i < kinds.size(); ++i)
        add(Reason(i), kinds[i].count, kinds[i].names);
}

qsizetype MivSkippedEntries::count() const
{
    plat::MutexLock lock(m_mutex);
    qsizetype total = 0;
    for (const Kind& kind : m_kinds)
        total += kind.count;
    return total;
}

QString MivSkippedEntries::shownName(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    if (shown.size() > kLongestShownName) {
        const qsizetype half = kLongestShownName / 2;
        shown = shown.left(half) + QChar(0x2026) + shown.right(half);
    }
    return shown;
}

plat::Error MivSkippedEntries::summary() const
{
    std::array<Kind, kReasonCount> kinds;
    {
        plat::MutexLock lock(m_mutex);
        kinds = m_kinds;
    }
    qsizetype total = 0;
    QStringList parts;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& kind = kinds[i];
        if (kind.count == 0)
            continue;
        total += kind.count;
        QStringList names;
        for (const QString& name : kind.names)
            names.append(QStringLiteral("\u201C%1\u201D").arg(shownName(name)));
        QString part = reasonText(Reason(i), kind.count).arg(kind.count);
        if (!names.isEmpty()) {
            const bool more = kind.count > names.size();
            part += QStringLiteral(" (%1%2)").arg(names.join(QStringLiteral(", ")),
                                                  more ? QStringLiteral(", \u2026") : QString());
        }
        parts.append(part);
    }
    if (total == 0)
        return plat::Error();
    const QString head = total == 1 ? tr("1 entry was left out: %1.") : tr("%1 entries were left out: %2.").arg(total);
    const QString text = head.arg(parts.join(QStringLiteral("; ")));
    MIV_LOG_WARN(text);
    // It informs of the archive: the rest was unpacked.
    return MivNotice::make(kErrorCode, text);
}
