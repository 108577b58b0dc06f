/*
 * Builds a saved favourite from a folder, compares and hashes it, and moves it to and from an
 * archived object. Four values travel together: URL, label, saved location and path key. Which of
 * them identifies the favourite depends on which are filled: a URL comes first, and the "path" of
 * the saved location stands in when there is no URL. Equality and hash must keep choosing by the
 * same test, or hashed containers would lose entries. The archive leaves out empty parts, so the
 * decoder has to accept their absence.
 */
#include "app/settings/MivFavsEntryData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivRemoteFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "app/settings/MivContextEntry.h"
#include "platform/ObjectArchiveReader.h"
#include "platform/ObjectArchiveWriter.h"

#include <QHashFunctions>

namespace {

// One shared key, so that the shown text, the hash and the comparison read the same entry of the
// saved location.
const QString& pathKeyOfContext()
{
    static const QString key = QStringLiteral("path");
    return key;
}

// Remote means either a type that implements IMivRemoteFile or a local item that reports itself as
// remote, so a folder reached by a local path can count too.
bool onRemoteFileSystem(const MivFileData& item)
{
    if (dynamic_cast<const IMivRemoteFile*>(&item))
        return true;
    const auto* local = dynamic_cast<const MivLocalFileData*>(&item);
    return local && local->remote();
}

} // namespace

MivFavsEntryData MivFavsEntryData::initWithData(const MivFileDataPtr& item)
{
    MivFavsEntryData entry;
    // A null item gives an entry with every field empty.
    if (!item)
        return entry;
    entry.m_pathKey = item->pathKey();
    if (const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get()))
        entry.m_url = addressed->fileURL();
    entry.m_label = item->displayName();
    if (onRemoteFileSystem(*item)) {
        // The kind of the root item, not of the folder itself, decides whether the location is
        // saved under the network context; other remote folders pass a null context name.
        const bool networkPlace = std::dynamic_pointer_cast<MivNetworkFileData>(MivFileDataManager::rootData(item)) != nullptr;
        const QString tabContext = networkPlace ? QString::fromLatin1(ksMivNetworkDataName) : QString();
        // When no location can be saved, the map stays empty and the favourite is identified by
        // its URL alone.
        entry.m_fileContext = MivContextEntry::savedDataForTabItem(nullptr, item, tabContext).value_or(QVariantMap());
        if (!entry.m_url.isEmpty())
            entry.m_url = UrlParameters::URLByDeletingPassword(entry.m_url);
    }
    return entry;
}

// Without a path key, an entry that has no URL and a context holding "path" = "/srv/a" gives
// "/srv/a"; with a URL as well, the encoded URL without its password is given instead.
QString MivFavsEntryData::pathView() const
{
    if (!m_pathKey.isEmpty())
        return m_pathKey;
    if (!m_fileContext.isEmpty()) {
        if (!m_url.isEmpty())
            return m_url.toString(QUrl::RemovePassword | QUrl::FullyEncoded);
        return m_fileContext.value(pathKeyOfContext()).toString();
    }
    return MivFileUtils::resolvePath(m_url);
}

size_t qHash(const MivFavsEntryData& entry, size_t seed)
{
    // The same choice as in operator==: two entries without URL whose contexts both hold "/srv/a"
    // get the same hash, whatever their labels.
    if (entry.url().isEmpty() && !entry.fileContext().isEmpty())
        return qHash(entry.fileContext().value(pathKeyOfContext()).toString(), seed);
    return qHash(entry.url(), seed);
}

bool MivFavsEntryData::operator==(const MivFavsEntryData& other) const
{
    if (m_url.isEmpty() && !m_fileContext.isEmpty()) {
        const QVariant mine = m_fileContext.value(pathKeyOfContext());
        const QVariant theirs = other.m_fileContext.value(pathKeyOfContext());
        // A missing "path" never matches: without the validity tests two absent values would both
        // read as empty text and compare equal.
        return mine.isValid() && theirs.isValid() && mine.toString() == theirs.toString();
    }
    return m_url == other.m_url;
}

plat::ArchivedObject MivFavsEntryData::encodeWithCoder() const
{
    plat::ObjectArchiveWriter coder(QString::fromLatin1(kClassName));
    if (!m_url.isEmpty())
        coder.encodeObject(QStringLiteral("URL"), m_url);
    coder.encodeObject(QStringLiteral("LABEL"), m_label);
    if (!m_fileContext.isEmpty())
        coder.encodeObject(QStringLiteral("CONTEXT"), m_fileContext);
    // Tested for null and not for empty, so an empty key that was set is written and a key that
    // was never set is not.
    if (!m_pathKey.isNull())
        coder.encodeObject(QStringLiteral("PATHKEY"), m_pathKey);
    return coder.object();
}

std::optional<MivFavsEntryData> MivFavsEntryData::initWithCoder(const plat::ArchivedObject& object)
{
    // An archive of another class is refused before any field is read.
    if (object.className != QLatin1String(kClassName))
        return std::nullopt;
    const plat::ObjectArchiveReader coder(object);
    MivFavsEntryData entry;
    entry.m_url = coder.decodeObject(QStringLiteral("URL")).toUrl();
    entry.m_label = coder.decodeObject(QStringLiteral("LABEL")).toString();
    entry.m_fileContext = coder.decodeObject(QStringLiteral("CONTEXT")).toMap();
    const QVariant pathKey = coder.decodeObject(QStringLiteral("PATHKEY"));
    // Accepts a real string only; with anything else the key stays null, and encodeWithCoder
    // leaves it out again.
    if (pathKey.metaType().id() == QMetaType::QString)
        entry.m_pathKey = pathKey.toString();
    return entry;
}
