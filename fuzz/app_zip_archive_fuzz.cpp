// Zip archives as the browser reads them: whatever a file holds, reading
// its entries ends, the central directory read without libzip gives
// libzip's records (and only of what libzip opens), every record files
// into an entry tree, and reading an
// entry out never gives more bytes than its record says nor ends early
// without an error. An entry the unpacking reads straight from the file
// (MivZipDataReader) reads as sound only when libzip reads the same bytes.
//
// Input: either a zip archive as it is (it starts with "PK"), or a
// description the target packs into one, an entry a line:
//   f<name>\t<content>   a file      l<name>\t<target>   a link
//   d<name>              a folder    s<name>\t<content>  a stored file
// Mutating the packed form directly rarely survives libzip's checks.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivZipDataReader.h"
#include "app/archives/MivZipDownloader.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipReader.h"

#include <QFile>

#include <zip.h>

#include <sys/stat.h>

namespace {

bool writeDescribedArchive(const QByteArray& description, const QByteArray& zipPath)
{
    int openError = 0;
    zip_t* archive = zip_open(zipPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive)
        return false;
    QList<QByteArray> keep;
    for (const QByteArray& line : description.split('\n')) {
        if (line.isEmpty() || line.contains('\0'))
            continue;
        const char kind = line.at(0);
        const qsizetype tab = line.indexOf('\t');
        const QByteArray name = line.mid(1, tab < 0 ? -1 : tab - 1);
        keep.append(tab < 0 ? QByteArray() : line.mid(tab + 1));
        zip_int64_t index = -1;
        if (kind == 'd') {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
            if (index < 0) {
                zip_source_free(source);
                continue;
            }
            const mode_t mode = kind == 'l' ? (S_IFLNK | 0777) : (S_IFREG | 0644);
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
            if (kind == 's')
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray folder = fuzz::privateFolder("zip-archive");
    const QByteArray zipPath = folder + "/a.zip";
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ::unlink(zipPath.constData());
    if (bytes.startsWith("PK")) {
        QFile file(QString::fromLocal8Bit(zipPath));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 0;
    } else if (!writeDescribedArchive(bytes, zipPath)) {
        return 0;
    }
    const QString path = fuzz::text(zipPath);
    // The layout reads alike from the file and from its bytes, and finds no
    // overlap in what libzip itself packed.
    QFile written(QString::fromLocal8Bit(zipPath));
    const QByteArray archiveBytes = written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    const std::optional<QByteArray> overlapping = MivZipLayout::overlappingEntry(path);
    if (overlapping != MivZipLayout::overlappingEntry(archiveBytes))
        fuzz::fail("the layout reads alike from a file and its bytes", {fuzz::show(overlapping.value_or("none"))});
    if (overlapping && !bytes.startsWith("PK"))
        fuzz::fail("a packed archive has no overlapping entries", {fuzz::show(*overlapping)});
    // The directory read without libzip: alike from the file and its
    // bytes, only of what libzip opens, and each record as libzip reads it.
    const std::optional<QList<MivArchEntryPtr>> fromDirectory = MivZipReader::directoryEntries(path);
    if (MivZipLayout::soundDirectory(path).has_value() != MivZipLayout::soundDirectory(archiveBytes).has_value())
        fuzz::fail("the directory reads alike from a file and its bytes", {});
    const std::unique_ptr<MivZipReader> reader = MivZipReader::open(path, nullptr);
    if (!reader) {
        if (fromDirectory)
            fuzz::fail("the directory is read only of what libzip opens", {});
        return 0;
    }
    const QList<MivArchEntryPtr> entries = reader->entries();
    if (fromDirectory) {
        bool same = fromDirectory->size() == entries.size();
        for (qsizetype i = 0; same && i < entries.size(); ++i) {
            const auto ours = std::dynamic_pointer_cast<MivZipEntry>(fromDirectory->at(i));
            const auto theirs = std::dynamic_pointer_cast<MivZipEntry>(entries.at(i));
            same = ours && theirs && ours->fields() == theirs->fields();
            if (!same)
                fuzz::fail("a directory record reads as libzip reads it",
                           {fuzz::show(theirs ? theirs->name() : QString())});
        }
        if (!same)
            fuzz::fail("the directory holds libzip's records", {std::to_string(fromDirectory->size())});
    }
    for (const MivArchEntryPtr& record : entries) {
        // A link's stored text gives its path back.
        if (!record->linkPath().isEmpty()
            && MivZipEntry::linkPathFor(record->name(), record->linkText()) != record->linkPath())
            fuzz::fail("a link's text gives its path back",
                       {fuzz::show(record->name()), fuzz::show(record->linkPath())});
    }
    MivArchTree tree;
    for (const MivArchEntryPtr& entry : entries)
        tree.addNodeForEntry(entry);
    const std::optional<MivZipLayout::Directory> directory = MivZipLayout::soundDirectory(path);
    MivZipDataReader direct;
    if (directory && direct.open(path) != 0)
        fuzz::fail("a sound archive opens for reading", {});
    for (const MivArchEntryPtr& record : entries) {
        const auto entry = std::dynamic_pointer_cast<MivZipEntry>(record);
        if (!entry || entry->folder())
            continue;
        if (entry->name().contains(QChar(0)))
            fuzz::fail("no NUL in a name", {fuzz::show(entry->name())});
        MivZipDownloader reading(nullptr, entry, path);
        if (!reading.open(65536, nullptr))
            continue;
        static char buffer[65536];
        qint64 total = 0;
        QByteArray read;
        bool sound = false;
        for (;;) {
            const qint64 n = reading.handleDataBuffer(buffer, 0, sizeof buffer);
            if (n < 0)
                break;
            if (n == 0) {
                if (total != entry->length())
                    fuzz::fail("an entry ends at its size", {std::to_string(total), std::to_string(entry->length())});
                sound = true;
                break;
            }
            total += n;
            read.append(buffer, n);
            if (total > entry->length())
                fuzz::fail("an entry gives no more than its size",
                           {std::to_string(total), std::to_string(entry->length())});
        }
        reading.close();
        if (directory && entry->index() < directory->records.size()) {
            QByteArray ours;
            int sinkError = 0;
            const MivZipDataReader::Result result = direct.read(
                directory->records[size_t(entry->index())],
                [&](const char* bytes, qint64 length) {
                    ours.append(bytes, length);
                    return 0;
                },
                &sinkError);
            if (result == MivZipDataReader::Result::Done && (!sound || ours != read))
                fuzz::fail("an entry read straight from the file reads as libzip reads it",
                           {fuzz::show(entry->name()), std::to_string(ours.size()), std::to_string(read.size())});
            if (qint64(ours.size()) > entry->length())
                fuzz::fail("an entry read straight from the file gives no more than its size", {fuzz::show(entry->name())});
        }
    }
    return 0;
}
