#include "app/archives/MivLibArchiveReader.h"

#include "app/archives/MivGzipStream.h"
#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveFormat.h"
#include "app/archives/MivZipEntry.h"

#include "platform/FileState.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>

std::atomic<int> MivLibArchiveReader::s_passes{0};
std::atomic<int> MivLibArchiveReader::s_detections{0};

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveReader", text); }

constexpr int kRetries = 8;
constexpr size_t kBlockSize = 65536;

la_ssize_t readGzip(archive* handle, void* client, const void** buffer)
{
    auto* stream = static_cast<MivGzipStream*>(client);
    const char* data = nullptr;
    const qint64 count = stream->read(&data);
    if (count < 0) {
        archive_set_error(handle, int(MivLibArchiveReader::kFailed), "%s", stream->failure().toUtf8().constData());
        return ARCHIVE_FATAL;
    }
    *buffer = data;
    return la_ssize_t(count);
}

bool hasFilter(archive* handle, int code)
{
    for (int i = 0; i < archive_filter_count(handle); ++i) {
        if (archive_filter_code(handle, i) == code)
            return true;
    }
    return false;
}

// The format the writer keeps the content in: exactly one of its own
// pairings of container and compression, else none. An empty archive is
// known by its compression alone.
int rewrittenFormat(archive* handle, int format, bool empty, bool gzipFile,
                    const MivLibArchiveReader::Detected& detected)
{
    if (detected.singleStream || hasFilter(handle, ARCHIVE_FILTER_RPM))
        return MivLibArchiveFormat::kUnknown;
    // The last filter is the file itself ("none"), or the gzip stream
    // inflated before the library reads it.
    const int filters = archive_filter_count(handle) + (gzipFile ? 1 : 0);
    const int outer = gzipFile      ? ARCHIVE_FILTER_GZIP
                      : filters > 1 ? archive_filter_code(handle, 0)
                                    : ARCHIVE_FILTER_NONE;
    if (filters > 2)
        return MivLibArchiveFormat::kUnknown;
    if (outer == ARCHIVE_FILTER_GZIP || outer == ARCHIVE_FILTER_BZIP2) {
        if (format != ARCHIVE_FORMAT_TAR && !empty)
            return MivLibArchiveFormat::kUnknown;
        return outer == ARCHIVE_FILTER_GZIP ? MivLibArchiveFormat::kGzip : MivLibArchiveFormat::kBzip2;
    }
    if (outer != ARCHIVE_FILTER_NONE)
        return MivLibArchiveFormat::kUnknown;
    switch (format) {
    case ARCHIVE_FORMAT_7ZIP:
        return MivLibArchiveFormat::k7z;
    case ARCHIVE_FORMAT_AR:
        return MivLibArchiveFormat::kAr;
    case ARCHIVE_FORMAT_ISO9660:
        return MivLibArchiveFormat::kIso;
    default:
        return MivLibArchiveFormat::kUnknown;
    }
}

// A failure is logged as an error for a caller that takes it; one that
// asks without (what a file's content is) takes it as its answer.
void tell(plat::Error* error, const plat::Error& failure)
{
    if (error) {
        MIV_LOG_ERROR(failure.localizedDescription());
        *error = failure;
    } else {
        MIV_LOG_DEBUG(failure.localizedDescription());
    }
}

// The file whose content was read last, as it was then.
struct KnownFile
{
    QString path;
    plat::FileState state;
    MivLibArchiveReader::Detected detected;

    bool sameAs(const KnownFile& other) const { return path == other.path && state == other.state; }
};

struct DetectionMemo
{
    plat::Mutex lock;
    std::optional<KnownFile> last MIV_GUARDED_BY(lock);
};

DetectionMemo& detectionMemo()
{
    // Never destroyed: a worker may still ask while the process ends.
    static auto* memo = new DetectionMemo;
    return *memo;
}

} // namespace

QString MivLibArchiveReader::relativeName(QString name)
{
    for (;;) {
        if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        else
            return name == QLatin1String(".") ? QString() : name;
    }
}

MivLibArchiveReader::MivLibArchiveReader(const QString& path)
    : m_path(path)
{
}

MivLibArchiveReader::~MivLibArchiveReader() { finish(); }

plat::Error MivLibArchiveReader::makeError(qint64 code, const QString& reason)
{
    const plat::Error error = describeError(code, reason);
    MIV_LOG_ERROR(error.localizedDescription());
    return error;
}

