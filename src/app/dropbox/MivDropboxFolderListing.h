#pragma once

#include "app/dropbox/MivDropboxMetadata.h"
#include "app/dropbox/MivDropboxReply.h"

#include <QList>
#include <QString>

#include <memory>

class MivDropboxClient;
namespace plat {
class HttpCancellation;
}

// A folder's entries, page after page: the service answers a listing in
// pages and names the next one by a cursor, which is followed
// (files/list_folder/continue) until an answer says there is no more. A
// listing is whole or it failed: a page that fails or cannot be read ends
// it, and what was read before is no answer (a part would pass for the
// whole folder).
class MivDropboxFolderListing
{
public:
    // A hostile or broken server cannot keep a worker reading for ever or
    // fill the memory: a listing of more pages or entries than this is
    // unreadable.
    static constexpr int kMaxPages = 20000;
    static constexpr qsizetype kMaxEntries = 2000000;

    // Blocks on the network; "/" lists the top folder.
    static MivDropboxFolderListing read(MivDropboxClient& client, const QString& path,
                                        const std::shared_ptr<plat::HttpCancellation>& cancellation = {});

    // Every entry, when the listing is whole.
    bool whole() const { return reply.ok() && !unreadable; }
    // The listing failed after its first page.
    bool failedAfterFirstPage() const { return !whole() && pages > 0; }

    // The failed request's answer, or the last page's.
    MivDropboxReply reply;
    QList<MivDropboxMetadata> entries;
    // Pages read and taken.
    int pages = 0;
    // An answer came that cannot be read as a page, or that leads nowhere
    // (more announced without a cursor, a cursor repeated, too many pages
    // or entries).
    bool unreadable = false;
};
