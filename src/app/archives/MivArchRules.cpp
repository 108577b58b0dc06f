/*
 * Decides what an archive record makes, which of two records keeps a name, and which path
 * components are acceptable. The functions keep no state and depend on their arguments alone.
 */
#include "app/archives/MivArchRules.h"

#include "app/archives/MivArchEntry.h"

#include <sys/stat.h>

MivArchRules::EntryKind MivArchRules::kindOf(const IMivArchEntry& entry)
{
    // Links come first, so a link whose name ends in "/" is still a link. Otherwise "docs/" counts
    // as a folder even without the folder flag.
    if (isLinkRecord(entry))
        return EntryKind::Link;
    return entry.folder() || entry.name().endsWith(QLatin1Char('/')) ? EntryKind::Folder : EntryKind::File;
}

bool MivArchRules::isLinkRecord(const IMivArchEntry& entry)
{
    return !entry.linkPath().isEmpty() || S_ISLNK(mode_t(entry.permsx()));
}

// Null answers false, as the cast of a null pointer is null.
bool MivArchRules::isOwnRecord(const IMivArchEntry* entry) { return dynamic_cast<const MivArchEntry*>(entry); }

QString MivArchRules::entryPath(const IMivArchEntry* entry)
{
    QString name = entry ? entry->name() : QString();
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

MivArchRules::Clash MivArchRules::clashWith(EntryKind held, EntryKind wanted, bool ownName, bool heldHoldsEntries)
{
    // Filing "a/b" where "a" is a file answers Replaces at "a"; where "a" is a link, BelowLink.
    if (!ownName) {
        if (held == EntryKind::Link)
            return Clash::BelowLink;
        return held == EntryKind::File ? Clash::Replaces : Clash::None;
    }
    if (held == EntryKind::Folder && wanted == EntryKind::Folder)
        return Clash::None;
    // An empty folder loses nothing by yielding, as tar unpacks it.
    if (held == EntryKind::Folder && heldHoldsEntries)
        return Clash::LeftOut;
    return Clash::Replaces;
}

bool MivArchRules::isPlainComponent(const QString& component)
{
    // "." and ".." are refused because look-ups read them as steps, so nodes of those names could
    // not be reached.
    return !component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
           && !component.contains(QLatin1Char('/')) && !isHostileComponent(component);
}

bool MivArchRules::isHostileComponent(QStringView component)
{
    for (const QChar c : component) {
        if (c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}
