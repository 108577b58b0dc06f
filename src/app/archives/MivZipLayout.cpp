#include "app/archives/MivZipLayout.h"

#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr quint64 kEndRecordSize = 22;
constexpr quint64 kLongestComment = 65535;
constexpr quint64 kLocatorSize = 20;
constexpr quint64 kZip64EndSize = 56;
constexpr quint64 kCentralRecordSize = 46;
constexpr quint64 kLocalRecordSize = 30;
constexpr quint32 kMarker32 = 0xFFFFFFFFu;
constexpr quint16 kMarker16 = 0xFFFFu;
// A directory larger than this is not read here (libzip still reads it).
constexpr quint64 kLongestDirectory = quint64(128) << 20;

// Reads length bytes at the offset; fewer at the end, empty on failure.
using Reader = std::function<QByteArray(quint64 offset, quint64 length)>;

quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at])) | quint16(quint8(bytes[at + 1])) << 8;
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}

quint64 u64(const QByteArray& bytes, qsizetype at)
{
    return quint64(u32(bytes, at)) | quint64(u32(bytes, at + 4)) << 32;
}

bool hasSignature(const QByteArray& bytes, qsizetype at, char third, char fourth)
{
    return at >= 0 && at + 4 <= bytes.size() && bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == third
           && bytes[at + 3] == fourth;
}

// The name stays in the directory's bytes: only an overlapping entry's is
// ever copied out.
struct Span
{
    quint64 start = 0;
    quint64 end = 0;
    qsizetype nameAt = 0;
    quint16 nameLength = 0;
};

struct Spans
{
    QByteArray directory;
    std::vector<Span> spans;
};

struct Directory
{
    quint64 offset = 0;
    quint64 size = 0;
    quint64 entries = 0;
    // Where the directory's end record starts: the directory lies before it.
    quint64 endAt = 0;
    // The end record's comment ends the file, and the archive says it lies
    // on one disk: as every sound archive is.
    bool exactEnd = false;
    bool oneDisk = false;
    // No other end record's signature in the last 64 KiB: libzip weighs
    // every one it finds there.
    bool oneEnd = false;
    bool zip64 = false;
};

// The central directory's place, from the end records; none when they
// cannot be found.
std::optional<Directory> findDirectory(const Reader& read, quint64 fileSize)
{
    if (fileSize < kEndRecordSize)
        return std::nullopt;
    const quint64 tailSize = std::min(fileSize, kEndRecordSize + kLongestComment);
    const quint64 tailStart = fileSize - tailSize;
    const QByteArray tail = read(tailStart, tailSize);
    if (quint64(tail.size()) != tailSize)
        return std::nullopt;
    // The last end record whose comment ends within the file.
    qsizetype at = tail.size() - qsizetype(kEndRecordSize);
    for (; at >= 0; --at) {
        if (hasSignature(tail, at, 5, 6) && quint64(at) + kEndRecordSize + u16(tail, at + 20) <= tailSize)
            break;
    }
    if (at < 0)
        return std::nullopt;
    Directory directory;
    directory.entries = u16(tail, at + 10);
    directory.size = u32(tail, at + 12);
    directory.offset = u32(tail, at + 16);
    directory.endAt = tailStart + quint64(at);
    directory.exactEnd = quint64(at) + kEndRecordSize + u16(tail, at + 20) == tailSize;
    directory.oneEnd = true;
    for (qsizetype other = 0; other + 4 <= tail.size() && directory.oneEnd; ++other)
        directory.oneEnd = other == at || !hasSignature(tail, other, 5, 6);
    directory.oneDisk = u16(tail, at + 4) == 0 && u16(tail, at + 6) == 0 && u16(tail, at + 8) == u16(tail, at + 10);
    if (directory.entries != kMarker16 && directory.size != kMarker32 && directory.offset != kMarker32) {
        // A zip64 locator without the markers: libzip weighs the two ends
        // against each other; not a sound archive.
        if (at >= qsizetype(kLocatorSize) && hasSignature(tail, at - qsizetype(kLocatorSize), 6, 7))
            directory.oneDisk = false;
        return directory;
    }
    // Zip64: the locator stands right before the end record.
    if (directory.endAt < kLocatorSize)
        return std::nullopt;
    const QByteArray locator = read(directory.endAt - kLocatorSize, kLocatorSize);
    if (quint64(locator.size()) != kLocatorSize || !hasSignature(locator, 0, 6, 7))
        return std::nullopt;
    const quint64 endOffset = u64(locator, 8);
    const QByteArray end = endOffset < fileSize ? read(endOffset, kZip64EndSize) : QByteArray();
    if (quint64(end.size()) != kZip64EndSize || !hasSignature(end, 0, 6, 6))
        return std::nullopt;
    directory.entries = u64(end, 32);
    directory.size = u64(end, 40);
    directory.offset = u64(end, 48);
    directory.endAt = endOffset;
    directory.zip64 = true;
    directory.oneDisk = directory.oneDisk && u32(locator, 4) == 0 && u32(locator, 16) == 1 && u32(end, 16) == 0
                        && u32(end, 20) == 0 && u64(end, 24) == directory.entries;
    return directory;
}

