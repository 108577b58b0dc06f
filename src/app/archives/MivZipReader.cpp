/*
 * Lists a zip's entries by two routes that end in the same records. entries() asks an opened
 * libzip handle, while directoryEntries() uses the parsed central directory and gives up when the
 * archive is not plain enough. Both fill RawEntry values and pass them to recordsFor(), which
 * settles name encoding, file mode, link target and hidden state, so a rule changed there holds
 * for both. open() hands out a reader only after the overlap check, and the reader owns its handle
 * until it is destroyed. find() locates a listed entry again by index or stored name.
 */
#include "app/archives/MivZipReader.h"

#include "app/archives/MivArchRecordArena.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipNames.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <unordered_map>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivZipReader", text); }

constexpr zip_uint32_t kHiddenAttribute = 0x02;

// Bytes that read as themselves whatever the encoding found, so the
// decoded name gives them back.
bool isPlainAscii(const QByteArray& bytes)
{
    // Both tests are needed: whether char is signed depends on the platform, and where it is
    // unsigned only the second one rejects high bytes. NUL fails the first, and an empty name
    // passes.
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c > 0 && quint8(c) < 0x80; });
}

qint64 clampedSize(zip_uint64_t size)
{
    // Stored sizes are unsigned 64-bit; one above the qint64 maximum would turn negative in a
    // plain cast.
    return size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(size);
}

constexpr quint16 kEncryptedFlag = 0x0001;
constexpr quint16 kUtf8Flag = 0x0800;

// A DOS date and time as libzip makes them: local time, the zone's
// daylight saving decided by mktime.
qint64 localDosDate(quint16 date, quint16 time, std::unordered_map<quint32, qint64>& made)
{
    // Date and time together make the key, so entries with the same stamp share one mktime call.
    const quint32 key = quint32(date) << 16 | time;
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    struct tm parts
    {};
    // Left at 0, this would declare standard time, and summer dates would come out shifted in
    // zones with daylight saving.
    parts.tm_isdst = -1;
    // The date packs year, month and day in 7, 4 and 5 bits. 0x5A6E gives year 45, month 3, day
    // 14: tm_year 125 and tm_mon 2, which is 14 March 2025. Out-of-range parts are left to mktime
    // to normalise, so a zero date becomes 30 November 1979.
    parts.tm_year = ((date >> 9) & 127) + 1980 - 1900;
    parts.tm_mon = ((date >> 5) & 15) - 1;
    parts.tm_mday = date & 31;
    parts.tm_hour = (time >> 11) & 31;
    parts.tm_min = (time >> 5) & 63;
    // DOS time counts seconds in steps of two: a stored 29 becomes 58.
    parts.tm_sec = (time << 1) & 62;
    const qint64 seconds = qint64(::mktime(&parts));
    made.emplace(key, seconds);
    return seconds;
}

} // namespace

MivZipReader::MivZipReader(zip* archive, const QString& path)
    : m_archive(archive)
    , m_path(path)
{
}

// Closes the handle without writing anything back to the archive.
MivZipReader::~MivZipReader() { zip_discard(m_archive); }

plat::Error MivZipReader::makeError(qint64 code, const QString& description)
{
    // Building an error also logs it, so a caller that drops the result still leaves a trace.
    MIV_LOG_ERROR(description);
    return MivErrorPresenter::makeFileOperationErrorWithCode(code, description);
}

plat::Error MivZipReader::lastError(qint64 code, const QString& what) const
{
    // The text comes from the handle's current error state, so call this before another libzip
    // call on the same archive. Both strings go into one arg() call, which keeps a "%2" inside a
    // file name from being taken for a placeholder.
    return makeError(code, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(zip_strerror(m_archive))));
}

std::unique_ptr<MivZipReader> MivZipReader::open(const QString& path, plat::Error* error)
{
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        // Without a handle there is nothing to ask for the message, so a temporary error is built
        // from the code. Its text must be copied before zip_error_fini releases it.
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        plat::Error::assign(error,
                            makeError(kUnreadable, tr("The zip archive “%1” cannot be read: %2").arg(path, reason)));
        return nullptr;
    }
    // Entries sharing their data are a bomb: refused before anything is
    // listed or written.
    if (const std::optional<QByteArray> overlapping = MivZipLayout::overlappingEntry(path)) {
        // No reader owns the handle yet, so it has to be released here.
        zip_discard(archive);
        plat::Error::assign(error, makeError(kUnreadable, tr("The zip archive “%1” is refused: its entry “%2” shares "
                                                             "its data with another entry, as in a zip bomb.")
                                                              .arg(path, QString::fromUtf8(*overlapping))));
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. From here the reader owns the
    // handle.
    return std::unique_ptr<MivZipReader>(new MivZipReader(archive, path));
}

