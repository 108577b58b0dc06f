#pragma once

#include "FileData/NetFileData/WebDAV/DavMultistatus.h"

#include <QByteArrayView>

#include <memory>

// Reads a multistatus document as it arrives, piece by piece, under the
// rules of DavMultistatus::parse: a listing parses while the server still
// sends, and never holds the whole reply.
class DavMultistatusReader
{
public:
    explicit DavMultistatusReader(const QUrl& requestURL, DavMultistatus::DropCallback dropped = {});
    ~DavMultistatusReader();
    DavMultistatusReader(const DavMultistatusReader&) = delete;
    DavMultistatusReader& operator=(const DavMultistatusReader&) = delete;

    // Reads what the data completes; false once the document is known to be
    // unusable (error() says why).
    bool addData(QByteArrayView data);
    plat::Error error() const;
    // The entries once the document has ended; nullopt with the error for a
    // document that cannot be used or did not end.
    std::optional<QList<DavResponseItem>> finish(plat::Error* error);

private:
    struct State;
    std::unique_ptr<State> d;
};
