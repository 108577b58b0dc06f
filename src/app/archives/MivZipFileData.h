#pragma once

#include "app/archives/MivArchiveTreeFile.h"

// An entry of a zip archive. Its bytes are read out by MivZipDownloader
// and written in by MivZipUploader.
class MivZipFileData : public MivArchiveTreeFile
{
public:
    using MivArchiveTreeFile::MivArchiveTreeFile;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;
    // Drops the operation's reader of the archive and commits its writer.
    void closeContext(const MivCopyContextPtr& context) override;
    // A folder made by the operation takes its source's mode and date
    // before it is written; files took theirs when they were copied.
    using MivArchiveTreeFile::copyAttributes;
    bool copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr& context,
                        plat::Error* error) override;
    // The entry and everything below it go in one rewrite of the archive.
    plat::Error remove() override;
};
