#include "app/editor/MivPagedText.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileUtils.h"
#include "platform/EncodingCharacterSize.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"
#include "platform/SerialQueue.h"
#include "platform/TextDecoder.h"
#include "platform/TextEncoding.h"
#include "platform/Wait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>

namespace {

const std::shared_ptr<plat::SerialQueue>& indexingQueue()
{
    static const auto queue = MivExec::createSerialDispatchQueueWithName("com.quorvex.mivo.viewer-indexing");
    return queue;
}

} // namespace

struct MivPagedText::Shared
{
    // How a character's bytes look, for finding line ends and safe cuts.
    enum class Shape {
        SingleByte, // one byte a character
        UTF8,
        MultiByte, // lead bytes are never ASCII; trail bytes may be
        Wide,      // UTF-16 or UTF-32 units
    };

    int fd = -1;
    qint64 size = 0;
    qint64 textStart = 0;
    quint64 encoding = 0;
    // What rows are decoded with: a byte-order mark names the byte order.
    quint64 rowEncoding = 0;
    Shape shape = Shape::SingleByte;
    int unitBytes = 1;
    bool bigEndian = true;
    MivPagedText::Options options;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> indexed{false};
    std::atomic<bool> indexing{false};
    // The walk has ended, whole or not: no more rows come.
    std::atomic<bool> walkEnded{false};
    mutable std::condition_variable rowsArrived;
    std::atomic<qint64> indexedBytes{0};
    std::atomic<qint64> rowCount{0};
    mutable std::atomic<int> readError{0};

    // Where a row starts: the walk keeps some, and a read of rows goes on
    // from the nearest one, both passing rows the same way.
    struct Checkpoint
    {
        qint64 offset = 0;
        qint64 line = 0;
        bool startsLine = true;

        void pass(const MivPagedText::Row& row)
        {
            if (row.endsLine)
                ++line;
            startsLine = row.endsLine;
            offset = row.next;
        }
    };
    mutable plat::Mutex mutex;
    std::vector<Checkpoint> checkpoints MIV_GUARDED_BY(mutex);

    ~Shared()
    {
        if (fd >= 0)
            ::close(fd);
    }

    Checkpoint checkpoint(qint64 index) const
    {
        plat::MutexLock lock(mutex);
        return checkpoints[size_t(index)];
    }

    // Bytes of the file read through one buffer, a page at a time.
    class Reader
    {
    public:
        Reader(const Shared& shared, qint64 pageBytes)
            : m_shared(shared)
            , m_pageBytes(pageBytes)
        {
        }
        // The bytes from offset on, at least `length` of them unless the
        // file ends first; *available says how many.
        const char* at(qint64 offset, qint64 length, qint64* available)
        {
            if (offset < m_start || offset + length > m_start + m_buffer.size()) {
                if (!fill(offset, std::max(length, m_pageBytes))) {
                    *available = 0;
                    return nullptr;
                }
            }
            *available = m_start + m_buffer.size() - offset;
            return m_buffer.constData() + (offset - m_start);
        }

    private:
        bool fill(qint64 offset, qint64 length)
        {
            length = std::min(length, m_shared.size - offset);
            m_start = offset;
            m_buffer.resize(qsizetype(std::max<qint64>(length, 0)));
            qint64 got = 0;
            while (got < length) {
                const ssize_t n = ::pread(m_shared.fd, m_buffer.data() + got, size_t(length - got), offset + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // Cut short or unreadable: the text ends here.
                    const int err = n < 0 ? errno : EIO;
                    int none = 0;
                    if (m_shared.readError.compare_exchange_strong(none, err))
                        MIV_LOG_ERROR(QStringLiteral("Reading the viewed file failed at byte %1: errno %2")
                                          .arg(offset + got)
                                          .arg(err));
                    m_buffer.resize(qsizetype(got));
                    return got > 0;
                }
                got += n;
            }
            return true;
        }

        const Shared& m_shared;
        qint64 m_pageBytes;
        qint64 m_start = 0;
        QByteArray m_buffer;
    };

