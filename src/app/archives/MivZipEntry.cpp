#include "app/archives/MivZipEntry.h"

namespace {

// The folder an entry lies in, with its closing slash; empty at the top.
// A name whose only slash leads it ("/x") lies at the top too: both
// directions between a link's text and its path must read the name alike,
// or the text written out is not the one stored.
QString folderOf(const QString& entryName)
{
    const QString name = entryName.endsWith(QLatin1Char('/')) ? entryName.chopped(1) : entryName;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : name.left(slash + 1);
}

} // namespace

const QByteArray& MivZipEntryFields::rawName() const
{
    static const QByteArray none;
    return rare ? rare->rawName : none;
}

MivZipEntryFields::Rare* MivZipEntryFields::rareFor(bool needed)
{
    if (!rare && needed)
        rare = std::make_unique<Rare>();
    return rare.get();
}

void MivZipEntryFields::setRawName(const QByteArray& rawName)
{
    if (Rare* fields = rareFor(!rawName.isNull()))
        fields->rawName = rawName;
}

const QString& MivZipEntryFields::linkPath() const
{
    static const QString none;
    return rare ? rare->linkPath : none;
}

void MivZipEntryFields::setLinkPath(const QString& linkPath)
{
    if (Rare* fields = rareFor(!linkPath.isNull()))
        fields->linkPath = linkPath;
}

bool MivZipEntryFields::operator==(const MivZipEntryFields& other) const
{
    return name == other.name && rawName() == other.rawName() && index == other.index && length == other.length
           && size == other.size && mtime == other.mtime && mode == other.mode && hidden == other.hidden
           && folder == other.folder && crypted == other.crypted && stored == other.stored
           && linkPath() == other.linkPath();
}

QString MivZipEntry::linkPathFor(const QString& entryName, const QString& target)
{
    static const QString outside = QStringLiteral("../");
    if (target.isEmpty())
        return QString();
    if (target.startsWith(QLatin1Char('/')))
        return outside + target.mid(1);
    return folderOf(entryName) + target;
}

QString MivZipEntry::linkTextFor(const QString& entryName, const QString& linkPath)
{
    if (linkPath.isEmpty())
        return QString();
    const QString folder = folderOf(entryName);
    if (folder.isEmpty())
        return linkPath;
    if (linkPath.startsWith(folder))
        return linkPath.mid(folder.size());
    // Absolute: its path below the root, behind "../".
    return QLatin1Char('/') + linkPath.mid(3);
}