plat::Error MivLibArchiveReader::describeError(qint64 code, const QString& reason)
{
    return plat::Error(QString::fromLatin1(kErrorDomain), code, tr("Archive error: %1").arg(reason));
}

plat::Error MivLibArchiveReader::lastError(const QString& what) const
{
    // The library words a failed read of the gzip stream as a file cut
    // short, whatever the stream said.
    if (m_gzip && !m_gzip->failure().isEmpty())
        return describeError(kFailed, QStringLiteral("%1: %2").arg(what, m_gzip->failure()));
    const char* reason = m_archive ? archive_error_string(m_archive) : nullptr;
    const int code = m_archive ? archive_errno(m_archive) : 0;
    return describeError(code ? code : kFailed,
                         reason ? QStringLiteral("%1: %2").arg(what, QString::fromUtf8(reason)) : what);
}

void MivLibArchiveReader::finish()
{
    m_counted = false;
    if (m_archive)
        archive_read_free(m_archive);
    m_archive = nullptr;
    m_gzip.reset();
    m_entry = nullptr;
    m_index = -1;
    m_dataTouched = false;
}

bool MivLibArchiveReader::start(plat::Error* error)
{
    finish();
    m_archive = archive_read_new();
    if (!m_archive) {
        tell(error, describeError(kFailed, tr("out of memory")));
        return false;
    }
    // Named filters and formats only: every one built into the library, no
    // external programs, and no format that reads other files by the
    // names it holds (mtree).
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_filter_bzip2(m_archive);
    archive_read_support_filter_xz(m_archive);
    archive_read_support_filter_lzma(m_archive);
    archive_read_support_filter_zstd(m_archive);
    archive_read_support_filter_compress(m_archive);
    archive_read_support_filter_rpm(m_archive);
    archive_read_support_format_tar(m_archive);
    archive_read_support_format_cpio(m_archive);
    archive_read_support_format_7zip(m_archive);
    archive_read_support_format_ar(m_archive);
    archive_read_support_format_iso9660(m_archive);
    archive_read_support_format_rar(m_archive);
    archive_read_support_format_rar5(m_archive);
    archive_read_support_format_raw(m_archive);
    // gzip is inflated here, where its checksums are checked: the library
    // does not check them.
    m_gzipFile = MivGzipStream::startsAsGzip(m_path);
    if (m_gzipFile) {
        m_gzip = std::make_unique<MivGzipStream>(m_path);
        if (!m_gzip->open()) {
            tell(error, describeError(kFailed, m_gzip->failure()));
            finish();
            return false;
        }
    }
    const int opened =
        m_gzip ? archive_read_open(m_archive, m_gzip.get(), nullptr, &readGzip, nullptr)
               : archive_read_open_filename(m_archive, plat::Path::toNative(m_path).constData(), kBlockSize);
    if (opened != ARCHIVE_OK) {
        tell(error, lastError(tr("“%1” cannot be opened").arg(m_path)));
        finish();
        return false;
    }
    return true;
}

MivLibArchiveReader::Step MivLibArchiveReader::next(plat::Error* error)
{
    if (!m_archive)
        return Step::Failed;
    for (int tries = 0;; ++tries) {
        const int result = archive_read_next_header(m_archive, &m_entry);
        if (result == ARCHIVE_EOF) {
            m_entry = nullptr;
            // A gzip stream is checked at its end, past the archive's last
            // block: a listing or an unpacking of a damaged one fails.
            if (m_gzip && !m_gzip->readToEnd()) {
                tell(error, describeError(kFailed, m_gzip->failure()));
                finish();
                return Step::Failed;
            }
            if (m_gzip)
                m_gzipChecked = true;
            return Step::End;
        }
        if (result == ARCHIVE_OK || result == ARCHIVE_WARN) {
            if (result == ARCHIVE_WARN)
                MIV_LOG_WARN(QStringLiteral("%1: %2").arg(m_path, QString::fromUtf8(archive_error_string(m_archive))));
            ++m_index;
            m_dataTouched = false;
            return Step::Entry;
        }
        if (result == ARCHIVE_RETRY && tries < kRetries)
            continue;
        tell(error, lastError(tr("“%1” cannot be read").arg(m_path)));
        // The pass cannot go on: the next seek starts another.
        finish();
        return Step::Failed;
    }
}

