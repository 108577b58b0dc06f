#pragma once

#include "app/archives/MivArchiveTreeFile.h"

namespace mivtest {

// An entry of a manifest archive. Its content is made up from its size
// (ManifestFileData::content), so a copy out of the archive can be checked
// byte for byte.
class ManifestFileData : public MivArchiveTreeFile
{
public:
    using MivArchiveTreeFile::MivArchiveTreeFile;

    // The bytes of an entry of that size.
    static QByteArray content(qint64 size);

    std::shared_ptr<IMivStreamHandlerDelegate> createDownloadDelegate() override;
};

} // namespace mivtest