    quint32 unitAt(const char* p) const
    {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        switch (unitBytes) {
        case 2:
            return bigEndian ? quint32(b[0] << 8 | b[1]) : quint32(b[1] << 8 | b[0]);
        case 4:
            return bigEndian ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                             : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
        default:
            return b[0];
        }
    }

    // Where a piece of a line that would end at `limit` may end instead,
    // so that no character is cut; p points at `start`.
    qint64 safeCut(const char* p, qint64 start, qint64 limit) const
    {
        const auto byteAt = [&](qint64 at) { return static_cast<unsigned char>(p[at - start]); };
        switch (shape) {
        case Shape::SingleByte:
            return limit;
        case Shape::UTF8: {
            qint64 cut = limit;
            while (cut > start + 1 && limit - cut < 4 && (byteAt(cut) & 0xC0) == 0x80)
                --cut;
            return cut;
        }
        case Shape::Wide:
            if (unitBytes == 2 && limit - 2 > start) {
                const quint32 before = unitAt(p + (limit - 2 - start));
                if (before >= 0xD800 && before <= 0xDBFF)
                    return limit - 2;
            }
            return limit;
        case Shape::MultiByte: {
            // A trail byte may look like any other here: the decoder tells
            // where the last whole character ends (a piece starts where a
            // character does, as every line does).
            plat::TextDecoder decoder(rowEncoding, plat::TextDecoder::Mode::Lossy);
            const QString whole = decoder.decode(p, qsizetype(limit - start));
            const qint64 bytes = plat::TextEncoding::encodeLossy(whole, rowEncoding).size();
            return bytes > 0 && bytes <= limit - start ? start + bytes : limit;
        }
        }
        return limit;
    }

    // The row from offset on (offset < size); false when nothing can be
    // read there.
    bool nextRow(Reader& reader, qint64 offset, MivPagedText::Row* row) const
    {
        const qint64 maxRow = options.maxRowBytes;
        qint64 available = 0;
        // The longest row, its line end (CR LF) and, for a cut, the byte
        // after it.
        const char* p = reader.at(offset, std::min(maxRow + 2 * unitBytes + 1, size - offset), &available);
        if (!p || available <= 0)
            return false;
        const qint64 look = std::min(available, maxRow + unitBytes);
        qint64 at = 0;
        if (unitBytes == 1) {
            // Two library scans beat one loop over both bytes: most files
            // have no CR, and memchr takes many bytes a step.
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(look)));
            const qint64 beforeLf = lf ? lf - p : look;
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(beforeLf)));
            at = cr ? cr - p : beforeLf;
        } else {
            while (at + unitBytes <= look) {
                const quint32 u = unitAt(p + at);
                if (u == '\n' || u == '\r')
                    break;
                at += unitBytes;
            }
            if (at + unitBytes > look)
                at = look;
        }
        row->start = offset;
        if (at < look && at <= maxRow) {
            row->end = offset + at;
            qint64 next = at + unitBytes;
            if (unitAt(p + at) == '\r' && next + unitBytes <= available && unitAt(p + next) == '\n')
                next += unitBytes;
            row->next = offset + next;
            row->endsLine = true;
            return true;
        }
        if (offset + available >= size && available <= maxRow) {
            // The last line, without a line end (a unit cut off at the
            // end of the file shows as a replacement character).
            row->end = row->next = size;
            row->endsLine = true;
            return true;
        }
        qint64 limit = offset + std::min(maxRow, available);
        limit -= (limit - offset) % unitBytes;
        const qint64 cut = safeCut(p, offset, limit);
        row->end = row->next = cut > offset ? cut : limit;
        row->endsLine = false;
        return true;
    }

    QString decodeRow(Reader& reader, const MivPagedText::Row& row) const
    {
        if (row.end <= row.start)
            return QStringLiteral("");
        qint64 available = 0;
        const char* p = reader.at(row.start, row.end - row.start, &available);
        if (!p)
            return QStringLiteral("");
        plat::TextDecoder decoder(rowEncoding, plat::TextDecoder::Mode::Lossy);
        QString text = decoder.decode(p, qsizetype(std::min(available, row.end - row.start)));
        text += decoder.finish();
        return text;
    }

    void walk()
    {
        Reader reader(*this, options.pageBytes);
        const int every = std::max(1, options.rowsPerCheckpoint);
        std::vector<Checkpoint> found;
        Checkpoint at{textStart, 0, true};
        qint64 count = 0;
        bool lastEndedLine = true;
        while (at.offset < size && !cancelled.load(std::memory_order_relaxed)) {
            if (count % every == 0)
                found.push_back(at);
            MivPagedText::Row row;
            if (!nextRow(reader, at.offset, &row))
                break;
            ++count;
            lastEndedLine = row.next > row.end;
            at.pass(row);
            // Rows found become visible in batches: one lock a batch.
            // The first rows go at once: the first screen waits for them.
            if (found.size() >= 256 || count == 256 || count % (every * 1024) == 0) {
                publish(found, count, at.offset);
            }
        }
        if (cancelled.load())
            return;
        // A text that ends with a line end (or holds nothing) has an empty
        // last line.
        if (lastEndedLine && readError.load() == 0) {
            if (count % every == 0)
                found.push_back({at.offset, at.line, true});
            ++count;
        }
        publish(found, count, size);
        indexed.store(true);
    }

    void publish(std::vector<Checkpoint>& found, qint64 count, qint64 offset)
    {
        {
            plat::MutexLock lock(mutex);
            checkpoints.insert(checkpoints.end(), found.begin(), found.end());
        }
        found.clear();
        rowCount.store(count);
        indexedBytes.store(offset);
        rowsArrived.notify_all();
    }

    void endWalk()
    {
        {
            plat::MutexLock lock(mutex);
            walkEnded.store(true);
        }
        rowsArrived.notify_all();
    }
};