std::unique_ptr<MivLibArchiveReader> MivLibArchiveReader::open(const QString& path, plat::Error* error)
{
    std::unique_ptr<MivLibArchiveReader> reader(new MivLibArchiveReader(path));
    if (!reader->start(error))
        return nullptr;
    const Step first = reader->next(error);
    if (first == Step::Failed)
        return nullptr;
    archive* handle = reader->m_archive;
    const int format = archive_format(handle) & ARCHIVE_FORMAT_BASE_MASK;
    Detected& detected = reader->m_detected;
    const bool gzip = reader->m_gzipFile || hasFilter(handle, ARCHIVE_FILTER_GZIP);
    const bool bzip2 = hasFilter(handle, ARCHIVE_FILTER_BZIP2);
    if (first == Step::End) {
        // An empty archive: known by its compression alone.
        detected.format = gzip ? MivLibArchiveFormat::kGzip : bzip2 ? MivLibArchiveFormat::kBzip2 : 0;
    } else if (hasFilter(handle, ARCHIVE_FILTER_RPM)) {
        detected.format = MivLibArchiveFormat::kRpm;
    } else if (format == ARCHIVE_FORMAT_RAW) {
        // Anything at all reads as raw data: only a compressed stream is an
        // archive of one entry.
        if (archive_filter_count(handle) <= 1 && !reader->m_gzipFile) {
            // An answer, not a failure: most files are no archives, and the
            // content of every file the cursor lands on is asked.
            const plat::Error answer = describeError(kFailed, tr("“%1” is not an archive").arg(path));
            MIV_LOG_DEBUG(answer.localizedDescription());
            plat::Error::assign(error, answer);
            return nullptr;
        }
        detected.singleStream = true;
        detected.format = gzip ? MivLibArchiveFormat::kGzip : bzip2 ? MivLibArchiveFormat::kBzip2 : 0;
    } else if (format == ARCHIVE_FORMAT_7ZIP) {
        detected.format = MivLibArchiveFormat::k7z;
    } else if (format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) {
        detected.format = MivLibArchiveFormat::kRar;
    } else if (format == ARCHIVE_FORMAT_ISO9660) {
        detected.format = MivLibArchiveFormat::kIso;
    } else if (format == ARCHIVE_FORMAT_AR) {
        detected.format = MivLibArchiveFormat::kAr;
    } else {
        detected.format = gzip ? MivLibArchiveFormat::kGzip : bzip2 ? MivLibArchiveFormat::kBzip2 : 0;
    }
    detected.rewrittenAs = rewrittenFormat(handle, format, first == Step::End, reader->m_gzipFile, detected);
    return reader;
}

