#include "FileData/NetFileData/MivFtpFileData.h"

#include "FileData/Extensions/ChildUrlBuilder.h"
#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/NetFileData/FtpListReader.h"
#include "FileData/NetFileData/FtpMlsdReader.h"
#include "FileData/NetFileData/MivFtpLeftovers.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/OperationQueue.h"
#include "platform/OwnedTemporary.h"
#include "platform/PathString.h"
#include "platform/Semaphore.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFtpFileData", text); }

std::atomic<long> g_listingStallSeconds{10};

// Entries built by one operation of the "ftp-process-data" queue: one
// operation per entry costs more than building the child itself.
constexpr size_t kEntriesPerOperation = 128;
// Batches parsed and not yet made into children, at most: twice the
// queue's width keeps every builder busy. The parser outruns the
// builders, and a whole reply queued as entries (their texts in the
// parsing thread's heap) stayed resident beside the children, which the
// builders' heaps hold.
constexpr long kBatchesInFlight = 40;

// What a listing request writes into; the write callback stops the
// transfer once the reply passes the limit.
struct ListingBuffer
{
    QByteArray bytes;
    // An MLSD reply goes here as it arrives instead of into bytes.
    FtpMlsdReader* facts = nullptr;
    // A LIST reply goes here as it arrives: a MivFtpFileData::ListingRun,
    // which only the item's own callback may name.
    void* run = nullptr;
    qsizetype received = 0;
    qsizetype limit = 0;
    bool overflowed = false;
};

bool isTransientFailure(CURLcode code)
{
    return code == CURLE_PARTIAL_FILE || code == CURLE_FTP_COULDNT_RETR_FILE || code == CURLE_OPERATION_TIMEDOUT;
}

// Worth a second attempt on a fresh connection: not when the server said
// no for good (MLSD on a server without it answers 500).
bool worthRetrying(CURLcode code, bool refused) { return isTransientFailure(code) && !refused; }

// A line of a server's reply for the log: bytes that are not printable
// ASCII as "\xNN", cut after 200 bytes.
QString printableLine(QByteArrayView line)
{
    constexpr qsizetype kShown = 200;
    QString text;
    for (qsizetype i = 0; i < line.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            text += QLatin1Char(char(byte));
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    if (line.size() > kShown)
        text += QStringLiteral("... (%1 bytes)").arg(line.size());
    return text;
}

// "." and ".." come with every "LIST -a": skipped, but not worth a warning.
bool isDotEntryLine(QByteArrayView line) { return line.endsWith(" .") || line.endsWith(" .."); }

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Whether the encoding reads each printable ASCII byte as that character,
// and writes it back so: then such a text needs no converter either way.
bool readsAsciiAsItself(quint64 encoding)
{
    using plat::TextEncoding;
    switch (encoding) {
    case TextEncoding::ASCII:
    case TextEncoding::UTF8:
    case TextEncoding::ISOLatin1:
    case TextEncoding::ISOLatin2:
    case TextEncoding::WindowsCP1250:
    case TextEncoding::WindowsCP1251:
    case TextEncoding::WindowsCP1252:
    case TextEncoding::WindowsCP1253:
    case TextEncoding::WindowsCP1254:
    case TextEncoding::MacOSRoman:
        return true;
    default:
        return false;
    }
}

bool isPrintableAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// Whether the bytes are printable ASCII in an encoding that reads them as
// themselves: their text is their Latin-1 reading.
bool isPlainAscii(QByteArrayView bytes, quint64 encoding)
{
    return !bytes.isEmpty() && readsAsciiAsItself(encoding) && isPrintableAscii(bytes);
}

// The text of bytes isPlainAscii takes; null otherwise. Nearly every name,
// owner and group of a listing is such a text: it is taken as it is,
// without a converter's round trips for each child.
QString plainAsciiText(const QByteArray& bytes, quint64 encoding)
{
    return isPlainAscii(bytes, encoding) ? QString::fromLatin1(bytes) : QString();
}

// Text of the server's bytes in the item's encoding; the Mac OS Roman
// reading (which takes every byte) when they are not valid there.
QString decodeServerText(const QByteArray& bytes, quint64 encoding)
{
    QString text = plainAsciiText(bytes, encoding);
    if (text.isNull())
        text = plat::TextEncoding::decode(bytes, encoding);
    if (text.isNull())
        text = plat::TextEncoding::decode(bytes, plat::TextEncoding::MacOSRoman);
    return text;
}

// Owner and group names repeat down a listing: the texts decoded last on
// this thread are given again, so the children share one copy of "ftp"
// (and one pointer to it, not a QString's three words each) instead of
// holding one each.
MivSharedText sharedServerText(const QByteArray& bytes, quint64 encoding)
{
    struct Slot
    {
        QByteArray bytes;
        quint64 encoding = 0;
        MivSharedText text;
    };
    constexpr size_t kSlots = 4;
    thread_local std::array<Slot, kSlots> recent;
    thread_local size_t next = 0;
    for (const Slot& slot : recent) {
        if (!slot.text.text().isNull() && slot.encoding == encoding && slot.bytes == bytes)
            return slot.text;
    }
    Slot& slot = recent[next];
    next = (next + 1) % kSlots;
    slot = Slot{bytes, encoding, MivSharedText(decodeServerText(bytes, encoding))};
    return slot.text;
}

// Texts given by sharedServerText are one object for one text: the same
// text is the same object.
bool sameText(const MivSharedText& a, const MivSharedText& b) { return &a.text() == &b.text(); }

// The owner, group and mode repeat down a listing too: the attributes made
// last on this thread are given again, so the children hold one pointer to
// a copy that many share.
MivFtpItemAttributesPtr sharedAttributes(const MivFtpItemAttributes& wanted)
{
    constexpr size_t kSlots = 4;
    thread_local std::array<MivFtpItemAttributesPtr, kSlots> recent;
    thread_local size_t next = 0;
    for (const MivFtpItemAttributesPtr& made : recent) {
        if (made && made->posix == wanted.posix && made->infoFetched == wanted.infoFetched
            && sameText(made->owner, wanted.owner) && sameText(made->group, wanted.group))
            return made;
    }
    MivFtpItemAttributesPtr& slot = recent[next];
    next = (next + 1) % kSlots;
    slot = MivFtpItemAttributesPtr(new MivFtpItemAttributes(wanted));
    return slot;
}

} // namespace

