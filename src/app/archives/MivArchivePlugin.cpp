/*
 * Holds the format-independent half of opening, creating and closing archives as folders. An item
 * or a path key is first turned into a local copy, which goes to the format's createRootForData()
 * together with the original item and the password delegate; new archives take
 * createNewRootForPath() instead. The methods that make a root ask formatAvailable() first. The
 * delegate is the one piece of shared state, and m_lock guards it.
 */
#include "app/archives/MivArchivePlugin.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/archives/IMivArchivePasswordDelegate.h"
#include "app/archives/MivArchivePathKey.h"
#include "app/archives/MivArchiveRoot.h"
#include "app/archives/MivArchiveTreeFile.h"
#include "app/operations/MivFileManager.h"
#include "platform/Log.h"
#include "platform/PathString.h"

#include <QDir>

// Only the name's side is lowered, so a format has to list its extensions in lower case to be
// matched. A name without an extension never matches.
bool MivArchivePlugin::checkExt(const QString& name) const
{
    if (name.isEmpty())
        return false;
    const QString extension = plat::PathString::pathExtension(name).toLower();
    return !extension.isEmpty() && extensions().contains(extension);
}

MivFileDataPtr MivArchivePlugin::localFileData(const MivFileDataPtr& item)
{
    return MivFileManager::localFileFor(item, true);
}

MivFileDataPtr MivArchivePlugin::safeLocalFileData(const MivFileDataPtr& item)
{
    return MivFileManager::safeLocalFileFor(item, true);
}

// realCheck() runs only when the extension does not match, so an archive under a foreign name can
// still be entered. It is given the item itself, before a local copy is made.
MivFileDataPtr MivArchivePlugin::goInside(const MivFileDataPtr& item)
{
    if (!formatAvailable() || !item || item->folder())
        return nullptr;
    if (!checkExt(item->name()) && !realCheck(item))
        return nullptr;
    const MivFileDataPtr local = safeLocalFileData(item);
    if (!local)
        return nullptr;
    MIV_LOG_DEBUG(
        QStringLiteral("Archive plugin: %1 selected to go inside: %2").arg(archiveName(), item->description()));
    // The plug-in's password hook serves archives entered from a panel too.
    return createRootForData(local, item, passwordDelegate());
}

// No content check stands behind the extension here: an item whose name does not match gives null
// at once, before anything is fetched.
MivFileDataPtr MivArchivePlugin::openFileData(const MivFileDataPtr& item)
{
    if (!formatAvailable() || !item || item->folder() || !checkExt(item->name()))
        return nullptr;
    const MivFileDataPtr local = localFileData(item);
    if (!local)
        return nullptr;
    MIV_LOG_DEBUG(
        QStringLiteral("Archive plugin: %1 selected to open file: %2").arg(archiveName(), item->description()));
    // The plug-in's password hook serves archives entered from a panel too.
    return createRootForData(local, item, passwordDelegate());
}

// A folder is refused before its name is tested, so a directory named like an archive does not
// pass.
bool MivArchivePlugin::contentAgrees(const MivFileDataPtr& local)
{
    return local && !local->folder() && (checkExt(local->name()) || realCheck(local));
}

bool MivArchivePlugin::checkInstanceForPath(const QString& key)
{
    return formatAvailable() && MivArchivePathKey::claims(rootPrefix(), key);
}

bool MivArchivePlugin::mayClaimKeysStartingWith(const QString& start)
{
    // Whether the format is there now is not asked: it may come before a
    // key is.
    const QString claimed = MivArchivePathKey::claimedStart(rootPrefix());
    return !claimed.isEmpty() && keysMayBeginWithBoth(claimed, start);
}

