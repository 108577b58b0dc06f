// The request operations about entries, each a route of the service.
#include "app/dropbox/MivDropboxCreateFolderOperation.h"
#include "app/dropbox/MivDropboxDeleteOperation.h"
#include "app/dropbox/MivDropboxListFolderContentOperation.h"
#include "app/dropbox/MivDropboxMetadataOperation.h"
#include "app/dropbox/MivDropboxMoveOperation.h"
#include "app/dropbox/MivDropboxRevListOperation.h"
#include "app/dropbox/MivDropboxV2CopyOperation.h"
#include "app/dropbox/MivDropboxV2RestoreOperation.h"

#include "app/dropbox/MivDropboxArguments.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxFolderListing.h"
#include "app/dropbox/MivDropboxReplyReader.h"

namespace {

using Task = std::shared_ptr<plat::HttpCancellation>;

} // namespace

// --- metadata -----------------------------------------------------------

MivDropboxReply MivDropboxMetadataOperation::send(MivDropboxClient& client, const Task& task)
{
    // An RPC route: path() is read when the request is sent, and the reply's result is left for
    // store to parse.
    return client.rpc(QStringLiteral("files/get_metadata"), MivDropboxArguments::path(path()), task);
}

bool MivDropboxMetadataOperation::store(const MivDropboxReply& reply)
{
    // This route answers with the entry itself, so it is read without the wrapped flag. The
    // reader's optional is stored as it comes: an unreadable reply stores an empty one, and the
    // check below then fails the operation.
    setMetadata(MivDropboxReplyReader::metadata(reply.result));
    return metadata().has_value();
}

QString MivDropboxMetadataOperation::failureLogLine() const
{
    return QStringLiteral("getting file metadata error - path %1").arg(path());
}

// --- folder listing -----------------------------------------------------

QList<MivDropboxMetadata> MivDropboxListFolderContentOperation::entries() const
{
    // The caller gets a copy made under the lock, so it can walk the list while another run
    // replaces m_entries.
    plat::MutexLock lock(m_entriesMutex);
    return m_entries;
}

bool MivDropboxListFolderContentOperation::failedAfterFirstPage() const
{
    plat::MutexLock lock(m_entriesMutex);
    return m_failedAfterFirstPage;
}

MivDropboxReply MivDropboxListFolderContentOperation::send(MivDropboxClient& client, const Task& task)
{
    // The listing is read before the lock is taken: held across the requests, the mutex would make
    // entries() and failedAfterFirstPage() wait for the network.
    MivDropboxFolderListing listing = MivDropboxFolderListing::read(client, path(), task);
    plat::MutexLock lock(m_entriesMutex);
    // The three fields change under one lock, so a reader never meets the entries of one run with
    // the flags of another. They are written whether or not the listing succeeded, and store later
    // judges by m_unreadable alone.
    m_entries = std::move(listing.entries);
    m_unreadable = listing.unreadable;
    m_failedAfterFirstPage = listing.failedAfterFirstPage();
    return listing.reply;
}

bool MivDropboxListFolderContentOperation::store(const MivDropboxReply&)
{
    // The pages were read as they came; one that could not be read fails
    // the listing as the base says.
    plat::MutexLock lock(m_entriesMutex);
    // Relies on send having run first, since that is where the flag is set; the reply passed in is
    // not looked at.
    return !m_unreadable;
}

QString MivDropboxListFolderContentOperation::failureLogLine() const
{
    return QStringLiteral("listing folder content error - path %1").arg(path());
}

// --- folder creation ----------------------------------------------------

MivDropboxReply MivDropboxCreateFolderOperation::send(MivDropboxClient& client, const Task& task)
{
    return client.rpc(QStringLiteral("files/create_folder_v2"), MivDropboxArguments::createFolder(path()), task);
}

bool MivDropboxCreateFolderOperation::store(const MivDropboxReply& reply)
{
    // The new folder's object sits under "metadata" in this answer, hence the wrapped flag. Read
    // as a bare entry, the outer object would be taken for the entry.
    setMetadata(MivDropboxReplyReader::metadata(reply.result, true));
    return metadata().has_value();
}

void MivDropboxCreateFolderOperation::mapRouteError(const MivDropboxFailure& failure)
{
    // One rule is enough here, since this route's errors about the entry come under the single tag
    // "path". No destination is passed, as only one path is involved.
    mapRouteErrorBy(failure, {{"path", true, false}});
}

QString MivDropboxCreateFolderOperation::failureLogLine() const
{
    return QStringLiteral("creating folder error - path %1").arg(path());
}

// --- delete -------------------------------------------------------------

MivDropboxReply MivDropboxDeleteOperation::send(MivDropboxClient& client, const Task& task)
{
    return client.rpc(QStringLiteral("files/delete_v2"), MivDropboxArguments::path(path()), task);
}

// The reply body is not parsed, so an odd body cannot turn a finished delete into a failure. It
// also means that this step sets no metadata.
bool MivDropboxDeleteOperation::store(const MivDropboxReply&) { return true; }

void MivDropboxDeleteOperation::mapRouteError(const MivDropboxFailure& failure)
{
    // A failed lookup and a refused write come under separate tags on this route, and the two
    // rules differ in their first flag, so they must not be merged into one "path" rule as folder
    // creation has.
    mapRouteErrorBy(failure, {{"path_lookup", false, false}, {"path_write", true, false}});
}