// What the children of one listing share: their URLs' parts, their parent,
// one copy of its descriptor (descriptors are replaced, never changed, so
// the children need not have a copy each; the parent's stays its own) and
// one object of settings, the folder's with its URLs.
struct MivFtpFileData::ChildScope
{
    std::shared_ptr<const ChildUrlBuilder> urls;
    MivFileDataPtr parent;
    MivConnectionDescriptorPtr descriptor;
    MivFtpItemSettingsPtr settings;
    // Makes a child that derives its URL from the start; null where the
    // children are made from their URLs.
    MivFileDataManager::ListedChildMaker makeDerived = nullptr;
};

// The children of one listing, made as its LIST reply arrives: each whole
// line is read as it comes, and each run of entries is made into children
// on the "ftp-process-data" queue while the server is still sending, so the
// builders need not wait for the reply's end. complete() then asks MLSD and
// gives the children their facts. A line that names an upload's temporary
// holds the rest of the reply back until it has all come: the temporaries
// of programs that have ended are removed from the server first, which
// the connection can do only once the transfer is over.
struct MivFtpFileData::ListingRun
{
    ListingRun(MivFtpFileData& folder, const MivListFilesParams& params, bool sweepTemporaries);
    ~ListingRun();
    ListingRun(const ListingRun&) = delete;
    ListingRun& operator=(const ListingRun&) = delete;

    // A piece of the reply as the connection hands it over.
    void add(QByteArrayView piece) { m_reader.add(piece); }
    // The transfer starts again: what was made of the reply so far goes.
    void restart();
    // The reply has come whole: its last line and what was held back are
    // read, MLSD is asked, and the children are handed on. Returns when
    // every child is built.
    void complete(const MivFtpConnectionPtr& connection, QList<MivFileDataPtr>& array, const MivFileCallback& callback);

private:
    // One line of the reply as the reader read it.
    void take(QByteArrayView line, FtpListParser::Step& step);
    void flush();

    MivFtpFileData& m_folder;
    const MivListFilesParams& m_params;
    const std::shared_ptr<plat::OperationQueue> m_queue;
    const FtpListParser m_parser;
    const ChildScope m_scope;
    FtpListReader m_reader;
    plat::Semaphore m_batchSlots{kBatchesInFlight};
    std::vector<std::unique_ptr<ListedBatch>> m_batches;
    std::unique_ptr<ListedBatch> m_batch;
    // The entries read and their names' bytes: the MLSD facts are made
    // with room for as many.
    qsizetype m_entries = 0;
    qsizetype m_nameBytes = 0;
};

// --- Limits ---

long MivFtpFileData::listingStallSeconds() { return g_listingStallSeconds.load(); }
void MivFtpFileData::setListingStallSeconds(long seconds) { g_listingStallSeconds.store(seconds); }

size_t MivFtpFileData::listElementsCallback(char* data, size_t size, size_t count, void* buffer)
{
    auto* listing = static_cast<ListingBuffer*>(buffer);
    const size_t total = size * count;
    if (qsizetype(total) > listing->limit - listing->received) {
        listing->overflowed = true;
        // Fewer bytes than given: libcurl ends the transfer.
        return 0;
    }
    listing->received += qsizetype(total);
    const QByteArrayView piece(data, qsizetype(total));
    if (listing->facts) {
        listing->facts->add(piece);
        return total;
    }
    if (listing->run) {
        // No exception may cross libcurl: the transfer ends as failed.
        try {
            static_cast<ListingRun*>(listing->run)->add(piece);
        } catch (const std::exception& error) {
            MIV_LOG_ERROR(QStringLiteral("FTP LIST reply not read: %1").arg(QString::fromLocal8Bit(error.what())));
            return 0;
        }
        return total;
    }
    // Grown by doubling through reserve, which reallocates in place (a
    // large block is moved by remapping its pages); an append that outgrows
    // the block copies everything into a fresh one, whose every page is
    // touched again.
    const qsizetype needed = listing->bytes.size() + qsizetype(total);
    if (needed > listing->bytes.capacity()) {
        constexpr qsizetype kFirstBlock = 64 * 1024;
        listing->bytes.reserve(
            std::min(listing->limit, std::max({needed, 2 * listing->bytes.capacity(), kFirstBlock})));
    }
    listing->bytes.append(piece);
    return total;
}

// --- Requests ---