// Every entry's local record and data, as far as the central directory
// tells them: from its local header to the end of its stored data (the
// local extra field and a data descriptor are not counted, so a span is
// never longer than the entry really is).
std::optional<Spans> readSpans(const Reader& read, quint64 fileSize)
{
    const std::optional<Directory> directory = findDirectory(read, fileSize);
    if (!directory || directory->size > kLongestDirectory || directory->size > fileSize)
        return std::nullopt;
    QByteArray bytes = directory->offset < fileSize ? read(directory->offset, directory->size) : QByteArray();
    if (!hasSignature(bytes, 0, 1, 2) && directory->endAt >= directory->size) {
        // Bytes put before the archive (a program that unpacks itself) move
        // it: the directory then ends where its end record starts.
        bytes = read(directory->endAt - directory->size, directory->size);
    }
    if (!hasSignature(bytes, 0, 1, 2))
        return std::nullopt;
    Spans result;
    std::vector<Span>& spans = result.spans;
    spans.reserve(size_t(std::min<quint64>(directory->entries, quint64(bytes.size()) / kCentralRecordSize)));
    qsizetype at = 0;
    while (quint64(spans.size()) < directory->entries && at + qsizetype(kCentralRecordSize) <= bytes.size()
           && hasSignature(bytes, at, 1, 2)) {
        quint64 compressed = u32(bytes, at + 20);
        const quint32 uncompressed = u32(bytes, at + 24);
        const quint16 nameLength = u16(bytes, at + 28);
        const quint16 extraLength = u16(bytes, at + 30);
        const quint16 commentLength = u16(bytes, at + 32);
        quint64 local = u32(bytes, at + 42);
        const qsizetype nameAt = at + qsizetype(kCentralRecordSize);
        const qsizetype extraAt = nameAt + nameLength;
        const qsizetype next = extraAt + extraLength + commentLength;
        if (next > bytes.size())
            return std::nullopt;
        // The zip64 field holds, in order, the values marked in the record.
        for (qsizetype field = extraAt; field + 4 <= extraAt + extraLength;) {
            const quint16 id = u16(bytes, field);
            const quint16 size = u16(bytes, field + 2);
            if (field + 4 + size > extraAt + extraLength)
                break;
            if (id == 0x0001) {
                qsizetype value = field + 4;
                const qsizetype valuesEnd = value + size;
                if (uncompressed == kMarker32 && value + 8 <= valuesEnd)
                    value += 8;
                if (compressed == kMarker32 && value + 8 <= valuesEnd) {
                    compressed = u64(bytes, value);
                    value += 8;
                }
                if (local == kMarker32 && value + 8 <= valuesEnd)
                    local = u64(bytes, value);
                break;
            }
            field += 4 + size;
        }
        const quint64 header = kLocalRecordSize + nameLength;
        if (local > std::numeric_limits<quint64>::max() - header - compressed)
            return std::nullopt;
        spans.push_back({local, local + header + compressed, nameAt, nameLength});
        at = next;
    }
    result.directory = std::move(bytes);
    return result;
}