// Reads the entry's data as a link target of exactly the recorded length. An empty array is the
// answer to every failure: a length outside 1 to kMaxLinkTarget, an entry that cannot be opened, a
// read error or a length that does not match.
QByteArray MivZipReader::linkTarget(quint64 index, qint64 length) const
{
    if (length <= 0 || length > kMaxLinkTarget)
        return QByteArray();
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file)
        return QByteArray();
    // One byte more than the record says, to notice a size that lies.
    QByteArray target(qsizetype(length) + 1, Qt::Uninitialized);
    qint64 total = 0;
    // One read may return less than was asked for, so reading goes on until the buffer is full,
    // the data ends (0) or an error occurs (negative).
    while (total < target.size()) {
        const zip_int64_t n = zip_fread(file, target.data() + total, zip_uint64_t(target.size() - total));
        if (n <= 0) {
            if (n < 0)
                total = -1;
            break;
        }
        total += n;
    }
    zip_fclose(file);
    // With a recorded length of 10 the buffer holds 11: longer data gives 11, shorter data less
    // than 10, and an error -1, none of which equal 10.
    if (total != length)
        return QByteArray();
    target.truncate(qsizetype(total));
    return target;
}

QList<MivArchEntryPtr> MivZipReader::entries()
{
    // The count is negative when there is no archive to ask; the loop then does not run, and
    // reserve() needs the clamp to 0.
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    QList<RawEntry> raws;
    raws.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        RawEntry raw;
        const char* rawName = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // libzip hands out the stored bytes unless the format marks them
        // UTF-8 (or they are ASCII) when asked strictly: the same pointer
        // means the flag is set.
        const char* strictName = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        raw.name = rawName ? QByteArray(rawName) : QByteArray();
        raw.utf8Flag = rawName && rawName == strictName;
        zip_stat_t info;
        zip_stat_init(&info);
        // Each value is taken only when its valid bit is set; otherwise the RawEntry default
        // stays, which for mtime means no date.
        if (zip_stat_index(m_archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &info) == 0) {
            if (info.valid & ZIP_STAT_SIZE)
                raw.length = clampedSize(info.size);
            if (info.valid & ZIP_STAT_COMP_SIZE)
                raw.size = clampedSize(info.comp_size);
            if (info.valid & ZIP_STAT_MTIME)
                raw.mtime = qint64(info.mtime);
            if (info.valid & ZIP_STAT_ENCRYPTION_METHOD)
                raw.crypted = info.encryption_method != ZIP_EM_NONE;
            if (info.valid & ZIP_STAT_COMP_METHOD)
                raw.stored = info.comp_method == ZIP_CM_STORE;
        }
        zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &raw.system, &raw.attributes);
        // Appended even when the stat call failed, because recordsFor() takes an entry's position
        // in this list as its index in the archive.
        raws.append(std::move(raw));
    }
    return recordsFor(raws, [this](quint64 index, qint64 length) { return linkTarget(index, length); });
}

std::optional<QList<MivArchEntryPtr>> MivZipReader::directoryEntries(const QString& path)
{
    const std::optional<MivZipLayout::Directory> directory = MivZipLayout::soundDirectory(path);
    if (!directory)
        return std::nullopt;
    QList<RawEntry> raws;
    raws.reserve(qsizetype(directory->records.size()));
    // Archives hold few distinct dates: each is made into local time once.
    std::unordered_map<quint32, qint64> dates;
    for (const MivZipLayout::Record& record : directory->records) {
        RawEntry raw;
        const char* name = directory->bytes.constData() + record.nameAt;
        bool ascii = true;
        for (quint16 i = 0; i < record.nameLength && ascii; ++i)
            ascii = quint8(name[i]) < 0x80;
        // As libzip hands it out: a NUL byte ends the name.
        raw.name = QByteArray(name, qsizetype(qstrnlen(name, record.nameLength)));
        // ASCII names count as flagged here, as they do in entries(), where libzip returns the
        // same pointer for them.
        raw.utf8Flag = ascii || (record.flags & kUtf8Flag);
        raw.length = clampedSize(record.size);
        raw.size = clampedSize(record.compressedSize);
        raw.mtime = localDosDate(record.dosDate, record.dosTime, dates);
        raw.crypted = (record.flags & kEncryptedFlag) != 0 || record.aes;
        raw.stored = record.method == ZIP_CM_STORE;
        // The high byte of the made-by field names the system whose conventions the external
        // attributes follow.
        raw.system = zip_uint8_t(record.madeBy >> 8);
        raw.attributes = record.externalAttributes;
        // A link's target is in its data, which only libzip reads.
        if (raw.system == ZIP_OPSYS_UNIX && S_ISLNK(mode_t(raw.attributes >> 16)))
            return std::nullopt;
        raws.append(std::move(raw));
    }
    // The callback is never reached: any entry that recordsFor() would take for a link has already
    // ended this function above.
    return recordsFor(raws, [](quint64, qint64) { return QByteArray(); });
}