CURLcode MivFtpFileData::fetchListing(const MivFtpConnectionPtr& connection, const QByteArray& url, const char* command,
                                      bool freshConnection, QByteArray* data, char* errorBuffer,
                                      ListingOutcome* outcome, FtpMlsdReader* facts, ListingRun* run)
{
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return CURLE_OK;
    MIV_LOG_INFO(QStringLiteral("LIST ELEMENTS on CONNECTION: %1").arg(quintptr(connection.get()), 0, 16));
    reset();
    ListingBuffer buffer;
    buffer.facts = facts;
    buffer.run = run;
    buffer.limit = listingByteLimit();
    MivFtpCurlOptions& options = MivFtpCurlOptions::current();
    options.setLong(handle, CURLOPT_TRANSFERTEXT, 1L);
    options.setString(handle, CURLOPT_URL, url.constData());
    options.setPointer(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    options.setWriteFunction(handle, &MivFtpFileData::listElementsCallback);
    options.setPointer(handle, CURLOPT_WRITEDATA, &buffer);
    options.setLong(handle, CURLOPT_NOPROGRESS, 1L);
    options.setString(handle, CURLOPT_CUSTOMREQUEST, command);
    // The response time-out covers the control connection only: a data
    // connection that stalls would otherwise hold the lock for ever.
    options.setLong(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    options.setLong(handle, CURLOPT_LOW_SPEED_TIME, listingStallSeconds());
    if (freshConnection)
        options.setLong(handle, CURLOPT_FRESH_CONNECT, 1L);
    const CURLcode code = connection->perform();
    // The buffers live on this and the caller's stack frames only.
    options.setPointer(handle, CURLOPT_WRITEDATA, nullptr);
    options.setPointer(handle, CURLOPT_ERRORBUFFER, nullptr);
    long reply = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply);
    *data = std::move(buffer.bytes);
    outcome->overflowed = buffer.overflowed;
    outcome->refused = code != CURLE_OK && reply >= 500 && reply < 600;
    return code;
}

bool MivFtpFileData::listElementsToArray(QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                         const MivFileCallback& callback, plat::Error* errorRes)
{
    const QUrl folderForm = suburlForPath(QStringLiteral("/"));
    if (folderForm != fileURL())
        setFileURL(folderForm);
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected()) {
        MivErrorPresenter::presentErrorWithCode(-300, tr("FTP Connection closed"));
        return false;
    }
    const QByteArray prepared = prepareURL(fileURL());
    if (prepared.isNull()) {
        const plat::Error error = textCannotBeEncodedError();
        if (errorRes)
            *errorRes = error;
        else
            MivErrorPresenter::presentError(error);
        return false;
    }
    const char* command = params.hidden() ? "LIST -a" : "LIST";
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray data;
    ListingOutcome outcome;
    CURLcode code = CURLE_OK;
    ListingRun run(*this, params, true);
    {
        plat::RecursiveMutexLock guard(connection->lock());
        removeLeftoversIn(connection, fileURL());
        code = fetchListing(connection, prepared, command, false, &data, errorBuffer, &outcome, nullptr, &run);
        MIV_LOG_INFO(QStringLiteral("FTP LIST result CODE: %1 for CONTEXT: %2 and CONNECTION: %3")
                         .arg(int(code))
                         .arg(description())
                         .arg(quintptr(connection.get()), 0, 16));
        if (worthRetrying(code, outcome.refused)) {
            errorBuffer[0] = '\0';
            run.restart();
            code = fetchListing(connection, prepared, command, true, &data, errorBuffer, &outcome, nullptr, &run);
            MIV_LOG_INFO(QStringLiteral("FTP LIST result CODE: %1 for CONTEXT: %2 and CONNECTION: %3")
                             .arg(int(code))
                             .arg(description())
                             .arg(quintptr(connection.get()), 0, 16));
        }
    }
    if (code != CURLE_OK) {
        const plat::Error error =
            outcome.overflowed ? listingTooLargeError() : makeFtpError(code, errorBuffer, host(), password());
        MIV_LOG_ERROR(QStringLiteral("FTP LIST error: %1").arg(error.description()));
        if (errorRes)
            *errorRes = error;
        else if (code != CURLE_REMOTE_ACCESS_DENIED)
            MivErrorPresenter::presentError(error);
        return false;
    }
    run.complete(connection, array, callback);
    return true;
}

QByteArray MivFtpFileData::withoutAbandonedTemporaries(const MivFtpConnectionPtr& connection, const QByteArray& data)
{
    const FtpListParser parser;
    QByteArray kept;
    for (qsizetype offset = 0;;) {
        const FtpListParser::Step step = parser.parse(data, offset);
        if (step.consumed < 1)
            break;
        const QByteArrayView line = QByteArrayView(data).sliced(offset, step.consumed);
        offset += step.consumed;
        if (step.entry && step.entry->type == FtpListEntry::kFile) {
            const QString name = QString::fromLatin1(step.entry->name);
            if (MivFtpLeftovers::isAbandoned(name) && removeLeftover(connection, fileURL(), name)) {
                MIV_LOG_INFO(
                    QStringLiteral("FTP: removed the temporary %1 of an upload whose program has ended").arg(name));
                continue;
            }
        }
        kept += line;
    }
    return kept;
}