std::optional<QByteArray> firstOverlap(Spans found)
{
    std::vector<Span>& spans = found.spans;
    // Stable: of entries that start alike, the later in the directory is named.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < spans[i - 1].end)
            return found.directory.mid(spans[i].nameAt, spans[i].nameLength);
    }
    return std::nullopt;
}

constexpr quint16 kUtf8Flag = 0x0800;
constexpr quint16 kZip64Field = 0x0001;
constexpr quint16 kAesField = 0x9901;
constexpr quint16 kUnicodePathField = 0x7075;
constexpr quint16 kUnicodeCommentField = 0x6375;
constexpr quint16 kAesMethod = 99;

bool wellFormedUtf8(const QByteArray& bytes, qsizetype at, qsizetype length)
{
    return plat::TextEncoding::isValidUTF8(bytes.constData() + at, length);
}

// One central record at the offset, strictly: none when libzip would read
// it otherwise or refuse it.
std::optional<MivZipLayout::Record> strictRecord(const QByteArray& bytes, qsizetype at, qsizetype* next)
{
    if (at + qsizetype(kCentralRecordSize) > bytes.size() || !hasSignature(bytes, at, 1, 2))
        return std::nullopt;
    MivZipLayout::Record record;
    record.madeBy = u16(bytes, at + 4);
    record.flags = u16(bytes, at + 8);
    record.method = u16(bytes, at + 10);
    record.dosTime = u16(bytes, at + 12);
    record.dosDate = u16(bytes, at + 14);
    record.crc = u32(bytes, at + 16);
    record.compressedSize = u32(bytes, at + 20);
    record.size = u32(bytes, at + 24);
    record.nameLength = u16(bytes, at + 28);
    const quint16 extraLength = u16(bytes, at + 30);
    const quint16 commentLength = u16(bytes, at + 32);
    const quint16 disk = u16(bytes, at + 34);
    record.externalAttributes = u32(bytes, at + 38);
    record.localOffset = u32(bytes, at + 42);
    record.nameAt = at + qsizetype(kCentralRecordSize);
    const qsizetype extraAt = record.nameAt + record.nameLength;
    const qsizetype commentAt = extraAt + extraLength;
    *next = commentAt + commentLength;
    if (*next > bytes.size() || disk != 0)
        return std::nullopt;
    // libzip hands names out as C strings: one holding a NUL reads shorter
    // there, and stays libzip's to read.
    if (std::memchr(bytes.constData() + record.nameAt, 0, record.nameLength))
        return std::nullopt;
    if ((record.flags & kUtf8Flag)
        && (!wellFormedUtf8(bytes, record.nameAt, record.nameLength)
            || !wellFormedUtf8(bytes, commentAt, commentLength)))
        return std::nullopt;
    const bool sizeMarked = record.size == kMarker32;
    const bool compressedMarked = record.compressedSize == kMarker32;
    const bool offsetMarked = record.localOffset == kMarker32;
    bool zip64Read = !sizeMarked && !compressedMarked && !offsetMarked;
    bool aesRead = record.method != kAesMethod;
    qsizetype field = extraAt;
    for (; field + 4 <= commentAt;) {
        const quint16 id = u16(bytes, field);
        const quint16 size = u16(bytes, field + 2);
        const qsizetype data = field + 4;
        if (data + size > commentAt)
            return std::nullopt;
        if (id == kUnicodePathField || id == kUnicodeCommentField)
            return std::nullopt;
        if (id == kZip64Field && !zip64Read) {
            // Only the values marked in the record, in their order.
            const qsizetype needed =
                8 * (qsizetype(sizeMarked) + qsizetype(compressedMarked) + qsizetype(offsetMarked));
            if (size != needed)
                return std::nullopt;
            qsizetype value = data;
            if (sizeMarked) {
                record.size = u64(bytes, value);
                value += 8;
            }
            if (compressedMarked) {
                record.compressedSize = u64(bytes, value);
                value += 8;
            }
            if (offsetMarked)
                record.localOffset = u64(bytes, value);
            zip64Read = true;
        } else if (id == kAesField && !aesRead) {
            // libzip refuses a version, vendor or key strength it does not know.
            const quint16 version = u16(bytes, data);
            const quint8 strength = quint8(bytes[data + 4]);
            if (size != 7 || (version != 1 && version != 2) || bytes[data + 2] != 'A' || bytes[data + 3] != 'E'
                || strength < 1 || strength > 3)
                return std::nullopt;
            record.method = u16(bytes, data + 5);
            record.aes = true;
            aesRead = true;
        }
        field = data + size;
    }
    constexpr quint64 kLargest = quint64(std::numeric_limits<qint64>::max());
    if (field != commentAt || !zip64Read || !aesRead || record.size > kLargest || record.compressedSize > kLargest
        || record.localOffset > kLargest)
        return std::nullopt;
    return record;
}

