#pragma once

#include "app/archives/MivArchiveTreeFile.h"

// An entry of an archive read through the archive library. Its bytes are
// read out by MivLibArchiveDownloader.
class MivLibArchiveFileData : public MivArchiveTreeFile
{
public:
    using MivArchiveTreeFile::MivArchiveTreeFile;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    // Drops the operation's reader of the archive.
    void closeContext(const MivCopyContextPtr& context) override;
};
