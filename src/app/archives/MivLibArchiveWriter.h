#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct archive;
struct archive_entry;

class MivGzipPipe;

namespace plat {
class ReplacingFile;
}

// Writes a whole archive through the archive library into a file that
// replaces (or makes) the archive only when it is complete
// (plat::ReplacingFile): a failure, a cancel or a kill leaves the old
// archive as it was and no temporary behind. The formats: gzip (pax in
// gzip), bzip2 (ustar in bzip2), 7z, ar and ISO 9660. ar is flat and holds
// files only: a folder, a link or a name below a folder is refused with an
// error (it would be flattened, two a.txt of two folders becoming one).
// Each name is written once: entries copied over from the old archive skip
// the names written new (and those the caller drops), so a rewrite never
// holds two entries of one name. Links are written as links, never as what
// they lead to. One user at a time.
class MivLibArchiveWriter
{
public:
    static std::unique_ptr<MivLibArchiveWriter> create(const QString& path, int format, plat::Error* error);
    ~MivLibArchiveWriter();
    MivLibArchiveWriter(const MivLibArchiveWriter&) = delete;
    MivLibArchiveWriter& operator=(const MivLibArchiveWriter&) = delete;

    bool addFolder(const QString& name, quint32 mode, const QDateTime& date, plat::Error* error);
    // A symbolic link whose text is target, as given.
    bool addLink(const QString& name, const QString& target, const QDateTime& date, plat::Error* error);
    // The entry from the local file, folder or link at localPath (a folder
    // by itself, not its content; a link as a link).
    bool addLocal(const QString& name, const QString& localPath, plat::Error* error);
    // False, with the error, for a file's name the format cannot hold (a
    // name below a folder in ar): asked before its bytes are gathered.
    bool takes(const QString& name, plat::Error* error) const;
    // An entry whose bytes follow through writeData; size is their count.
    // An entry left short cannot be taken back out of the stream: the
    // archive is then not committed.
    bool beginFile(const QString& name, qint64 size, quint32 mode, const QDateTime& date, plat::Error* error);
    bool writeData(const char* bytes, qint64 length, plat::Error* error);
    bool finishEntry(plat::Error* error);
    // Copies the entries of the archive at sourcePath whose names were not
    // written here and that keep answers true for (a folder's name ends
    // with "/").
    bool copyFrom(const QString& sourcePath, const std::function<bool(const QString&)>& keep, plat::Error* error);
    // Completes the archive and puts it in place.
    bool commit(plat::Error* error);

    QString path() const { return m_path; }
    bool written(const QString& name) const { return m_names.contains(name); }

private:
    MivLibArchiveWriter(const QString& path, int format);
    bool header(struct archive_entry* entry, const QString& name, plat::Error* error);
    bool writeLink(const QString& name, const QByteArray& target, qint64 seconds, plat::Error* error);
    // False, with the error, for what a flat format cannot hold.
    bool flatFormatTakes(const QString& name, const char* what, plat::Error* error) const;
    plat::Error lastError(const QString& what) const;

    friend struct MivLibArchiveWriterCallbacks;

    const QString m_path;
    const int m_format;
    std::unique_ptr<plat::ReplacingFile> m_file;
    // gzip: the tar stream is compressed on a sequence of its own on its
    // way to the file, while the next entries are gathered.
    std::unique_ptr<MivGzipPipe> m_gzip;
    archive* m_archive = nullptr;
    plat::Error m_fileError;
    QSet<QString> m_names;
    qint64 m_expected = 0;
    qint64 m_sent = 0;
    bool m_open = false;
    // An entry's bytes stopped short of its size: the archive would hold it
    // padded with zeros.
    bool m_cutShort = false;
};
