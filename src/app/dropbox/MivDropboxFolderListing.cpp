/*
 * Reads a folder's complete listing through the client, following cursors from page to page. Each
 * reply is parsed, its entries are added and the next request's reply replaces it, until a page
 * says there is no more, a request fails or a page is refused. The result keeps the last reply
 * beside the entries, so the caller can tell how it ended.
 */
#include "app/dropbox/MivDropboxFolderListing.h"

#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxReplyReader.h"
#include "platform/Log.h"

#include <QSet>

MivDropboxFolderListing MivDropboxFolderListing::read(MivDropboxClient& client, const QString& path,
                                                      const std::shared_ptr<plat::HttpCancellation>& cancellation)
{
    MivDropboxFolderListing listing;
    listing.reply = client.rpc(QStringLiteral("files/list_folder"), MivDropboxArguments::listFolder(path), cancellation);
    QSet<QString> cursors;
    while (listing.reply.ok()) {
        bool hasMore = false;
        QString cursor;
        const auto page = MivDropboxReplyReader::listing(listing.reply.result, &hasMore, &cursor);
        if (!page) {
            listing.unreadable = true;
            break;
        }
        listing.entries += *page;
        ++listing.pages;
        if (!hasMore)
            break;
        // Checked only when more is announced: by the page limit, a listing whose page 20000 is
        // its last is whole, while one that announces a further page there is refused.
        QString why;
        if (cursor.isEmpty())
            why = QStringLiteral("more entries announced without a cursor");
        else if (cursors.contains(cursor))
            why = QStringLiteral("a cursor came again");
        else if (listing.pages >= kMaxPages || listing.entries.size() >= kMaxEntries)
            why = QStringLiteral("more than %1 pages or %2 entries").arg(kMaxPages).arg(kMaxEntries);
        if (!why.isEmpty()) {
            MIV_LOG_ERROR(QStringLiteral("Dropbox listing of %1 refused after %2 pages: %3")
                              .arg(path)
                              .arg(listing.pages)
                              .arg(why));
            listing.unreadable = true;
            break;
        }
        cursors.insert(cursor);
        listing.reply = client.rpc(QStringLiteral("files/list_folder/continue"),
                                   MivDropboxArguments::listFolderContinue(cursor), cancellation);
    }
    // The page count and the reply stay, so failedAfterFirstPage() still answers.
    if (!listing.whole())
        listing.entries.clear();
    return listing;
}
