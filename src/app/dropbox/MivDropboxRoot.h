#pragma once

#include "FileData/IMivFileHandlingPlugin.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivFileRootData.h"

#include <memory>

class MivDropboxFileData;

// The cloud account's root, one per process: "DROPBOX" on the drive bar,
// standing for the account's top folder, whose item ("/") it owns and
// answers through. It also claims the "dropbox:/" keys for the item
// factory.
class MivDropboxRoot : public MivFileRootData, public IMivFileHandlingPlugin, public IMivRootFile
{
public:
    MivDropboxRoot() = default;

    static std::shared_ptr<MivDropboxRoot> sharedInstance();

    // The item a key names: the key without its "dropbox:/" prefix is the
    // path, so "dropbox://" is the top folder and "dropbox:/" has no path.
    static std::shared_ptr<MivDropboxFileData> itemForKey(const QString& key);

    bool checkInstanceForPath(const QString& key) override;
    bool mayClaimKeysStartingWith(const QString& start) override;
    MivFileDataPtr instanceForKey(const QString& key, plat::Error* error) override;
    MivFileDataPtr openFileData(const MivFileDataPtr&) override { return nullptr; }
    MivFileDataPtr closeFileData(const MivFileDataPtr&, const MivFileDataPtr&) override { return nullptr; }

    MivFileDataPtr rootFile() override;
    std::shared_ptr<MivDropboxFileData> root() const;

    void refresh() override;
    void resolveExtension() override {}
    bool folder() const override { return true; }
    bool makeFileAllowed() const override;
    bool makeFolderAllowed() const override;
    QString sourcePath() const override;
    QString displayInfo() const override;
    QString pathKey() const override;
    void close() override;
    MivFileDataPtr createChild(const QString& name, bool folder) override;
    using MivFileRootData::makeFolderWithName;
    MivFileDataPtr makeFolderWithName(const QString& name, plat::Error* error) override;
    MivFileDataPtr makeFileWithName(const QString& name, plat::Error* error) override;
    // Answers true whatever the top folder's listing answered.
    bool listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                             const MivFileCallback& callback, plat::Error* errorRes) override;

protected:
    void didCreate() override;

private:
    // Made once in didCreate, never replaced.
    std::shared_ptr<MivDropboxFileData> m_root;
};