std::optional<FtpFactsTable> MivFtpFileData::retrieveExtraData(qsizetype listedEntries, qsizetype listedNameBytes)
{
    const QUrl folderForm = suburlForPath(QStringLiteral("/"));
    if (folderForm != fileURL())
        setFileURL(folderForm);
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return std::nullopt;
    const QByteArray prepared = prepareURL(fileURL());
    if (prepared.isNull())
        return std::nullopt;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray data;
    ListingOutcome outcome;
    // The reply is read into the table as it comes, never held whole.
    FtpMlsdReader reader;
    reader.reserve(listedEntries, listedNameBytes);
    CURLcode code = fetchListing(connection, prepared, "MLSD", false, &data, errorBuffer, &outcome, &reader);
    MIV_LOG_INFO(QStringLiteral("FTP EXTRA result code: %1").arg(int(code)));
    if (worthRetrying(code, outcome.refused)) {
        errorBuffer[0] = '\0';
        reader.finish();
        reader.reserve(listedEntries, listedNameBytes);
        code = fetchListing(connection, prepared, "MLSD", true, &data, errorBuffer, &outcome, &reader);
        MIV_LOG_INFO(QStringLiteral("FTP EXTRA result code: %1").arg(int(code)));
    }
    if (code != CURLE_OK) {
        const QString message = outcome.overflowed ? tr("The MLSD reply is larger than the listing limit")
                                                   : makeFtpError(code, errorBuffer, host(), password()).description();
        MIV_LOG_WARN(QStringLiteral("FTP EXTRA error: %1").arg(message));
        return std::nullopt;
    }
    MIV_LOG_INFO(QStringLiteral("MLSD result OK !"));
    FtpFactsTable facts = reader.finish();
    // The whole reply in the log would be one line per entry of a folder
    // that may hold 100,000; their number tells enough.
    MIV_LOG_DEBUG(QStringLiteral("MLSD data: %1 entries").arg(facts.size()));
    return facts;
}

// --- Building the children ---

// The entries of one operation of the "ftp-process-data" queue. The first
// pass keeps of each entry only its child and, where the child's name does
// not give them back, its name's bytes, which its facts are found by. A
// link's child asks the server whether it leads to a folder, so a link
// waits whole for the second pass: the server is asked nothing about the
// children before MLSD.
struct MivFtpFileData::ListedBatch
{
    // What an entry keeps beyond its child: a link's whole entry, or a
    // name's bytes.
    struct Held
    {
        // The entry's place in children.
        size_t position = 0;
        QByteArray name;
        std::unique_ptr<FtpListEntry> link;
    };
    std::vector<FtpListEntry> entries;
    // The children in the listing's order, null where a link's child is
    // made in the second pass. Every child waits here until MLSD has come,
    // so nearly all of them keep nothing more: a name and a link slot
    // beside each would add to a listing's peak.
    std::vector<MivFileDataPtr> children;
    // The few entries that keep more, in the order of their places.
    std::vector<Held> held;
};

void MivFtpFileData::processData(const QByteArray& data, QList<MivFileDataPtr>& array, const MivListFilesParams& params,
                                 const MivFileCallback& callback)
{
    ListingRun run(*this, params, false);
    run.add(data);
    run.complete(nullptr, array, callback);
}

MivFtpFileData::ListingRun::ListingRun(MivFtpFileData& folder, const MivListFilesParams& params, bool sweepTemporaries)
    : m_folder(folder)
    , m_params(params)
    , m_queue(MivExec::createUtilityOperationQueueWithName(QStringLiteral("ftp-process-data")))
    , m_scope(folder.childScope())
    , m_reader(
          m_parser, [this](QByteArrayView line, FtpListParser::Step& step) { take(line, step); },
          sweepTemporaries ? QByteArray(plat::OwnedTemporary::kPrefix) : QByteArray())
    , m_batch(std::make_unique<ListedBatch>())
{
    m_batch->entries.reserve(kEntriesPerOperation);
}

MivFtpFileData::ListingRun::~ListingRun()
{
    // The operations use this run's objects: they are waited for however
    // the listing ends.
    m_queue->waitUntilAllOperationsAreFinished();
}

void MivFtpFileData::ListingRun::take(QByteArrayView line, FtpListParser::Step& step)
{
    if (step.entry) {
        ++m_entries;
        m_nameBytes += step.entry->name.size();
        m_batch->entries.push_back(std::move(*step.entry));
        if (m_batch->entries.size() >= kEntriesPerOperation)
            flush();
    } else if (step.refused) {
        const QByteArrayView shown = withoutLineEnd(line);
        if (isDotEntryLine(shown))
            MIV_LOG_DEBUG(QStringLiteral("FTP LIST skipped: %1").arg(printableLine(shown)));
        else
            MIV_LOG_WARN(QStringLiteral("FTP LIST entry dropped: %1").arg(printableLine(shown)));
    }
}

void MivFtpFileData::ListingRun::flush()
{
    if (m_batch->entries.empty())
        return;
    // At most kBatchesInFlight runs wait for the builders: while they are
    // all taken, the transfer waits (the server's data waits in the socket).
    m_batchSlots.wait();
    m_queue->addOperationWithBlock([this, made = m_batch.get()] {
        // The slot comes back however the batch ends.
        struct SlotBack
        {
            plat::Semaphore& semaphore;
            ~SlotBack() { semaphore.signal(); }
        } slotBack{m_batchSlots};
        m_folder.prepareBatch(*made, m_scope, m_params);
    });
    m_batches.push_back(std::move(m_batch));
    m_batch = std::make_unique<ListedBatch>();
    m_batch->entries.reserve(kEntriesPerOperation);
}

void MivFtpFileData::ListingRun::restart()
{
    m_queue->waitUntilAllOperationsAreFinished();
    m_batches.clear();
    m_batch->entries.clear();
    m_reader.clear();
    m_entries = 0;
    m_nameBytes = 0;
}