std::optional<MivZipLayout::Directory> readStrict(const Reader& read, quint64 fileSize)
{
    const std::optional<Directory> place = findDirectory(read, fileSize);
    if (!place || !place->exactEnd || !place->oneDisk || !place->oneEnd || place->size > kLongestDirectory
        || place->offset > place->endAt || place->endAt - place->offset != place->size
        || place->entries > place->size / kCentralRecordSize)
        return std::nullopt;
    MivZipLayout::Directory directory;
    directory.bytes = read(place->offset, place->size);
    if (quint64(directory.bytes.size()) != place->size)
        return std::nullopt;
    directory.records.reserve(size_t(place->entries));
    qsizetype at = 0;
    for (quint64 i = 0; i < place->entries; ++i) {
        qsizetype next = 0;
        std::optional<MivZipLayout::Record> record = strictRecord(directory.bytes, at, &next);
        if (!record)
            return std::nullopt;
        directory.records.push_back(*record);
        at = next;
    }
    if (at != directory.bytes.size())
        return std::nullopt;
    // Sound archives share no data between entries.
    Spans spans;
    spans.spans.reserve(directory.records.size());
    for (const MivZipLayout::Record& record : directory.records) {
        const quint64 header = kLocalRecordSize + record.nameLength;
        if (record.localOffset > std::numeric_limits<quint64>::max() - header - record.compressedSize)
            return std::nullopt;
        spans.spans.push_back({record.localOffset, record.localOffset + header + record.compressedSize, record.nameAt,
                               record.nameLength});
    }
    if (firstOverlap(std::move(spans)))
        return std::nullopt;
    return directory;
}

} // namespace

namespace {

// Runs body with a reader of the regular file at path and its size; none
// when it is no regular file or does not open.
template <typename Answer, typename Body>
std::optional<Answer> withFile(const QString& path, Body body)
{
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    std::optional<Answer> answer;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const Reader read = [fd](quint64 offset, quint64 length) {
            QByteArray bytes(qsizetype(length), Qt::Uninitialized);
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += n;
            }
            bytes.truncate(done);
            return bytes;
        };
        answer = body(read, quint64(info.st_size));
    }
    ::close(fd);
    return answer;
}

Reader bytesReader(const QByteArray& archive)
{
    return [&archive](quint64 offset, quint64 length) {
        if (offset >= quint64(archive.size()))
            return QByteArray();
        return archive.mid(qsizetype(offset), qsizetype(std::min<quint64>(length, quint64(archive.size()) - offset)));
    };
}

} // namespace

std::optional<QByteArray> MivZipLayout::overlappingEntry(const QString& path)
{
    return withFile<QByteArray>(path, [](const Reader& read, quint64 size) -> std::optional<QByteArray> {
        std::optional<Spans> spans = readSpans(read, size);
        return spans ? firstOverlap(std::move(*spans)) : std::nullopt;
    });
}

std::optional<QByteArray> MivZipLayout::overlappingEntry(const QByteArray& archive)
{
    std::optional<Spans> spans = readSpans(bytesReader(archive), quint64(archive.size()));
    return spans ? firstOverlap(std::move(*spans)) : std::nullopt;
}

std::optional<MivZipLayout::Directory> MivZipLayout::soundDirectory(const QString& path)
{
    return withFile<Directory>(path, [](const Reader& read, quint64 size) { return readStrict(read, size); });
}

std::optional<MivZipLayout::Directory> MivZipLayout::soundDirectory(const QByteArray& archive)
{
    return readStrict(bytesReader(archive), quint64(archive.size()));
}