MivFileDataPtr MivArchivePlugin::instanceForKey(const QString& key, plat::Error*)
{
    const auto split = formatAvailable() ? MivArchivePathKey::parse(rootPrefix(), key) : std::nullopt;
    if (!split)
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("ARCH file path: %1").arg(split->archive));
    const MivFileDataPtr file = MivFileDataManager::makeFreshInstanceForString(split->archive, true);
    if (!file || !file->exists())
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("ARCH root file: %1").arg(file->description()));
    const MivFileDataPtr local = safeLocalFileData(file);
    if (!local)
        return nullptr;
    if (!contentAgrees(local)) {
        MIV_LOG_INFO(QStringLiteral("Archive key of another format than its archive's content: %1 for %2")
                         .arg(rootPrefix(), file->description()));
        return nullptr;
    }
    // A second item tells the root that local is a temporary copy, to be deleted on closing; null
    // says that the file is the archive itself.
    const MivFileDataPtr root = createRootForData(local, local == file ? nullptr : file, passwordDelegate());
    // A root of another class, or none at all, is answered as it is, since it has neither reload()
    // nor entryForPath() to go on with.
    auto* archiveRoot = dynamic_cast<MivArchiveRoot*>(root.get());
    if (!archiveRoot)
        return root;
    MIV_LOG_DEBUG(QStringLiteral("ARCH root RELOAD: %1").arg(root->description()));
    // Has to come before the lookup below, which searches what the reload has read.
    archiveRoot->reload();
    if (split->namesRoot())
        return root;
    MIV_LOG_DEBUG(QStringLiteral("Root path: %1").arg(split->inner));
    // Without the separator's "/": a placeholder made for a missing entry
    // then has the key it was asked for.
    return archiveRoot->entryForPath(split->inner.mid(1));
}

// For a local parent the archive is written at the child's own path. For any other parent it is
// written in a new temporary folder, and the child goes along as the remote item, so that the root
// answers for the place where the archive will end up.
MivFileDataPtr MivArchivePlugin::makeInstanceForParent(const MivFileDataPtr& parent, const QString& withName)
{
    if (!formatAvailable() || !parent || withName.isEmpty())
        return nullptr;
    const MivFileDataPtr child = parent->createChild(withName, false);
    QString path;
    QString tempFolder;
    // Only a local parent needs the child, because the path comes from it. Elsewhere the path is
    // built from the temporary folder, and a missing child is passed on as null.
    if (parent->isLocalFile()) {
        if (!child)
            return nullptr;
        path = child->realPath();
    } else {
        tempFolder = MivFileUtils::createLocalTempDir();
        if (tempFolder.isEmpty())
            return nullptr;
        path = plat::PathString::appendingPathComponent(tempFolder, withName);
    }
    MIV_LOG_DEBUG(QStringLiteral("New archive path: %1").arg(path));
    const MivFileDataPtr root =
        createNewRootForPath(path, parent->isLocalFile() ? nullptr : child, passwordDelegate(), {});
    auto* archiveRoot = dynamic_cast<MivArchiveRoot*>(root.get());
    // Without a root nothing would remove the temporary folder later. The test for an empty name
    // matters, because QDir takes an empty path for the current directory.
    if (!root) {
        if (!tempFolder.isEmpty())
            QDir(tempFolder).removeRecursively();
        return nullptr;
    }
    // The archive is written here and carried to the folder when the root
    // closes, so the pack's target gets it.
    if (archiveRoot && !tempFolder.isEmpty())
        archiveRoot->setPackTarget(parent, withName, path, tempFolder);
    if (archiveRoot)
        archiveRoot->reload();
    return root;
}

// The answer is operData(), so for a remote archive the caller gets the remote item and not the
// temporary copy. It is given even when close() only records the request because the root is
// blocked.
MivFileDataPtr MivArchivePlugin::closeFileData(const MivFileDataPtr& data, const MivFileDataPtr& withNewContextData)
{
    auto* root = dynamic_cast<MivArchiveRoot*>(data.get());
    if (!root || dynamic_cast<const MivArchiveTreeFile*>(withNewContextData.get()))
        return nullptr;
    const MivFileDataPtr file = root->operData();
    MIV_LOG_DEBUG(QStringLiteral("Closing ARCH file context: %1").arg(data->description()));
    root->close();
    return file;
}

// The pointer is copied under the lock, so the delegate stays alive for the caller even if it is
// replaced right afterwards.
std::shared_ptr<IMivArchivePasswordDelegate> MivArchivePlugin::passwordDelegate() const
{
    plat::MutexLock lock(m_lock);
    return m_passwordDelegate;
}

// A MivArchiveRoot holds the delegate weakly. Once the old one is replaced here and has no other
// owner, roots already open have nobody left to ask for a password.
void MivArchivePlugin::setPasswordDelegate(const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
{
    plat::MutexLock lock(m_lock);
    m_passwordDelegate = delegate;
}
