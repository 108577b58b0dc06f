#pragma once

#include "FileData/IMivRemoteFile.h"
#include "support/MemoryFileData.h"

#include <QHash>

namespace mivtest {

// A memory file that stands for a file on a server: copies to and from it
// go through the stream copier, as a remote back-end's do.
class RemoteMemoryFile : public MemoryFileData, public IMivRemoteFile
{
public:
    static std::shared_ptr<RemoteMemoryFile> create(const QString& name, const QByteArray& data = {})
    {
        auto item = std::make_shared<RemoteMemoryFile>();
        item->setName(name);
        item->setData(data);
        return item;
    }
    bool writable() const override { return true; }
};

// A folder of a server holding remote memory files. Its children are the
// very items, so an upload lands in the item a test holds. The folder holds
// them weakly: each child holds its parent, and the test holds the child.
class MemoryFolder : public RemoteMemoryFile
{
public:
    static std::shared_ptr<MemoryFolder> create()
    {
        auto folder = std::make_shared<MemoryFolder>();
        folder->setName(QStringLiteral("server"));
        return folder;
    }
    std::shared_ptr<RemoteMemoryFile> add(const QString& name, const QByteArray& data)
    {
        auto child = RemoteMemoryFile::create(name, data);
        child->setParent(shared_from_this());
        children.insert(name, child);
        return child;
    }
    bool folder() const override { return true; }
    MivFileDataPtr createChild(const QString& name, bool) override
    {
        if (const auto found = children.value(name).lock())
            return found;
        auto made = RemoteMemoryFile::create(name);
        made->setParent(shared_from_this());
        return made;
    }
    QHash<QString, std::weak_ptr<RemoteMemoryFile>> children;
};

} // namespace mivtest
