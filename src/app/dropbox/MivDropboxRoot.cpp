/*
 * Puts the cloud account on the drive bar as a root that passes most calls on to one inner item,
 * the top folder "/". That item is made in didCreate, after the base class has already refreshed
 * once, so the forwarding methods check m_root and fall back to a fixed answer. The static methods
 * turn prefixed keys into items without needing the root itself.
 */
#include "app/dropbox/MivDropboxRoot.h"

#include "FileData/MivIconDescriptor.h"
#include "app/dropbox/MivDropboxFileData.h"
#include "platform/NoDestructor.h"

#include <QCoreApplication>

namespace {

constexpr const char* kRootName = "DROPBOX";

} // namespace

std::shared_ptr<MivDropboxRoot> MivDropboxRoot::sharedInstance()
{
    // A function-local static: the root is built on the first call, and the language makes threads
    // that arrive together wait for that one construction.
    static plat::NoDestructor<std::shared_ptr<MivDropboxRoot>> instance(MivFileData::makeItem<MivDropboxRoot>());
    return *instance;
}

std::shared_ptr<MivDropboxFileData> MivDropboxRoot::itemForKey(const QString& key)
{
    const QLatin1String prefix(MivDropboxFileData::kKeyPrefix);
    if (!key.startsWith(prefix))
        return nullptr;
    // The prefix once: a path that holds the prefix's text further on is
    // still that path.
    return MivDropboxFileData::withPath(key.mid(prefix.size()));
}

bool MivDropboxRoot::checkInstanceForPath(const QString& key)
{
    return key.startsWith(QLatin1String(MivDropboxFileData::kKeyPrefix));
}

bool MivDropboxRoot::mayClaimKeysStartingWith(const QString& start)
{
    return keysMayBeginWithBoth(QString::fromLatin1(MivDropboxFileData::kKeyPrefix), start);
}

// A key without the prefix gives null and leaves the error unset.
MivFileDataPtr MivDropboxRoot::instanceForKey(const QString& key, plat::Error*) { return itemForKey(key); }

void MivDropboxRoot::didCreate()
{
    // The common root refresh runs first, while there is no top folder yet:
    // only the name and the icon are set.
    MivFileRootData::didCreate();
    m_root = MivDropboxFileData::withPath(QStringLiteral("/"));
}

MivFileDataPtr MivDropboxRoot::rootFile() { return m_root; }

std::shared_ptr<MivDropboxFileData> MivDropboxRoot::root() const { return m_root; }

void MivDropboxRoot::refresh()
{
    updateName(QCoreApplication::translate("MivDropboxRoot", kRootName));
    setIcon(MivIconDescriptor::make(QStringLiteral("folder-remote")));
    // Null during the refresh that the base's didCreate runs.
    if (m_root)
        m_root->refresh();
    MivFileRootData::refresh();
}

bool MivDropboxRoot::makeFileAllowed() const { return m_root && m_root->makeFileAllowed(); }

bool MivDropboxRoot::makeFolderAllowed() const { return m_root && m_root->makeFolderAllowed(); }

QString MivDropboxRoot::sourcePath() const { return m_root ? m_root->sourcePath() : QStringLiteral("/"); }

QString MivDropboxRoot::displayInfo() const { return m_root ? m_root->displayInfo() : QString::fromLatin1(kRootName); }

QString MivDropboxRoot::pathKey() const { return m_root ? m_root->pathKey() : QString::fromLatin1(kRootName); }

void MivDropboxRoot::close()
{
    if (m_root)
        m_root->close();
}

MivFileDataPtr MivDropboxRoot::createChild(const QString& name, bool folder)
{
    // Without a top folder the answer is null; the two methods below do the same and leave the
    // error untouched.
    return m_root ? m_root->createChild(name, folder) : nullptr;
}

MivFileDataPtr MivDropboxRoot::makeFolderWithName(const QString& name, plat::Error* error)
{
    return m_root ? m_root->makeFolderWithName(name, error) : nullptr;
}

MivFileDataPtr MivDropboxRoot::makeFileWithName(const QString& name, plat::Error* error)
{
    return m_root ? m_root->makeFileWithName(name, error) : nullptr;
}

bool MivDropboxRoot::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                         const MivFileCallback& callback, plat::Error* errorRes)
{
    if (!m_root)
        return true;
    // The top folder's entries belong to the root the panel shows.
    const MivFileDataPtr self = selfPtr();
    // The lambda holds self and callback by reference, so it is valid only while this call runs.
    m_root->listElementsToArray(
        array, params,
        [&self, &callback](const MivFileDataPtr& child) {
            // The parent is set before the callback runs, so the callback already sees this root
            // as the parent. The wrapper is passed even when callback is empty, because the parent
            // must still be set.
            child->setParent(self);
            if (callback)
                callback(child);
        },
        errorRes);
    // The inner result is dropped; a caller learns of a failure through errorRes.
    return true;
}