std::shared_ptr<MivPagedText> MivPagedText::open(const QString& path, quint64 encoding, const Options& options,
                                                 plat::Error* error, bool startIndexing)
{
    const plat::RegularFileOpen opened = plat::openRegularFile(path);
    if (!opened) {
        if (error) {
            *error = opened.refusedType ? MivFileUtils::notRegularFileError(path, opened.refusedType)
                                        : plat::errorFromErrno(opened.error, plat::FileAccess::Reading, path);
        }
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->fd = opened.fd;
    struct stat info
    {};
    if (::fstat(opened.fd, &info) != 0) {
        if (error)
            *error = plat::errorFromErrno(errno, plat::FileAccess::Reading, path);
        return nullptr;
    }
    shared->size = info.st_size;
    shared->options = options;
    shared->options.maxRowBytes = std::max<qint64>(options.maxRowBytes, 8);
    shared->options.pageBytes = std::max<qint64>(options.pageBytes, 16);
    shared->encoding = encoding;
    shared->rowEncoding = encoding;

    // The mark says the byte order; rows are decoded in that order without
    // it.
    QByteArray head(4, '\0');
    const ssize_t got = ::pread(opened.fd, head.data(), 4, 0);
    head.resize(got > 0 ? qsizetype(got) : 0);
    int markLength = 0;
    const quint64 marked = plat::TextEncoding::encodingOfByteOrderMark(head, &markLength);
    using TE = plat::TextEncoding;
    const bool utf16 = encoding == TE::Unicode || encoding == TE::UTF16BigEndian || encoding == TE::UTF16LittleEndian;
    const bool utf32 = encoding == TE::UTF32 || encoding == TE::UTF32BigEndian || encoding == TE::UTF32LittleEndian;
    if (utf16 || utf32) {
        shared->shape = Shared::Shape::Wide;
        shared->unitBytes = utf16 ? 2 : 4;
        bool big = encoding != TE::UTF16LittleEndian && encoding != TE::UTF32LittleEndian;
        if (encoding == TE::Unicode || encoding == TE::UTF32) {
            if (marked == TE::UTF16LittleEndian || marked == TE::UTF32LittleEndian)
                big = false;
        }
        const quint64 markedFamilyBig = utf16 ? TE::UTF16BigEndian : TE::UTF32BigEndian;
        const quint64 markedFamilyLittle = utf16 ? TE::UTF16LittleEndian : TE::UTF32LittleEndian;
        if (marked == (big ? markedFamilyBig : markedFamilyLittle))
            shared->textStart = markLength;
        shared->bigEndian = big;
        shared->rowEncoding = big ? markedFamilyBig : markedFamilyLittle;
    } else if (encoding == TE::kUTF8) {
        shared->shape = Shared::Shape::UTF8;
        if (marked == TE::kUTF8)
            shared->textStart = markLength;
    } else {
        shared->shape =
            plat::maxBytesPerCharacter(encoding) == 1 ? Shared::Shape::SingleByte : Shared::Shape::MultiByte;
    }

    std::shared_ptr<MivPagedText> text(new MivPagedText(shared));
    if (startIndexing) {
        shared->indexing.store(true);
        // The walk keeps the shared state (and the file) alive, never the
        // text: closing the viewer stops it.
        indexingQueue()->async([shared] {
            try {
                shared->walk();
            } catch (...) {
                MIV_LOG_ERROR(QStringLiteral("Indexing the viewed file failed"));
            }
            shared->indexing.store(false);
            shared->endWalk();
        });
    }
    return text;
}

MivPagedText::MivPagedText(std::shared_ptr<Shared> shared)
    : d(std::move(shared))
{
}

MivPagedText::~MivPagedText() { d->cancelled.store(true); }

quint64 MivPagedText::encoding() const { return d->encoding; }

qint64 MivPagedText::fileSize() const { return d->size; }

const MivPagedText::Options& MivPagedText::options() const { return d->options; }

qint64 MivPagedText::rowCount() const { return d->rowCount.load(); }

bool MivPagedText::isIndexed() const { return d->indexed.load(); }

qint64 MivPagedText::indexedBytes() const { return d->indexedBytes.load(); }

qint64 MivPagedText::textStart() const { return d->textStart; }

int MivPagedText::readError() const { return d->readError.load(); }

void MivPagedText::indexAll()
{
    if (d->indexed.load() || d->indexing.exchange(true))
        return;
    d->walk();
    d->indexing.store(false);
    d->endWalk();
}

bool MivPagedText::waitForRow(qint64 row, const std::atomic<bool>& cancelled) const
{
    const auto known = [&] { return row < d->rowCount.load() || d->walkEnded.load() || cancelled.load(); };
    plat::MutexLock lock(d->mutex);
    // In short turns, so a cancel that no one announces is seen too.
    while (!known())
        plat::waitUntil(lock.uniqueLock(), d->rowsArrived, known,
                        plat::WaitClock::now() + std::chrono::milliseconds(50));
    return row < d->rowCount.load() && !cancelled.load();
}

std::vector<MivPagedText::Row> MivPagedText::rows(qint64 first, qint64 count) const
{
    std::vector<Row> result;
    const qint64 known = rowCount();
    if (first < 0 || first >= known || count <= 0)
        return result;
    count = std::min(count, known - first);
    const int every = std::max(1, d->options.rowsPerCheckpoint);
    Shared::Checkpoint at = d->checkpoint(first / every);
    // Rows are short: a buffer of a few of them serves the whole screen.
    Shared::Reader reader(*d, std::min<qint64>(d->options.pageBytes, 64 * 1024));
    result.reserve(size_t(count));
    for (qint64 index = first / every * every; index < first + count; ++index) {
        Row row;
        if (at.offset >= d->size) {
            // The empty line after a final line end.
            row.start = row.end = row.next = at.offset;
        } else if (!d->nextRow(reader, at.offset, &row)) {
            break;
        }
        row.line = at.line;
        row.startsLine = at.startsLine;
        at.pass(row);
        if (index >= first) {
            row.text = d->decodeRow(reader, row);
            result.push_back(std::move(row));
        }
    }
    return result;
}

MivPagedText::Row MivPagedText::row(qint64 index) const
{
    std::vector<Row> found = rows(index, 1);
    return found.empty() ? Row() : std::move(found.front());
}