void MivFtpFileData::ListingRun::complete(const MivFtpConnectionPtr& connection, QList<MivFileDataPtr>& array,
                                          const MivFileCallback& callback)
{
    // A rest held back goes without the temporaries of programs that have
    // ended, which are removed from the server first.
    if (const QByteArray held = m_reader.finish(); !held.isEmpty())
        m_reader.readWhole(connection ? m_folder.withoutAbandonedTemporaries(connection, held) : held);
    flush();
    // The children are made from their lines while the server sends MLSD;
    // its facts are given to them once it has come.
    const std::optional<FtpFactsTable> facts = m_folder.retrieveExtraData(m_entries, m_nameBytes);
    const FtpFactsTable* factsTable = facts ? &*facts : nullptr;
    // The second pass uses this frame's objects: it is waited for however
    // the frame is left.
    const auto waitForBuilders = qScopeGuard([this] { m_queue->waitUntilAllOperationsAreFinished(); });
    m_queue->waitUntilAllOperationsAreFinished();
    for (const std::unique_ptr<ListedBatch>& made : m_batches) {
        m_queue->addOperationWithBlock([this, made = made.get(), factsTable, &callback] {
            m_folder.completeBatch(*made, factsTable, m_scope, m_params, callback);
        });
    }
    m_queue->waitUntilAllOperationsAreFinished();
    // The children go out in the order the server listed them, whichever
    // builder made them, and the array takes them in one place: grown a
    // child at a time under a lock the builders shared, it was copied at
    // each doubling and had them queueing.
    qsizetype children = 0;
    for (const std::unique_ptr<ListedBatch>& made : m_batches)
        children += qsizetype(made->children.size());
    array.reserve(array.size() + children);
    for (const std::unique_ptr<ListedBatch>& made : m_batches) {
        for (MivFileDataPtr& child : made->children) {
            if (child)
                array.append(std::move(child));
        }
        std::vector<MivFileDataPtr>().swap(made->children);
    }
}

void MivFtpFileData::prepareBatch(ListedBatch& batch, const ChildScope& scope, const MivListFilesParams& params)
{
    batch.children.reserve(batch.entries.size());
    for (FtpListEntry& entry : batch.entries) {
        if (entry.type == FtpListEntry::kLink && !params.onlyURLs()) {
            batch.held.push_back(
                {batch.children.size(), QByteArray(), std::make_unique<FtpListEntry>(std::move(entry))});
            batch.children.emplace_back();
            continue;
        }
        if (MivFileDataPtr child = prepareChild(entry, scope, params)) {
            // A name of printable ASCII is its own bytes: there is no need
            // to keep them for every child until MLSD has come, on a server
            // without it above all.
            if (!isPrintableAscii(entry.name) || child->name() != QLatin1String(entry.name))
                batch.held.push_back({batch.children.size(), std::move(entry.name), nullptr});
            batch.children.push_back(std::move(child));
        }
    }
    std::vector<FtpListEntry>().swap(batch.entries);
}

void MivFtpFileData::completeBatch(ListedBatch& batch, const FtpFactsTable* facts, const ChildScope& scope,
                                   const MivListFilesParams& params, const MivFileCallback& callback)
{
    // The children made close up at the front of the batch's list, in their
    // order, for the listing to hand on once every batch is done.
    size_t made = 0;
    auto nextHeld = batch.held.begin();
    for (size_t position = 0; position < batch.children.size(); ++position) {
        const ListedBatch::Held* held = nullptr;
        if (nextHeld != batch.held.end() && nextHeld->position == position)
            held = &*nextHeld++;
        MivFileDataPtr child =
            held && held->link ? prepareChild(*held->link, scope, params) : std::move(batch.children[position]);
        if (!child)
            continue;
        if (facts && !params.onlyURLs()) {
            const QByteArray& name = !held ? child->name().toLatin1() : held->link ? held->link->name : held->name;
            const std::optional<FtpFacts> found = facts->find(name);
            const auto ftpChild = std::dynamic_pointer_cast<MivFtpFileData>(child);
            if (found && ftpChild)
                ftpChild->refreshExtraData(*found);
        }
        if (callback)
            callback(child);
        batch.children[made++] = std::move(child);
    }
    batch.children.resize(made);
    std::vector<ListedBatch::Held>().swap(batch.held);
}

MivFileDataPtr MivFtpFileData::prepareChild(const FtpListEntry& entry, const ChildScope& scope,
                                            const MivListFilesParams& params)
{
    // Printable ASCII reads the same in Mac OS Roman and needs no repair.
    QString name = plainAsciiText(entry.name, plat::TextEncoding::MacOSRoman);
    const bool plainName = !name.isNull();
    if (!plainName)
        name = resolveNameEnc(plat::TextEncoding::decode(entry.name, plat::TextEncoding::MacOSRoman));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return nullptr;
    if (name.startsWith(QLatin1Char('.')) && !params.hidden())
        return nullptr;
    MIV_LOG_DEBUG(QStringLiteral("Build FTP LIST child with name: %1").arg(name));
    if (params.onlyURLs()) {
        if (!params.includeFiles() && entry.type != FtpListEntry::kFolder)
            return nullptr;
        QString text;
        return MivUrlFileData::createWithURL<MivUrlFileData>(childURL(entry.name, *scope.urls, &text), false);
    }
    MivFileDataPtr child = createChild(name, &entry, scope, plainName);
    if (!child || (!params.includeFiles() && !child->isFolder()))
        return nullptr;
    return child;
}

