/*
 * Turns the saved keys of a location into a root item and a folder item. The root is resolved
 * first and kept only if it exists. Saved connection options then go to the remote item that
 * savingRootForData finds for it, which is connected if it needs to be, and only after that is the
 * folder moved onto the root.
 */
#include "FileData/MivFileDataDescriptor.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivDnsSdData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

MivFileDataDescriptor::MivFileDataDescriptor(const QString& pathKey, const QString& rootKey,
                                             const std::optional<QVariantMap>& remoteData)
{
    const MivFileDataPtr root = resolveRootDataForPathKey(pathKey, rootKey);
    if (root && root->exists())
        _root = root;
    if (_root && remoteData) {
        const auto savingRoot = std::dynamic_pointer_cast<MivRemoteFileData>(MivFileDataManager::savingRootForData(_root));
        if (savingRoot) {
            savingRoot->updateDescriptor(&*remoteData);
            // Only kConnectFailed drops the root; any other result keeps it.
            if (savingRoot->createClientRequiredConnection()
                && MivFileDataManager::connectRemoteFile(savingRoot) == MivFileDataManager::kConnectFailed)
                _root = nullptr;
        }
    }
    // Without a root key the root is itself the location.
    if (!rootKey.isEmpty() && _root)
        _data = MivFileDataManager::moveData(_root, pathKey);
}

MivFileDataPtr MivFileDataDescriptor::resolveRootDataForPathKey(const QString& pathKey, const QString& rootKey)
{
    if (pathKey == QLatin1String(ksMivNetworkDataName))
        return MivNetworkRootData::sharedInstance();
    if (pathKey == QLatin1String(ksMivDnsSdDataName))
        return MivDnsSdData::sharedInstance();
    if (!rootKey.isEmpty())
        return MivFileDataManager::makeInstanceForString(rootKey, true);
    if (!pathKey.isEmpty())
        return MivFileDataManager::makeInstanceForString(pathKey, true);
    return nullptr;
}
