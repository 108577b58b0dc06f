/*
 * Presents one entry of the linked account as a file item, from its path or from metadata the
 * service returned. refresh() fetches metadata if it is missing and derives display path, folder
 * flag, name, size and date from it; listFolderData() stores a folder's entries and
 * listElementsToArray() turns them into child items. Requests go through run(), which blocks:
 * refresh(), exists() and listElementsToArray() skip them on the GUI thread, but loadMetadata()
 * and listFolderData() do not check the thread themselves. Threads share the fields under the
 * field lock, which is not held during a request.
 */
#include "app/dropbox/MivDropboxFileData.h"

#include "FileData/MivExec.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxListFolderContentOperation.h"
#include "app/dropbox/MivDropboxMetadataOperation.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "platform/BlockingAllowed.h"
#include "platform/Log.h"
#include "platform/PathString.h"

#include <QCoreApplication>
#include <QUrl>

// The item's description, keys, parent and listing.

namespace {

// Requests wait for the network: on the GUI thread the item answers from
// what it knows.
bool mayAskService() { return !MivExec::isMainThread(); }

} // namespace

MivDropboxFileData::MivDropboxFileData(const QString& dbpath)
{
    FieldLock lock(this);
    m_dbpath = dbpath;
}

MivDropboxFileData::MivDropboxFileData(const MivDropboxMetadata& metadata)
{
    FieldLock lock(this);
    m_metadata = metadata;
    m_dbpath = metadata.pathLower;
}

std::shared_ptr<MivDropboxFileData> MivDropboxFileData::withPath(const QString& dbpath)
{
    return MivFileData::makeItem<MivDropboxFileData>(dbpath);
}

std::shared_ptr<MivDropboxFileData> MivDropboxFileData::withMetadata(const MivDropboxMetadata& metadata)
{
    return MivFileData::makeItem<MivDropboxFileData>(metadata);
}

void MivDropboxFileData::didCreate()
{
    MivDefaultCopyFileData::didCreate();
    // An item from an answer is described at once, without a request.
    if (metadata())
        refresh();
}

// --- Plug-in ---

bool MivDropboxFileData::checkInstanceForPath(const QString& key)
{
    // Key lookups go to the shared root and use none of this object's fields, so a plug-in object
    // without a path can answer them.
    return MivDropboxRoot::sharedInstance()->checkInstanceForPath(key);
}

bool MivDropboxFileData::mayClaimKeysStartingWith(const QString& start)
{
    return MivDropboxRoot::sharedInstance()->mayClaimKeysStartingWith(start);
}

MivFileDataPtr MivDropboxFileData::instanceForKey(const QString& key, plat::Error* error)
{
    return MivDropboxRoot::sharedInstance()->instanceForKey(key, error);
}

MivFileDataPtr MivDropboxFileData::openFileData(const MivFileDataPtr&) { return nullptr; }

MivFileDataPtr MivDropboxFileData::closeFileData(const MivFileDataPtr&, const MivFileDataPtr&) { return nullptr; }

// --- Fields ---

QString MivDropboxFileData::dbpath() const { return readField(&MivDropboxFileData::m_dbpath); }

void MivDropboxFileData::setDbpath(const QString& dbpath) { writeField(&MivDropboxFileData::m_dbpath, dbpath); }

QString MivDropboxFileData::displayPath() const { return readField(&MivDropboxFileData::m_displayPath); }

std::optional<MivDropboxMetadata> MivDropboxFileData::metadata() const
{
    return readField(&MivDropboxFileData::m_metadata);
}

std::optional<QList<MivDropboxMetadata>> MivDropboxFileData::entries() const
{
    return readField(&MivDropboxFileData::m_entries);
}

bool MivDropboxFileData::folder() const { return readField(&MivDropboxFileData::m_folder); }

// Stores a service answer, such as the one after a move. An answer without a path keeps the old
// one, so the item does not lose its address. Display path, name and folder flag keep their old
// values until refresh() derives them again.
void MivDropboxFileData::takeMetadata(const MivDropboxMetadata& metadata)
{
    FieldLock lock(this);
    m_metadata = metadata;
    if (!metadata.pathLower.isEmpty())
        m_dbpath = metadata.pathLower;
}

// --- Description ---