QString MivFtpFileData::resolveNameEnc(const QString& name) const
{
    if (!plat::TextEncoding::encode(name, plat::TextEncoding::kASCII).isNull())
        return name;
    const QByteArray bytes = plat::TextEncoding::encode(name, plat::TextEncoding::MacOSRoman);
    if (bytes.isNull())
        return name;
    const QString repaired = plat::TextEncoding::decode(bytes, encoding());
    return repaired.isNull() ? name : repaired;
}

QUrl MivFtpFileData::childURL(const QByteArray& rawName, const ChildUrlBuilder& urls, QString* text) const
{
    // Item URLs carry UTF-8 escapes that prepareURL turns back into the
    // server's encoding: the name's text is used when that gives back the
    // very bytes listed.
    const quint64 enc = encoding();
    *text = plainAsciiText(rawName, enc);
    if (!text->isNull())
        return urls.urlForName(*text);
    *text = plat::TextEncoding::decode(rawName, enc);
    if (!text->isNull() && plat::TextEncoding::encode(*text, enc) == rawName)
        return urls.urlForName(*text);
    // Bytes the encoding cannot read stay the server's own escapes.
    *text = QString();
    return urls.urlForEscapedName(QString::fromLatin1(rawName.toPercentEncoding()));
}

QUrl MivFtpFileData::derivedFileURL() const
{
    const std::shared_ptr<const ChildUrlBuilder> urls = setting(&MivFtpItemSettings::folderURLs);
    return urls ? urls->urlForName(pureName()) : QUrl();
}

QString MivFtpFileData::derivedSourcePath() const
{
    const std::shared_ptr<const ChildUrlBuilder> urls = setting(&MivFtpItemSettings::folderURLs);
    return urls ? urls->pathForName(pureName()) : QString();
}

bool MivFtpFileData::derivedSourcePathEndsWithName() const
{
    const QString name = pureName();
    return settingPasses(&MivFtpItemSettings::folderURLs, [&name](const std::shared_ptr<const ChildUrlBuilder>& urls) {
        return urls && urls->joinsPathForName(name);
    });
}

MivFtpFileData::ChildScope MivFtpFileData::childScope()
{
    const MivFileDataPtr parent = parentForListedEntries();
    const QUrl folderURL = fileURL();
    const auto urls = std::make_shared<const ChildUrlBuilder>(folderURL);
    const MivConnectionDescriptorPtr descriptor = descriptorCopyFor(parent);
    return ChildScope{urls, parent, descriptor, settingsForChildren(urls, descriptor),
                      MivFileDataManager::listedChildMaker(folderURL)};
}

MivFileDataPtr MivFtpFileData::createChild(const QString& name, const FtpListEntry* entry)
{
    return createChild(name, entry, childScope());
}

MivFileDataPtr MivFtpFileData::createChild(const QString& name, const FtpListEntry* entry, const ChildScope& scope,
                                           bool nameIsEntryText)
{
    QString urlText;
    QUrl url;
    std::shared_ptr<MivFtpFileData> child;
    // A child made here is this thread's alone until it is returned: it is
    // filled without a stripe round a field. One a plug-in answered for its
    // URL may be shared already, and is filled under its stripes.
    std::optional<MakingHere> making;
    // A name of printable ASCII in an encoding that reads it as itself is
    // the text its URL is made from and gives back: its child derives its
    // URL from the start, as one made from the URL does once refreshed
    // (below), without making that URL only to decode it again for the
    // child's name.
    if (entry && scope.makeDerived
        && (nameIsEntryText ? readsAsciiAsItself(encoding())
                            : isPlainAscii(entry->name, encoding()) && name == QLatin1String(entry->name))) {
        child = std::dynamic_pointer_cast<MivFtpFileData>(scope.makeDerived(name));
        if (!child)
            return nullptr;
        making.emplace(child.get());
    } else {
        url = entry ? childURL(entry->name, *scope.urls, &urlText) : suburlForPath(name);
        // A listed child is refreshed once, from its entry, below, not also
        // as it is made.
        const MivFileDataPtr item = MivFileDataManager::makeInstanceForURL(url, entry == nullptr);
        child = std::dynamic_pointer_cast<MivFtpFileData>(item);
        if (!child) {
            if (item && entry)
                item->refresh();
            return item;
        }
        // The factory named the child after its URL, most often just so.
        if (const QString made = child->pureName(); made.isNull() != name.isNull() || made != name)
            child->updateName(name);
    }
    // A child under the same connection speaks as its folder does, with what
    // the descriptor its parent gives sets: the shared settings hold both,
    // so that setting the descriptor below makes no copy of them. They hold
    // the folder's URLs too, which a derived URL is made from.
    child->adoptSettings(scope.settings);
    child->refreshWithParent(scope.parent, scope.settings->connection, scope.descriptor, entry);
    // A child that still holds the URL its name gave makes it from the
    // folder's URLs instead (a folder has taken its folder form, a link may
    // have moved).
    if (!urlText.isNull())
        child->deriveFileURL(url, urlText);
    return child;
}

MivFileDataPtr MivFtpFileData::createChild(const QString& name, bool folder)
{
    const MivFileDataPtr item = createChild(name, static_cast<const FtpListEntry*>(nullptr));
    const auto child = std::dynamic_pointer_cast<MivFtpFileData>(item);
    if (!child)
        return item;
    if (folder)
        child->setFileURL(child->suburlForPath(QStringLiteral("/")));
    child->setFolder(folder);
    return child;
}