MivLibArchiveReader::Detected MivLibArchiveReader::detect(const QString& path)
{
    // The toolkit's plug-ins ask in turn of the same file (seven for a
    // cursor that lands on it): it is read once while it stays as it was.
    struct stat info
    {};
    if (::stat(plat::Path::toNative(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Detected();
    KnownFile now{path, plat::FileState::of(info), {}};
    DetectionMemo& memo = detectionMemo();
    {
        plat::MutexLock guard(memo.lock);
        if (memo.last && memo.last->sameAs(now))
            return memo.last->detected;
    }
    s_detections.fetch_add(1);
    {
        const std::unique_ptr<MivLibArchiveReader> reader = open(path, nullptr);
        now.detected = reader ? reader->detected() : Detected();
    }
    plat::MutexLock guard(memo.lock);
    memo.last = now;
    return now.detected;
}

QByteArray MivLibArchiveReader::rawPathname() const
{
    if (!m_entry)
        return QByteArray();
    if (const char* name = archive_entry_pathname(m_entry))
        return QByteArray(name);
    const char* name = archive_entry_pathname_utf8(m_entry);
    return name ? QByteArray(name) : QByteArray();
}

MivArchEntryPtr MivLibArchiveReader::record(const Named& earlier, MivArchRecordArena<MivLibArchiveEntry>* arena) const
{
    MivLibArchiveEntry::Fields fields;
    const QByteArray rawName = rawPathname();
    MivLibArchiveEntry::Fields::Apart apart;
    fields.index = m_index;
    QString name;
    if (m_detected.singleStream) {
        // The stream's own name says nothing ("data"): the file's does.
        name = plat::PathString::deletingPathExtension(plat::PathString::lastPathComponent(m_path));
        if (name.isEmpty())
            name = QStringLiteral("data");
    } else if (const char* utf8 = archive_entry_pathname_utf8(m_entry)) {
        name = QString::fromUtf8(utf8);
    } else {
        name = plat::Path::fromNative(rawName);
    }
    name = relativeName(name);
    const mode_t type = archive_entry_filetype(m_entry);
    fields.folder = type == AE_IFDIR || name.endsWith(QLatin1Char('/'));
    while (name.endsWith(QLatin1String("//")))
        name.chop(1);
    if (name.isEmpty() || name == QLatin1String("/")) {
        MIV_LOG_DEBUG(QStringLiteral("Archive entry without a name skipped in %1").arg(m_path));
        return nullptr;
    }
    if (leftOutByKind()) {
        MIV_LOG_INFO(QStringLiteral("Archive entry that is no file, folder or link skipped: %1").arg(name));
        return nullptr;
    }
    if (fields.folder && !name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    fields.name = name;
    // Owners' special bits never leave the archive.
    quint32 mode = archive_entry_mode(m_entry) & (S_IFMT | 0777);
    if ((mode & S_IFMT) == 0)
        mode |= fields.folder ? S_IFDIR : S_IFREG;
    if ((mode & 0777) == 0)
        mode |= fields.folder ? 0755 : 0644;
    if (fields.folder)
        mode = S_IFDIR | (mode & 0777);
    fields.mode = mode;
    fields.lengthKnown = archive_entry_size_is_set(m_entry) != 0;
    fields.length = fields.lengthKnown ? qMax<qint64>(0, archive_entry_size(m_entry)) : 0;
    if (archive_entry_mtime_is_set(m_entry))
        fields.date = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(m_entry), Qt::UTC);
    fields.crypted = archive_entry_is_encrypted(m_entry) != 0;
    if (type == AE_IFLNK) {
        const char* utf8 = archive_entry_symlink_utf8(m_entry);
        const char* target = utf8 ? utf8 : archive_entry_symlink(m_entry);
        const QString text =
            utf8 ? QString::fromUtf8(utf8) : plat::Path::fromNative(target ? QByteArray(target) : QByteArray());
        if (!text.isEmpty())
            apart.linkPath = MivZipEntry::linkPathFor(name, text);
        fields.length = text.toUtf8().size();
    } else if (!fields.folder) {
        {
            // Its bytes are those of the entry it names, read there.
            const auto target = hardLinkTarget(earlier);
            if (target && !target->folder()) {
                target->setNamedByHardLink();
                apart.dataIndex = target->fields().dataIndex();
                apart.dataName = target->fields().dataName();
                fields.length = target->length();
                fields.lengthKnown = target->fields().lengthKnown;
                fields.mode = S_IFREG | (fields.mode & 0777);
            }
        }
    }
    // The last component's first character (a folder's name ends in "/").
    const qsizetype end = fields.folder ? name.size() - 1 : name.size();
    fields.hidden = name.at(name.lastIndexOf(QLatin1Char('/'), end - 1) + 1) == QLatin1Char('.');
    if (!apart.dataIndex && rawName != name.toUtf8())
        apart.dataName = rawName.isNull() ? QByteArray("") : rawName;
    if (apart.dataIndex || !apart.dataName.isNull() || !apart.linkPath.isNull())
        fields.apart = std::make_unique<const MivLibArchiveEntry::Fields::Apart>(std::move(apart));
    return arena ? arena->make(std::move(fields)) : std::make_shared<MivLibArchiveEntry>(std::move(fields));
}

QList<MivArchEntryPtr> MivLibArchiveReader::listEntries(const QString& path, plat::Error* error,
                                                        QList<MivArchTree::LeftOut>* leftOut,
                                                        MivArchTree::SharedBytes* shared)
{
    QList<MivArchEntryPtr> records;
    const std::unique_ptr<MivLibArchiveReader> reader = open(path, error);
    if (!reader || !reader->m_entry)
        return records;
    Lister lister;
    for (;;) {
        Lister::Listed listed = lister.list(*reader, leftOut);
        if (listed.record) {
            if (shared && listed.sharesBytesWith)
                shared->insert(listed.record.get(), std::move(listed.sharesBytesWith));
            records.append(std::move(listed.record));
        }
        const Step step = reader->next(error);
        if (step != Step::Entry)
            break;
    }
    return records;
}

MivLibArchiveReader::Lister::Listed MivLibArchiveReader::Lister::list(const MivLibArchiveReader& reader,
                                                                      QList<MivArchTree::LeftOut>* leftOut)
{
    if (!reader.m_entry)
        return {};
    const Named named = [this](const QString& name) { return earlier(name); };
    // Only a hard link looks up an earlier entry by name: the names are
    // filed from the first one on, most archives have none.
    if (!m_findEarlier && !m_named
        && (archive_entry_hardlink(reader.m_entry) || archive_entry_hardlink_utf8(reader.m_entry))) {
        m_arena.forEachKept(
            [this](std::shared_ptr<MivLibArchiveEntry> earlier) { m_byName.insert(earlier->name(), std::move(earlier)); });
        m_arena.stopKeeping();
        m_named = true;
    }
    Listed listed;
    const bool unlisted = leftOut && reader.unlisted(named, leftOut);
    MivArchEntryPtr entry = unlisted ? nullptr : reader.record(named, &m_arena);
    if (!entry)
        return listed;
    auto record = std::static_pointer_cast<MivLibArchiveEntry>(entry);
    if ((m_named || m_findEarlier) && !record->folder()) {
        if (auto target = reader.hardLinkTarget(named); target && !target->folder())
            listed.sharesBytesWith = std::move(target);
    }
    if (m_named)
        m_byName.insert(record->name(), record);
    listed.record = std::move(entry);
    return listed;
}

std::shared_ptr<MivLibArchiveEntry> MivLibArchiveReader::Lister::earlier(const QString& name) const
{
    if (!m_findEarlier)
        return m_byName.value(name);
    const std::optional<Earlier> found = m_findEarlier(name);
    if (!found)
        return nullptr;
    // It stands for the entry: the same place, kind and name, which is all a
    // hard link's filing and record read of it.
    MivLibArchiveEntry::Fields fields;
    fields.name = name;
    fields.index = found->index;
    fields.folder = name.endsWith(QLatin1Char('/'));
    fields.mode = found->link ? S_IFLNK | 0777 : fields.folder ? S_IFDIR | 0755 : S_IFREG | 0644;
    auto standIn = std::make_shared<MivLibArchiveEntry>(std::move(fields));
    if (found->folder)
        standIn->setFolder(true);
    return standIn;
}

std::shared_ptr<MivLibArchiveEntry> MivLibArchiveReader::hardLinkTarget(const Named& earlier) const
{
    // As unlisted() finds it: the UTF-8 name, else the stored bytes.
    const char* utf8 = archive_entry_hardlink_utf8(m_entry);
    const char* raw = archive_entry_hardlink(m_entry);
    if (!utf8 && !raw)
        return nullptr;
    const QString hardlink = relativeName(utf8 ? QString::fromUtf8(utf8) : plat::Path::fromNative(QByteArray(raw)));
    return hardlink.isEmpty() || !earlier ? nullptr : earlier(hardlink);
}

std::optional<MivSkippedEntries::Reason> MivLibArchiveReader::leftOutByKind() const
{
    if (!m_entry)
        return std::nullopt;
    switch (archive_entry_filetype(m_entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
        return std::nullopt;
    case 0:
        if (m_detected.format == MivLibArchiveFormat::k7z && archive_entry_size(m_entry) == 0)
            return MivSkippedEntries::Reason::HardLinkOutside;
        return std::nullopt;
    default:
        return MivSkippedEntries::Reason::SpecialFile;
    }
}

bool MivLibArchiveReader::unlisted(const Named& earlier, QList<MivArchTree::LeftOut>* leftOut) const
{
    const char* utf8 = archive_entry_hardlink_utf8(m_entry);
    const char* raw = archive_entry_hardlink(m_entry);
    const std::optional<MivSkippedEntries::Reason> byKind = leftOutByKind();
    if (!byKind && !utf8 && !raw)
        return false;
    const char* named = archive_entry_pathname_utf8(m_entry);
    const QString name = relativeName(named ? QString::fromUtf8(named) : plat::Path::fromNative(rawPathname()));
    if (name.isEmpty())
        return false;
    using Reason = MivSkippedEntries::Reason;
    if (utf8 || raw) {
        // Its bytes are those of an earlier file of the archive: without
        // one it would come out as an empty file.
        const QString to = relativeName(utf8 ? QString::fromUtf8(utf8) : plat::Path::fromNative(QByteArray(raw)));
        const auto target = earlier ? earlier(to) : nullptr;
        if (target && !target->folder())
            return false;
        leftOut->append({Reason::HardLinkOutside, name});
    } else {
        leftOut->append({*byKind, name});
    }
    MIV_LOG_INFO(QStringLiteral("Archive entry no copy can make left out: %1").arg(name));
    return true;
}

void MivLibArchiveReader::keepCurrent()
{
    if (!m_entry || m_dataTouched || archive_entry_filetype(m_entry) != AE_IFREG || archive_entry_hardlink(m_entry)
        || !archive_entry_size_is_set(m_entry))
        return;
    const qint64 size = archive_entry_size(m_entry);
    if (size < 0 || size > kKeptEntryBytes || m_keptBytes + size > kKeptBytes)
        return;
    m_dataTouched = true;
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qint64 total = 0;
    while (total < size) {
        const la_ssize_t count = archive_read_data(m_archive, data.data() + total, size_t(size - total));
        if (count <= 0)
            return; // Read again, and reported, when it is asked for.
        total += count;
    }
    // Its end is read as well: that is where a checksum that does not match
    // is told (a warning), and such bytes are never served as the entry's.
    char beyond = 0;
    if (archive_read_data(m_archive, &beyond, 1) != 0)
        return;
    m_kept.insert(m_index, {rawPathname(), data});
    m_keptBytes += size;
}

bool MivLibArchiveReader::seek(qint64 index, const QByteArray& rawName, plat::Error* error)
{
    m_serving.reset();
    if (index < 0) {
        tell(error, describeError(kFailed, tr("“%1” holds no such entry").arg(m_path)));
        return false;
    }
    const auto kept = m_kept.find(index);
    if (kept != m_kept.end() && kept->rawName == rawName) {
        m_serving = kept->data;
        m_servingAt = 0;
        m_keptBytes -= kept->data.size();
        m_kept.erase(kept);
        return true;
    }
    if (!m_archive || index < m_index || (index == m_index && m_dataTouched)) {
        if (!start(error))
            return false;
    }
    while (m_index < index) {
        // Entries passed on the way are kept (small ones, up to a budget):
        // a copy that asks for them later, out of the archive's order,
        // needs no second pass.
        keepCurrent();
        const Step step = next(error);
        if (step == Step::Failed)
            return false;
        if (step == Step::End)
            break;
    }
    if (!m_counted) {
        m_counted = true;
        s_passes.fetch_add(1);
    }
    if (m_index != index || !m_entry || rawPathname() != rawName) {
        tell(error,
             describeError(kFailed, tr("“%1” no longer holds “%2”").arg(m_path, plat::Path::fromNative(rawName))));
        return false;
    }
    return true;
}

qint64 MivLibArchiveReader::read(char* buffer, qint64 length, plat::Error* error)
{
    if (m_serving) {
        const qint64 count = qMin<qint64>(length, m_serving->size() - m_servingAt);
        std::memcpy(buffer, m_serving->constData() + m_servingAt, size_t(qMax<qint64>(count, 0)));
        m_servingAt += qMax<qint64>(count, 0);
        if (count <= 0 && !streamSound(error))
            return -1;
        return qMax<qint64>(count, 0);
    }
    if (!m_archive || !m_entry) {
        tell(error, describeError(kFailed, tr("“%1”: no entry to read").arg(m_path)));
        return -1;
    }
    m_dataTouched = true;
    if (length <= 0)
        return 0;
    for (int retries = 0;; ++retries) {
        const la_ssize_t count = archive_read_data(m_archive, buffer, size_t(length));
        if (count == 0 && !streamSound(error))
            return -1;
        if (count >= 0)
            return qint64(count);
        if (count == ARCHIVE_RETRY && retries < kRetries)
            continue;
        // A warning while reading an entry's bytes says they are not what
        // was stored (a checksum that does not match, data cut short): the
        // entry fails rather than come out damaged.
        const MivArchEntryPtr shown = record(nullptr);
        const QString name = shown ? shown->name() : plat::Path::fromNative(rawPathname());
        tell(error, archive_entry_is_encrypted(m_entry)
                        ? describeError(kFailed, tr("“%1” is an encrypted entry").arg(name))
                    : count == ARCHIVE_WARN ? lastError(tr("“%1” is damaged").arg(name))
                                            : lastError(tr("“%1” cannot be read").arg(name)));
        finish();
        return -1;
    }
}

bool MivLibArchiveReader::streamSound(plat::Error* error)
{
    if (!m_gzipFile || m_gzipChecked || m_readsToTheEnd)
        return true;
    // A lone stream's data ends where the stream does, checked already.
    QString why;
    if (!(m_gzip && m_gzip->ended()) && !MivGzipStream::check(m_path, &why)) {
        tell(error, describeError(kFailed, why));
        finish();
        return false;
    }
    m_gzipChecked = true;
    return true;
}
