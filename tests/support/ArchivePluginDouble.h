/*
 * Stands in for an archive plug-in without reading a real archive. A test fills the entries of the
 * shared root, then lists, enters or unpacks through the plug-in interfaces. Entering gives out
 * that same root whichever item is asked for, so a later change to its entries also shows in roots
 * handed out before.
 */
#pragma once

#include "FileData/IMivPluginFileData.h"
#include "app/archives/IMivDecompressPlugin.h"
#include "app/archives/MivArchivePlugin.h"
#include "support/MemoryFileData.h"

#include <QFile>
#include <QList>

#include <atomic>
#include <memory>
#include <optional>

namespace mivtest {

// An archive root made by the plug-in double: its entries are memory items.
class ArchiveRootDouble : public MemoryFileData, public virtual IMivPluginFileData
{
public:
    QList<MivFileDataPtr> entries;
    plat::Error listError;
    QList<MivFileDataPtr> listElements(bool, const std::optional<plat::SortCriterion>&, const MivFileCallback&,
                                       plat::Error* errorRes) override
    {
        // A set error wins over the entries: the caller gets an empty list and the error.
        if (listError) {
            plat::Error::assign(errorRes, listError);
            return {};
        }
        return entries;
    }
};

// Lists an archive's entries and unpacks them into a folder.
class ArchivePluginDouble : public MivArchivePlugin, public IMivDecompressPlugin
{
public:
    QStringList extensions() const override { return {QStringLiteral("arc")}; }
    QString defaultExtension() const override { return QStringLiteral("arc"); }
    // Atomic, so closes on one thread can be counted while the test reads on another.
    std::atomic<int> closed{0};
    std::shared_ptr<ArchiveRootDouble> root = std::make_shared<ArchiveRootDouble>();

    MivFileDataPtr goInside(const MivFileDataPtr& item) override { return item ? root : nullptr; }
    MivFileDataPtr openFileData(const MivFileDataPtr&) override { return nullptr; }
    MivFileDataPtr closeFileData(const MivFileDataPtr&, const MivFileDataPtr&) override
    {
        ++closed;
        return nullptr;
    }
    bool decompressFileData(const MivFileDataPtr&, const MivFileDataPtr& toDest,
                            const std::shared_ptr<IDecompressHandler>&) override
    {
        // The folder must exist, since QFile makes none. The first file that does not open ends
        // the loop and leaves the earlier ones behind.
        for (const auto& entry : root->entries) {
            QFile file(toDest->realPath() + QLatin1Char('/') + entry->name());
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // The cast checks nothing at run time: each entry must be a MemoryFileData.
            file.write(std::static_pointer_cast<MemoryFileData>(entry)->data());
        }
        return true;
    }
};

} // namespace mivtest