QList<MivArchEntryPtr> MivZipReader::recordsFor(const QList<RawEntry>& raws,
                                                const std::function<QByteArray(quint64, qint64)>& linkTarget)
{
    // Only names that are neither flagged nor valid UTF-8 go to the detector; the others would say
    // nothing about the legacy code page.
    QList<QByteArray> undecided;
    for (const RawEntry& raw : raws) {
        if (!raw.utf8Flag && !raw.name.isEmpty()
            && !plat::TextEncoding::isValidUTF8(raw.name.constData(), raw.name.size()))
            undecided.append(raw.name);
    }
    const quint64 legacy = undecided.isEmpty() ? MivZipNames::cp437() : MivZipNames::legacyEncoding(undecided);

    QList<MivArchEntryPtr> records;
    records.reserve(raws.size());
    MivArchRecordArena<MivZipEntry> arena;
    for (qsizetype i = 0; i < raws.size(); ++i) {
        const RawEntry& raw = raws[i];
        MivZipEntry::Fields fields;
        fields.index = quint64(i);
        fields.name = MivZipNames::decode(raw.name, raw.utf8Flag, legacy);
        if (!isPlainAscii(raw.name))
            fields.setRawName(raw.name);
        fields.length = raw.length;
        fields.size = raw.size;
        fields.mtime = raw.mtime;
        fields.crypted = raw.crypted;
        fields.stored = raw.stored;
        // Unix programs keep the file mode in the upper 16 bits of the attributes. For other
        // systems it starts at 0 and is filled in below.
        quint64 mode = raw.system == ZIP_OPSYS_UNIX ? (raw.attributes >> 16) : 0;
        fields.hidden = (raw.attributes & kHiddenAttribute) != 0;
        fields.folder = fields.name.endsWith(QLatin1Char('/')) || S_ISDIR(mode_t(mode));
        // Without type bits the type follows from the folder test, and default permissions are
        // added only when none are stored. A DOS entry "docs/" gets 040755, while a Unix file with
        // a bare 0600 becomes 0100600.
        if ((mode & S_IFMT) == 0)
            mode |= fields.folder ? (S_IFDIR | ((mode & 07777) ? 0 : 0755)) : (S_IFREG | ((mode & 07777) ? 0 : 0644));
        fields.mode = quint32(mode);
        // A name ending in a slash stays a folder even when its mode says link. A link without a
        // usable target is still listed, just without a link path.
        if (S_ISLNK(mode_t(mode)) && !fields.folder) {
            const QByteArray target = linkTarget(quint64(i), fields.length);
            if (target.isEmpty() || target.contains('\0'))
                MIV_LOG_INFO(QStringLiteral("Zip link without a usable target: %1").arg(fields.name));
            else
                fields.setLinkPath(MivZipEntry::linkPathFor(fields.name, QString::fromUtf8(target)));
        }
        if (!fields.hidden) {
            // The last non-empty component starts with a dot.
            QStringView name(fields.name);
            // Folder names end in a slash, which would leave an empty last component: "a/.git/" is
            // cut to "a/.git", whose last part starts with a dot. Without any slash lastIndexOf
            // gives -1, and the whole name is tested.
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
            fields.hidden = name.mid(slash + 1).startsWith(QLatin1Char('.'));
        }
        // The move comes last, since the view above points into fields.name.
        records.append(arena.make(std::move(fields)));
    }
    return records;
}

// rawName must be the stored bytes, not the decoded name, because it is compared with what libzip
// returns raw. The given index is tried first, which spares an unchanged archive the name table.
qint64 MivZipReader::find(quint64 index, const QByteArray& rawName) const
{
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    if (index < zip_uint64_t(std::max<zip_int64_t>(count, 0))) {
        const char* name = zip_get_name(m_archive, index, ZIP_FL_ENC_RAW);
        if (name && rawName == name)
            return qint64(index);
    }
    if (rawName.isEmpty())
        return -1;
    // The listing shows the last entry of a name the archive gives twice
    // (libzip's lookup answers the first). The names are gathered once a
    // reader, at its first entry that moved, not read again for each.
    if (!m_lastOfName) {
        // Filled from a const method and without a lock, which relies on the reader being used by
        // one sequence at a time.
        m_lastOfName.emplace();
        m_lastOfName->reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i) {
            // insert() replaces an earlier value, so the highest index wins: for the names a, b, a
            // the table holds 2 for a.
            if (const char* name = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_RAW))
                m_lastOfName->insert(QByteArray(name), qint64(i));
        }
    }
    return m_lastOfName->value(rawName, -1);
}