MivConnectionDescriptorPtr MivFtpFileData::descriptorCopyFor(const MivFileDataPtr& parent)
{
    if (const auto remote = std::dynamic_pointer_cast<MivRemoteFileData>(parent)) {
        if (const MivConnectionDescriptorPtr own = remote->descriptor())
            return std::make_shared<MivConnectionDescriptor>(own->toMap());
    } else if (const auto place = std::dynamic_pointer_cast<MivNetworkFileData>(parent)) {
        if (const MivServiceDataPtr service = place->serviceData()) {
            if (const MivConnectionDescriptorPtr own = service->descriptor())
                return std::make_shared<MivConnectionDescriptor>(own->toMap());
        }
    }
    return nullptr;
}

void MivFtpFileData::refreshWithParent(const MivFileDataPtr& parent, const MivFtpConnectionPtr& connection,
                                       const FtpListEntry* entry)
{
    refreshWithParent(parent, connection, descriptorCopyFor(parent), entry);
}

void MivFtpFileData::refreshWithParent(const MivFileDataPtr& parent, const MivFtpConnectionPtr& connection,
                                       const MivConnectionDescriptorPtr& descriptor, const FtpListEntry* entry)
{
    setParent(parent);
    if (pureName().isNull())
        updateName(plat::PathString::lastPathComponent(UrlParameters::pathByReplacingPercentEscapes(fileURL())));
    setConnection(connection);
    setFolder(name().endsWith(QLatin1Char('/')));
    if (descriptor)
        setDescriptor(descriptor);
    refreshWithData(entry);
}

void MivFtpFileData::refreshWithData(const FtpListEntry* entry)
{
    if (entry) {
        bool isFolderEntry = false;
        switch (entry->type) {
        case FtpListEntry::kFolder:
            isFolderEntry = true;
            break;
        case FtpListEntry::kLink: {
            QString target = decodeServerText(entry->link, encoding());
            if (!target.startsWith(QLatin1Char('/')))
                target.prepend(QLatin1Char('/'));
            setLinkPath(target);
            setLink(true);
            isFolderEntry = checkLink(suburlForPath(QStringLiteral("/"), target));
            break;
        }
        default:
            break;
        }
        if (isFolderEntry) {
            setFolder(true);
            updateFolderSizeState();
            storeFileURL(suburlForPath(QStringLiteral("/")));
        } else {
            setSize(entry->size);
            setPhysicalSize(entry->size);
            setFolder(false);
        }
        setModificationDate(entry->modDate);
        const quint64 enc = encoding();
        takeListedAttributes(sharedServerText(entry->owner, enc), sharedServerText(entry->group, enc), entry->mode);
        // A file's icon follows its extension, which a child just made from
        // its entry has not resolved yet: the refresh resolves it (and drops
        // the permissions read before), then the icon is resolved. Resolving
        // the extension here as well made every child resolve it twice.
        initIcon();
        MivRemoteFileData::refresh();
        initializeDataIcon();
        return;
    }
    initializeDataIcon();
    MivRemoteFileData::refresh();
}

void MivFtpFileData::refreshExtraData(const FtpFacts& facts)
{
    // A value that does not parse (fractions of a second) leaves the date as it was.
    if (facts.modify.isValid())
        setModificationDate(facts.modify);
    if (facts.create.isValid())
        setCreationDate(facts.create);
}

void MivFtpFileData::refresh() { refreshWithData(nullptr); }

// --- Listed fields ---

QDateTime MivFtpFileData::modificationDate() const { return readField(&MivFtpFileData::_modificationDate); }
void MivFtpFileData::setModificationDate(const QDateTime& date)
{
    writeField(&MivFtpFileData::_modificationDate, date);
}
QString MivFtpFileData::owner() const
{
    return sharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::owner).text();
}
void MivFtpFileData::setOwner(const QString& owner) { changeAttributeText(&MivFtpItemAttributes::owner, owner); }
QString MivFtpFileData::group() const
{
    return sharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::group).text();
}
void MivFtpFileData::setGroup(const QString& group) { changeAttributeText(&MivFtpItemAttributes::group, group); }
void MivFtpFileData::changeAttributeText(MivSharedText MivFtpItemAttributes::*field, const QString& text)
{
    changeShared(
        &MivFtpFileData::_attributes,
        [&](const MivFtpItemAttributes& attributes) { return (attributes.*field).text() != text; },
        [&](MivFtpItemAttributes& attributes) { attributes.*field = MivSharedText(text); });
}
std::optional<qint64> MivFtpFileData::posix() const
{
    const qint64 posix = sharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::posix);
    return posix == MivFtpItemAttributes::kNoPosix ? std::nullopt : std::optional<qint64>(posix);
}
void MivFtpFileData::setPosix(const std::optional<qint64>& posix)
{
    changeSharedField(&MivFtpFileData::_attributes, &MivFtpItemAttributes::posix,
                      posix.value_or(MivFtpItemAttributes::kNoPosix));
}

