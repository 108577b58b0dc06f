#pragma once

#include "app/archives/MivArchiveTreeFile.h"

// An entry of a zip archive. Its bytes are read out by MivZipDownloader.
class MivZipFileData : public MivArchiveTreeFile
{
public:
    using MivArchiveTreeFile::MivArchiveTreeFile;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    // Drops the operation's reader of the archive.
    void closeContext(const MivCopyContextPtr& context) override;
};
