#pragma once

#include "FileData/IMivFileHandlingPlugin.h"

#include <QStringList>
#include <QVariantMap>

#include <memory>

class IMivArchivePasswordDelegate;

// An archive plug-in: lets the rest of the program treat an archive file
// as a folder. It opens the files whose extensions it lists (or whose
// content it recognises), resolves archive path keys, and makes new
// archives for the copy engine to pack into.
class IMivArchivePlugin : public virtual IMivFileHandlingPlugin
{
public:
    // What the name of a new archive of this format ends with, without the
    // first dot ("zip", "tar.gz").
    virtual QString defaultExtension() const = 0;
    // True when the plug-in can pack archives.
    virtual bool compressAllowed() const = 0;
    virtual bool decompressAllowed() const = 0;
    // The format's name in the archive-format menu.
    virtual QString archiveName() const = 0;
    // The extensions it opens, lower case, in its own order (no dot).
    virtual QStringList extensions() const = 0;
    // The scheme word of its archive path keys.
    virtual QString rootPrefix() const = 0;
    // The root item of a new archive with that name in the folder (for a
    // folder that is not local, in a local temporary folder, carried there
    // when the root closes), reloaded; null when it cannot be made. The
    // root's close() ends the packing.
    virtual MivFileDataPtr makeInstanceForParent(const MivFileDataPtr& parent, const QString& withName) = 0;
    // A root item for an existing archive read from the local file.
    virtual MivFileDataPtr createRootForData(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                                             const std::shared_ptr<IMivArchivePasswordDelegate>& delegate) = 0;
    // A root item for a new archive at the local path.
    virtual MivFileDataPtr createNewRootForPath(const QString& path, const MivFileDataPtr& remote,
                                                const std::shared_ptr<IMivArchivePasswordDelegate>& delegate,
                                                const QVariantMap& params) = 0;
    // The root item of the archive the item is, recognised by name or by
    // content; null for folders and for items it does not recognise.
    // Waits for a remote archive to be copied: never on the GUI thread.
    virtual MivFileDataPtr goInside(const MivFileDataPtr& item) = 0;
    // Whether the item's content is of the format.
    virtual bool realCheck(const MivFileDataPtr& item) = 0;
    // Whether the name's extension is one of extensions().
    virtual bool checkExt(const QString& name) const = 0;
    // Whether a new archive of the format keeps folders; a flat format
    // (ar) holds files only, and packing a folder into it is refused.
    virtual bool holdsFolders() const { return true; }
};
