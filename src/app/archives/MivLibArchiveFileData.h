#pragma once

#include "app/archives/MivArchiveTreeFile.h"

// An entry of an archive read through the archive library. Its bytes are
// read out by MivLibArchiveDownloader and written in by
// MivLibArchiveUploader; removing it rewrites the archive once, without it
// and everything below it.
class MivLibArchiveFileData : public MivArchiveTreeFile
{
public:
    using MivArchiveTreeFile::MivArchiveTreeFile;

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
    std::shared_ptr<IMivStreamHandlerDelegate> createUploadDelegate() override;
    // Drops the operation's reader and commits its writer.
    void closeContext(const MivCopyContextPtr& context) override;
    plat::Error remove() override;
    // The archive's path and the place of the entry holding the bytes.
    QString sharedBytesKey() const override;
};