QString MivDropboxDeleteOperation::failureLogLine() const
{
    return QStringLiteral("deleting entry error - path %1").arg(path());
}

// --- move and copy ------------------------------------------------------

namespace {

// Shared by move and copy, whose errors name the source as "from_lookup" or "from_write" and the
// destination as "to". Only the "to" rule sets the last flag, and it goes with the destPath() that
// mapRouteError hands over. At namespace scope the list's backing array lives as long as the
// program, so passing the list on is fine.
constexpr std::initializer_list<MivDropboxV2Operation::RouteRule> kRelocationRules = {
    {"from_lookup", false, false}, {"from_write", true, false}, {"to", true, true}};

} // namespace

QString MivDropboxRelocationOperation::destPath() const
{
    plat::MutexLock lock(m_destMutex);
    return m_destPath;
}

void MivDropboxRelocationOperation::setDestPath(const QString& destPath)
{
    plat::MutexLock lock(m_destMutex);
    m_destPath = destPath;
}

bool MivDropboxRelocationOperation::sendsNothing() const
{
    // Adds the destination to the base's own reasons for not sending. The test is isNull, not
    // isEmpty: QString() stops the request, while a non-null empty string "" passes this check.
    return MivDropboxClientOperation::sendsNothing() || destPath().isNull();
}

MivDropboxReply MivDropboxRelocationOperation::send(MivDropboxClient& client, const Task& task)
{
    // The subclass supplies only the route; the arguments are the same for move and copy.
    // destPath() takes m_destMutex for the copy alone, so the lock is not held during the request.
    return client.rpc(route(), MivDropboxArguments::relocation(path(), destPath()), task);
}

bool MivDropboxRelocationOperation::store(const MivDropboxReply& reply)
{
    // Both relocation routes are _v2 ones and wrap the entry under "metadata".
    setMetadata(MivDropboxReplyReader::metadata(reply.result, true));
    return metadata().has_value();
}

void MivDropboxRelocationOperation::mapRouteError(const MivDropboxFailure& failure)
{
    // destPath() goes along because a "to" error concerns the destination, not the path() the
    // operation otherwise reports.
    mapRouteErrorBy(failure, kRelocationRules, destPath());
}

QString MivDropboxMoveOperation::route() const { return QStringLiteral("files/move_v2"); }

QString MivDropboxMoveOperation::failureLogLine() const
{
    return QStringLiteral("moving file error - path %1").arg(path());
}

QString MivDropboxV2CopyOperation::route() const { return QStringLiteral("files/copy_v2"); }

QString MivDropboxV2CopyOperation::failureLogLine() const
{
    return QStringLiteral("copying entry error - path %1").arg(path());
}

// --- revisions ----------------------------------------------------------

QList<MivDropboxMetadata> MivDropboxRevListOperation::revisions() const
{
    plat::MutexLock lock(m_revisionsMutex);
    return m_revisions;
}

MivDropboxReply MivDropboxRevListOperation::send(MivDropboxClient& client, const Task& task)
{
    return client.rpc(QStringLiteral("files/list_revisions"), MivDropboxArguments::listRevisions(path()), task);
}

bool MivDropboxRevListOperation::store(const MivDropboxReply& reply)
{
    // Parsed into a local first, so the lock covers only the assignment. On an unreadable reply
    // the method returns before touching m_revisions, and whatever list was there stays.
    const auto listed = MivDropboxReplyReader::revisions(reply.result);
    if (!listed)
        return false;
    plat::MutexLock lock(m_revisionsMutex);
    m_revisions = *listed;
    return true;
}

QString MivDropboxRevListOperation::failureLogLine() const
{
    return QStringLiteral("listing revisions error - path %1").arg(path());
}

QString MivDropboxV2RestoreOperation::revision() const
{
    plat::MutexLock lock(m_revisionMutex);
    return m_revision;
}

void MivDropboxV2RestoreOperation::setRevision(const QString& revision)
{
    plat::MutexLock lock(m_revisionMutex);
    m_revision = revision;
}

MivDropboxReply MivDropboxV2RestoreOperation::send(MivDropboxClient& client, const Task& task)
{
    // Both the path and the revision are copied at this point; a setRevision call made later does
    // not change the request already built.
    return client.rpc(QStringLiteral("files/restore"), MivDropboxArguments::restore(path(), revision()), task);
}

bool MivDropboxV2RestoreOperation::store(const MivDropboxReply& reply)
{
    // Unlike the move and copy routes, this one answers with the bare entry, so the wrapped flag
    // stays off even though the class has V2 in its name.
    setMetadata(MivDropboxReplyReader::metadata(reply.result));
    return metadata().has_value();
}

void MivDropboxV2RestoreOperation::mapRouteError(const MivDropboxFailure& failure)
{
    // The same two tags as for delete: the path may fail to be found or may refuse the write.
    mapRouteErrorBy(failure, {{"path_lookup", false, false}, {"path_write", true, false}});
}

QString MivDropboxV2RestoreOperation::failureLogLine() const
{
    return QStringLiteral("restoring revision entry error - path %1").arg(path());
}