void MivDropboxFileData::refresh()
{
    initIcon();
    if (isTopFolder()) {
        {
            FieldLock lock(this);
            m_displayPath = QStringLiteral("/");
            // The top folder is a folder though the service never describes it.
            m_folder = true;
        }
        updateName(QStringLiteral("Dropbox Root"));
        initializeDataIcon();
        MivDefaultCopyFileData::refresh();
        return;
    }
    // Metadata already held is not asked for again, so refresh() alone does not notice a change on
    // the service; once close() has dropped it, the next refresh() on a worker fetches it anew.
    if (!metadata() && mayAskService())
        loadMetadata();
    const std::optional<MivDropboxMetadata> known = metadata();
    // Not described: the item stays not refreshed and is not listed.
    if (!known)
        return;
    {
        FieldLock lock(this);
        m_displayPath = known->pathDisplay.isEmpty() ? m_dbpath : known->pathDisplay;
        m_folder = known->isFolder();
    }
    if (!known->isFolder()) {
        setSize(known->size);
        setPhysicalSize(known->size);
        setModificationDate(known->clientModified);
    }
    updateFolderSizeState();
    updateName(known->name);
    initializeDataIcon();
    MivDefaultCopyFileData::refresh();
}

bool MivDropboxFileData::run(const std::shared_ptr<MivDropboxV2Operation>& operation, plat::Error* error)
{
    // Without a linked account a request would finish with no answer and no
    // error: callers learn that nothing happened.
    const auto client = MivDropboxClient::shared();
    if (!client || !client->isAuthorized()) {
        if (error)
            *error = plat::Error(QString::fromLatin1(ksDropboxErrorDomain), MivDropboxV2Operation::kOtherErrorCode,
                                 QCoreApplication::translate("MivDropboxFileData", "No Dropbox account is linked."));
        return false;
    }
    plat::assertBlockingAllowed();
    plat::Error own;
    return performOperation(operation, error ? error : &own);
}

bool MivDropboxFileData::loadMetadata()
{
    const QString path = dbpath();
    if (path.isEmpty())
        return false;
    const auto operation = std::make_shared<MivDropboxMetadataOperation>();
    operation->setPath(path);
    // Success without metadata counts as a failure too, and either way the metadata held so far
    // stays in place.
    if (!run(operation, nullptr) || !operation->metadata())
        return false;
    writeField(&MivDropboxFileData::m_metadata, operation->metadata());
    return true;
}

bool MivDropboxFileData::listFolderData(plat::Error* error)
{
    const QString path = dbpath();
    if (path.isEmpty())
        return false;
    const auto operation = std::make_shared<MivDropboxListFolderContentOperation>();
    operation->setPath(path);
    plat::Error failure;
    if (!run(operation, &failure)) {
        // The caller's error is set only when the listing broke off after its first page. With an
        // empty path, no account or a failed first request it stays untouched, and
        // listElementsToArray() takes false with no error as leave to use the older entries.
        if (operation->failedAfterFirstPage() && error) {
            *error = plat::Error(QString::fromLatin1(ksDropboxErrorDomain), kIncompleteListingCode,
                                 QCoreApplication::translate("MivDropboxFileData",
                                                             "The folder \u201C%1\u201D could not be listed whole: %2")
                                     .arg(displayPath(), failure.localizedDescription()));
        }
        return false;
    }
    writeField(&MivDropboxFileData::m_entries, std::optional<QList<MivDropboxMetadata>>(operation->entries()));
    return true;
}

void MivDropboxFileData::close()
{
    {
        FieldLock lock(this);
        // The path, display path and folder flag stay: the item can still be addressed and asks
        // again when next refreshed on a worker.
        m_metadata.reset();
        m_entries.reset();
    }
    MivDefaultCopyFileData::close();
}

bool MivDropboxFileData::exists() const
{
    if (isTopFolder())
        return true;
    if (dbpath().isEmpty())
        return false;
    std::optional<MivDropboxMetadata> known = metadata();
    // On a worker the service is asked each time, even when metadata is held, and a failed request
    // answers false. On the GUI thread the last known metadata decides, so an item not yet
    // described answers false there.
    if (mayAskService()) {
        auto* self = const_cast<MivDropboxFileData*>(this);
        if (!self->loadMetadata())
            return false;
        known = metadata();
    }
    if (!known || known->kind == MivDropboxMetadata::Kind::Deleted)
        return false;
    return MivDefaultCopyFileData::exists();
}

QString MivDropboxFileData::pathKey() const { return QLatin1String(kKeyPrefix) + dbpath(); }

