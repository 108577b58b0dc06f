#include "app/archives/MivZipReader.h"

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

#include <limits>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivZipReader", text); }

constexpr zip_uint32_t kHiddenAttribute = 0x02;

qint64 clampedSize(zip_uint64_t size)
{
    return size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(size);
}

struct Raw
{
    QByteArray name;
    bool utf8Flag = false;
};

} // namespace

MivZipReader::MivZipReader(zip* archive, const QString& path)
    : m_archive(archive)
    , m_path(path)
{
}

MivZipReader::~MivZipReader() { zip_discard(m_archive); }

plat::Error MivZipReader::makeError(qint64 code, const QString& description)
{
    MIV_LOG_ERROR(description);
    return MivErrorPresenter::makeFileOperationErrorWithCode(code, description);
}

plat::Error MivZipReader::lastError(qint64 code, const QString& what) const
{
    return makeError(code, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(zip_strerror(m_archive))));
}

std::unique_ptr<MivZipReader> MivZipReader::open(const QString& path, plat::Error* error)
{
    int code = 0;
    zip_t* archive = zip_open(plat::Path::toNative(path).constData(), ZIP_RDONLY, &code);
    if (!archive) {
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
        zip_discard(archive);
        plat::Error::assign(error, makeError(kUnreadable, tr("The zip archive “%1” is refused: its entry “%2” shares "
                                                             "its data with another entry, as in a zip bomb.")
                                                              .arg(path, QString::fromUtf8(*overlapping))));
        return nullptr;
    }
    return std::unique_ptr<MivZipReader>(new MivZipReader(archive, path));
}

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
    if (total != length)
        return QByteArray();
    target.truncate(qsizetype(total));
    return target;
}

QList<MivArchEntryPtr> MivZipReader::entries()
{
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    QList<Raw> raws;
    raws.reserve(qsizetype(std::max<zip_int64_t>(count, 0)));
    QList<QByteArray> legacyNames;
    for (zip_int64_t i = 0; i < count; ++i) {
        Raw raw;
        const char* rawName = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        // libzip hands out the stored bytes unless the format marks them
        // UTF-8 (or they are ASCII) when asked strictly: the same pointer
        // means the flag is set.
        const char* strictName = zip_get_name(m_archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        raw.name = rawName ? QByteArray(rawName) : QByteArray();
        raw.utf8Flag = rawName && rawName == strictName;
        if (!raw.utf8Flag && !raw.name.isEmpty())
            legacyNames.append(raw.name);
        raws.append(raw);
    }
    QList<QByteArray> undecided;
    for (const QByteArray& name : legacyNames) {
        if (!plat::TextEncoding::isValidUTF8(name.constData(), name.size()))
            undecided.append(name);
    }
    const quint64 legacy = undecided.isEmpty() ? MivZipNames::cp437() : MivZipNames::legacyEncoding(undecided);

    QList<MivArchEntryPtr> records;
    records.reserve(raws.size());
    for (zip_int64_t i = 0; i < count; ++i) {
        const Raw& raw = raws[qsizetype(i)];
        MivZipEntry::Fields fields;
        fields.index = zip_uint64_t(i);
        fields.rawName = raw.name;
        fields.name = MivZipNames::decode(raw.name, raw.utf8Flag, legacy);
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(m_archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &info) == 0) {
            if (info.valid & ZIP_STAT_SIZE)
                fields.length = clampedSize(info.size);
            if (info.valid & ZIP_STAT_COMP_SIZE)
                fields.size = clampedSize(info.comp_size);
            if (info.valid & ZIP_STAT_MTIME)
                fields.mtime = qint64(info.mtime);
            if (info.valid & ZIP_STAT_ENCRYPTION_METHOD)
                fields.crypted = info.encryption_method != ZIP_EM_NONE;
            if (info.valid & ZIP_STAT_COMP_METHOD)
                fields.stored = info.comp_method == ZIP_CM_STORE;
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(m_archive, zip_uint64_t(i), 0, &system, &attributes);
        quint64 mode = system == ZIP_OPSYS_UNIX ? (attributes >> 16) : 0;
        fields.hidden = (attributes & kHiddenAttribute) != 0;
        fields.folder = fields.name.endsWith(QLatin1Char('/')) || S_ISDIR(mode_t(mode));
        if ((mode & S_IFMT) == 0)
            mode |= fields.folder ? (S_IFDIR | ((mode & 07777) ? 0 : 0755)) : (S_IFREG | ((mode & 07777) ? 0 : 0644));
        fields.mode = mode;
        if (S_ISLNK(mode_t(mode)) && !fields.folder) {
            const QByteArray target = linkTarget(zip_uint64_t(i), fields.length);
            if (target.isEmpty() || target.contains('\0'))
                MIV_LOG_INFO(QStringLiteral("Zip link without a usable target: %1").arg(fields.name));
            else
                fields.linkPath = MivZipEntry::linkPathFor(fields.name, QString::fromUtf8(target));
        }
        if (!fields.hidden) {
            // The last non-empty component starts with a dot.
            QStringView name(fields.name);
            while (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
            fields.hidden = name.mid(slash + 1).startsWith(QLatin1Char('.'));
        }
        records.append(std::make_shared<MivZipEntry>(std::move(fields)));
    }
    return records;
}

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
    return zip_name_locate(m_archive, rawName.constData(), ZIP_FL_ENC_RAW);
}
