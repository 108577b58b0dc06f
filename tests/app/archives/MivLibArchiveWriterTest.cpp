// The bytes of a tar.gz the writer makes, beside what the archive library
// and zlib make of the same entries on their own.
#include "app/archives/MivLibArchiveWriter.h"
#include "app/archives/MivLibArchiveFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

struct Entry
{
    const char* name;
    QByteArray bytes;
    quint32 mode;
    bool folder = false;
};

// Many small entries of text and a few that do not compress, so the
// stream crosses every block the writer and its compressor hand on.
std::vector<Entry> someEntries()
{
    std::mt19937_64 random(17);
    static const char* const words[] = {"entry ", "archive ", "folder ", "the ", "bytes\n", "a "};
    std::vector<Entry> entries;
    entries.push_back({"top/", {}, 0755, true});
    entries.push_back({"top/empty", {}, 0644});
    entries.push_back({"top/one", "x", 0600});
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes;
        const qsizetype size = 1024 + qsizetype(random() % 3072);
        if (i % 50 == 7) {
            bytes.resize(size);
            for (char& byte : bytes)
                byte = char(random());
        } else {
            while (bytes.size() < size)
                bytes += words[random() % 6];
            bytes.truncate(size);
        }
        entries.push_back({nullptr, bytes, i % 3 ? 0644u : 0755u});
    }
    QByteArray large(700 * 1024, Qt::Uninitialized);
    for (char& byte : large)
        byte = char(random() % 7 + 'a');
    entries.push_back({"top/large", large, 0644});
    return entries;
}

QByteArray nameOf(const std::vector<Entry>& entries, std::size_t i)
{
    return entries[i].name ? QByteArray(entries[i].name) : "top/f" + QByteArray::number(qulonglong(i)) + ".txt";
}

constexpr qint64 kWhen = 1500000000;

// The tar stream of the entries as the archive library writes it alone.
QByteArray libraryTar(const std::vector<Entry>& entries)
{
    archive* handle = archive_write_new();
    archive_write_set_format_pax_restricted(handle);
    archive_write_set_bytes_in_last_block(handle, 1);
    QByteArray out;
    archive_write_open2(
        handle, &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr, nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_filetype(entry, entries[i].folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, entries[i].mode);
        if (!entries[i].folder)
            archive_entry_set_size(entry, entries[i].bytes.size());
        archive_entry_set_mtime(entry, kWhen, 0);
        archive_entry_set_pathname_utf8(entry, nameOf(entries, i).constData());
        archive_write_header(handle, entry);
        archive_entry_free(entry);
        if (!entries[i].bytes.isEmpty())
            archive_write_data(handle, entries[i].bytes.constData(), size_t(entries[i].bytes.size()));
        archive_write_finish_entry(handle);
    }
    archive_write_close(handle);
    archive_write_free(handle);
    return out;
}

// gzip's own bytes for data at level 6, in one call.
QByteArray gzipped(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return ended ? out : QByteArray();
}

} // namespace

// A tar.gz is the library's tar stream of its entries gzipped as gzip
// does, byte for byte, however the writer hands the stream to its
// compressor: many small entries, empty ones, some that do not compress
// and one larger than any block.
TEST(LibArchiveWriter, ATarGzIsTheLibrarysTarStreamGzippedByteForByte)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString at = folder.filePath(QStringLiteral("p.tar.gz"));
    const std::vector<Entry> entries = someEntries();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(kWhen, Qt::UTC);
    plat::Error error;
    auto writer = MivLibArchiveWriter::create(at, MivLibArchiveFormat::kGzip, &error);
    ASSERT_NE(writer, nullptr) << error.description().toStdString();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QString name = QString::fromUtf8(nameOf(entries, i));
        if (entries[i].folder) {
            ASSERT_TRUE(writer->addFolder(name, entries[i].mode, when, &error));
            continue;
        }
        const QByteArray& bytes = entries[i].bytes;
        ASSERT_TRUE(writer->beginFile(name, bytes.size(), entries[i].mode, when, &error));
        // In pieces, as a copy hands them over.
        for (qsizetype done = 0; done < bytes.size(); done += 1000)
            ASSERT_TRUE(
                writer->writeData(bytes.constData() + done, std::min<qsizetype>(1000, bytes.size() - done), &error));
        ASSERT_TRUE(writer->finishEntry(&error));
    }
    ASSERT_TRUE(writer->commit(&error)) << error.description().toStdString();
    writer.reset();

    QFile written(at);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray expected = gzipped(libraryTar(entries));
    ASSERT_FALSE(expected.isEmpty());
    const QByteArray ours = written.readAll();
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected);
}