QString MivDropboxFileData::sourcePath() const { return displayPath(); }

QString MivDropboxFileData::displayInfo() const { return displayPath(); }

QString MivDropboxFileData::contextPath()
{
    const QString base = MivDropboxRoot::sharedInstance()->contextPath();
    // Slashes stay as separators while spaces and reserved characters are encoded: "/my docs/a#1"
    // becomes "/my%20docs/a%231". The result is plain ASCII, so reading it as Latin-1 loses
    // nothing.
    return base + QString::fromLatin1(QUrl::toPercentEncoding(dbpath(), "/"));
}

QString MivDropboxFileData::description() const { return QStringLiteral("<MivDropboxFileData: %1>").arg(pathKey()); }

MivFileDataPtr MivDropboxFileData::parent() const
{
    if (MivFileDataPtr known = MivDefaultCopyFileData::parent())
        return known;
    const QString path = dbpath();
    if (path.isEmpty() || path == QLatin1String("/"))
        return nullptr;
    const QString above = plat::PathString::deletingLastPathComponent(path);
    MivFileDataPtr found;
    // "/docs/a.txt" has "/docs" above it and gets a new item known by path only, not described
    // yet; "/docs" itself lies directly in the top folder, which is the shared root object.
    if (above.isEmpty() || above == QLatin1String("/"))
        found = MivDropboxRoot::sharedInstance();
    else
        found = withPath(above);
    const_cast<MivDropboxFileData*>(this)->setParent(found);
    return found;
}

// --- Listing ---

bool MivDropboxFileData::entryBelongsTo(const MivDropboxMetadata& entry, const QString& folderPath)
{
    if (entry.name.isEmpty() || entry.name == QLatin1String(".") || entry.name == QLatin1String("..")
        || entry.name.contains(QLatin1Char('/')) || entry.name.contains(QChar(0)))
        return false;
    // For the top folder the prefix is empty, giving "/A.txt" and not "//A.txt"; for "/docs" the
    // result is "/docs/A.txt".
    const QString expected =
        (folderPath == QLatin1String("/") ? QString() : folderPath) + QLatin1Char('/') + entry.name;
    // Case is ignored because the name may keep its case while the path is lower-case:
    // "/docs/a.txt" matches "/docs/A.txt", but "/docs/sub/a.txt" does not, as it lies deeper.
    if (entry.pathLower.compare(expected, Qt::CaseInsensitive) != 0)
        return false;
    // A display path is optional, but one that is given must name the same entry, since refresh()
    // shows it and childPath() builds new paths on it.
    return entry.pathDisplay.isEmpty() || entry.pathDisplay.compare(expected, Qt::CaseInsensitive) == 0;
}

bool MivDropboxFileData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams&,
                                             const MivFileCallback& callback, plat::Error* errorRes)
{
    const QString path = dbpath();
    if (path.isEmpty())
        return false;
    if (mayAskService()) {
        // An item made from a key learns what it is first.
        if (!refreshed())
            refresh();
        // A failed request keeps the last listing: the folder shows what it
        // held rather than nothing. A listing that broke off after its first
        // page is an error: its part would pass for the whole folder, and a
        // copy of it would leave the rest behind without a word.
        plat::Error incomplete;
        if (!listFolderData(&incomplete) && incomplete) {
            if (errorRes)
                *errorRes = incomplete;
            return false;
        }
    }
    // Reached on the GUI thread by an item not yet described, or on a worker when its metadata
    // could not be fetched.
    if (!refreshed())
        return false;
    // A copy, so a listing that another thread stores meanwhile does not disturb the loop below.
    const std::optional<QList<MivDropboxMetadata>> listed = entries();
    if (!listed)
        return true;
    for (const MivDropboxMetadata& entry : *listed) {
        if (!entryBelongsTo(entry, path)) {
            MIV_LOG_WARN(QStringLiteral("Dropbox listing entry dropped: %1 does not name an entry of %2")
                             .arg(entry.pathDisplay.isEmpty() ? entry.pathLower : entry.pathDisplay, path));
            continue;
        }
        // The entry brings its metadata along, so the child is described as it is made and costs
        // no request of its own.
        const MivFileDataPtr child = withMetadata(entry);
        // The folder that listed it: its panel hears of the child's changes.
        child->setParent(selfPtr());
        array.append(child);
        if (callback)
            callback(child);
    }
    return true;
}