void MivFtpFileData::takeListedAttributes(const MivSharedText& owner, const MivSharedText& group,
                                          std::optional<qint64> posix)
{
    // Read and replaced under one lock: a flag or mode set meanwhile by
    // another thread (a header request) is kept, not overwritten.
    MivFtpItemAttributes wanted;
    wanted.owner = owner;
    wanted.group = group;
    // Declared before the lock: the copy replaced goes after it.
    MivFtpItemAttributesPtr previous;
    FieldLock lock(this);
    const MivFtpItemAttributes& current = heldOrDefault(_attributes);
    wanted.posix = posix.value_or(current.posix);
    wanted.infoFetched = current.infoFetched;
    previous = std::exchange(_attributes, sharedAttributes(wanted));
}
qint64 MivFtpFileData::physicalSize() const { return readField(&MivFtpFileData::_physicalSize); }
void MivFtpFileData::setPhysicalSize(qint64 physicalSize) { writeField(&MivFtpFileData::_physicalSize, physicalSize); }

QString MivFtpFileData::shortInfo()
{
    const QString stored = storedShortInfo();
    if (!stored.isNull())
        return stored;
    // The copy goes where the summary itself is stored, for the item whose
    // summary is asked for; a refresh clears the summary, so the copy is
    // made again before the base reads it.
    MivFileData::setModificationDate(modificationDate());
    return MivRemoteFileData::shortInfo();
}

// --- Header-only information ---

bool MivFtpFileData::checkLink(const QUrl& url)
{
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return false;
    const QByteArray prepared = prepareURL(url);
    if (prepared.isNull())
        return false;
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return false;
    reset();
    MivFtpCurlOptions& options = MivFtpCurlOptions::current();
    options.setString(handle, CURLOPT_URL, prepared.constData());
    options.setLong(handle, CURLOPT_NOPROGRESS, 1L);
    options.setLong(handle, CURLOPT_NOBODY, 1L);
    CURLcode code = connection->perform();
    for (int performs = 1; isTransientFailure(code) && performs < 3; ++performs)
        code = connection->perform();
    return code == CURLE_OK;
}

bool MivFtpFileData::reloadData()
{
    const MivFtpConnectionPtr connection = con();
    if (!connection || !connection->connected())
        return false;
    plat::Error error;
    {
        // The file time and length are read off the handle before any
        // other request can use it.
        plat::RecursiveMutexLock guard(connection->lock());
        if (headerOnlyRequest(fileURL(), connection, &error)) {
            refreshInfo(connection);
            return true;
        }
    }
    MIV_LOG_ERROR(QStringLiteral("FTP Error refresh data: %1").arg(error.description()));
    MivErrorPresenter::presentError(error);
    return false;
}

bool MivFtpFileData::refreshData(bool folderForm)
{
    setFileURL(suburlForPath(folderForm ? QStringLiteral("/") : QString()));
    return reloadData();
}

void MivFtpFileData::refreshInfo(const MivFtpConnectionPtr& connection)
{
    if (!connection || !connection->connected())
        return;
    plat::RecursiveMutexLock guard(connection->lock());
    CURL* handle = connection->handle();
    if (!handle)
        return;
    setInfoFetched(true);
    curl_off_t fileTime = -1;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &fileTime);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (fileTime == -1 && length <= 0) {
        setFolder(true);
        updateFolderSizeState();
        return;
    }
    if (fileTime != -1)
        setModificationDate(QDateTime::fromSecsSinceEpoch(qint64(fileTime), QTimeZone::utc()));
    // A file without a length (the server answered no SIZE) is empty here,
    // never one of the negative size markers.
    const qint64 size = length > 0 ? qint64(length) : 0;
    setSize(size);
    setPhysicalSize(size);
    setFolder(false);
}

bool MivFtpFileData::checkExistWithContext(const MivCopyContextPtr& context)
{
    MivFtpConnectionPtr connection;
    if (context) {
        const QVariant handle = context->value(QStringLiteral("handle"));
        if (handle.canConvert<MivFtpConnectionPtr>())
            connection = handle.value<MivFtpConnectionPtr>();
    }
    if (!connection)
        connection = con();
    if (!connection || !connection->connected())
        return MivRemoteFileData::exists();
    int attempts = 2;
    CURLcode code = CURLE_OK;
    for (int pass = 0; pass < attempts; ++pass) {
        plat::RecursiveMutexLock guard(connection->lock());
        CURL* handle = connection->handle();
        if (!connection->connected() || !handle)
            break;
        configureCurlHandle(handle, keepAlive(), mode(), this);
        const QUrl url = folder() ? UrlParameters::suburlForURL(fileURL(), QStringLiteral("/")) : fileURL();
        const QByteArray prepared = prepareURL(url);
        if (prepared.isNull()) {
            code = CURLE_URL_MALFORMAT;
            break;
        }
        MivFtpCurlOptions& options = MivFtpCurlOptions::current();
        options.setString(handle, CURLOPT_URL, prepared.constData());
        options.setLong(handle, CURLOPT_NOPROGRESS, 1L);
        options.setLong(handle, CURLOPT_NOBODY, 1L);
        options.setLong(handle, CURLOPT_FILETIME, 1L);
        code = connection->perform();
        if (isTransientFailure(code))
            continue;
        if (code == CURLE_OK) {
            refreshInfo(connection);
            break;
        }
        // The folder form failed: ask once more for the file form.
        if (folder()) {
            setFolder(false);
            ++attempts;
        }
    }
    return code == CURLE_OK;
}

bool MivFtpFileData::exists() const
{
    // The answer comes from the server and refreshes the item's size and
    // date, which its accessors guard.
    return const_cast<MivFtpFileData*>(this)->checkExistWithContext(nullptr);
}
