#pragma once

#include "app/archives/MivArchEntry.h"
#include "app/archives/MivArchRecordArena.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivLibArchiveEntry.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MivGzipStream;
struct archive;
struct archive_entry;

// One pass over an archive through the archive library: it walks the
// entries forward, reads the data of the entry it stands on, and starts
// again from the top only when asked for an entry it has passed. So
// copying n entries out in the archive's order reads the archive once.
// Not safe to share between threads: one user at a time.
//
// Formats are taken by content: tar and cpio (inside gzip, bzip2, xz, lzma,
// zstd or compress), 7z, ar, ISO 9660, RAR, and the payload of an RPM. A
// single compressed stream with no archive inside reads as one entry named
// after the file without its last extension. Names come through the
// library's UTF-8 accessors (the process runs a UTF-8 locale), else as the
// stored bytes through the path codec. Library warnings are logged and
// reading goes on; only failures end a pass.
class MivLibArchiveReader
{
public:
    static constexpr const char* kErrorDomain = "com.quorvex.MivoArchiveErrorDomain";
    // Code of a failure the library gives no errno for.
    static constexpr qint64 kFailed = -1;

    struct Detected
    {
        // A MivLibArchiveFormat number; kUnknown when the content is no
        // archive the library reads.
        int format = 0;
        // A lone compressed stream (reported as kSingleStream by format()).
        bool singleStream = false;
        // The format number the archive is rewritten in so that it stays
        // what it is (tar alone in gzip or bzip2, 7z, ar, ISO 9660);
        // kUnknown for content a rewrite would change (a lone stream, tar
        // in xz, cpio, RPM, RAR), which is never rewritten.
        int rewrittenAs = 0;
    };

    // Opens the archive at path; null, with the error, when it cannot be
    // opened or its first header cannot be read.
    static std::unique_ptr<MivLibArchiveReader> open(const QString& path, plat::Error* error);
    // The format of the content of the regular file at path, by its first
    // header. A file asked of again while it stays as it was (the same
    // identity, size and times) is not read again.
    static Detected detect(const QString& path);
    // The detections that read a file, since the process started (for
    // tests).
    static int detectionCount() { return s_detections.load(); }
    // Every entry record of the archive, in its order; what was read
    // before a failure, with the error. The entries no copy can make
    // (devices, FIFOs, sockets, hard links to a file the archive lacks or to
    // a folder) have no record: they are appended to leftOut.
    // The hard links listed are put in shared, each with the entry it names.
    static QList<MivArchEntryPtr> listEntries(const QString& path, plat::Error* error,
                                              QList<MivArchTree::LeftOut>* leftOut = nullptr,
                                              MivArchTree::SharedBytes* shared = nullptr);
    // Lists the entries as a reader walks them, one at a time: what a
    // listing files in its tree, and what an unpacking that streams the
    // archive files in its own, so that both judge every entry alike.
    class Lister
    {
    public:
        struct Listed
        {
            // Null for an entry that is not listed (an empty or "." name,
            // or one no copy can make, then appended to leftOut).
            MivArchEntryPtr record;
            // For a hard link, the earlier entry it names, whose bytes it
            // reads.
            MivArchEntryPtr sharesBytesWith;
        };
        // What a hard link reads of the latest earlier entry of the name it
        // gives.
        struct Earlier
        {
            // Its place in the archive.
            qint64 index = 0;
            bool link = false;
            // Made a folder by what was filed below it.
            bool folder = false;
        };
        using FindEarlier = std::function<std::optional<Earlier>(const QString& name)>;

        Lister() { m_arena.keepBlocks(); }
        // For a caller that files every entry listed and can find the latest
        // of a name again (an unpacking's tree): no record is kept here, and
        // a hard link's record tells where its bytes are but not their
        // length.
        explicit Lister(FindEarlier findEarlier)
            : m_findEarlier(std::move(findEarlier))
        {
        }
        // The entry the reader stands on.
        Listed list(const MivLibArchiveReader& reader, QList<MivArchTree::LeftOut>* leftOut);

    private:
        std::shared_ptr<MivLibArchiveEntry> earlier(const QString& name) const;

        FindEarlier m_findEarlier;
        QHash<QString, std::shared_ptr<MivLibArchiveEntry>> m_byName;
        bool m_named = false;
        // Until the first hard link, it keeps every record made, to file
        // them by name only once one comes (most archives have none): a
        // list of them beside cost a pointer an entry and its growth.
        MivArchRecordArena<MivLibArchiveEntry> m_arena;
    };

    // Passes over archives made to read entries out, since the process
    // started (for tests); listings are not counted.
    static int passCount() { return s_passes.load(); }
    // The name without what names the top rather than an entry below it:
    // leading "./" and "/" runs. The tree refuses whatever else climbs out.
    static QString relativeName(QString name);
    // An error of the archive domain: "Archive error: <reason>", logged as
    // an error.
    static plat::Error makeError(qint64 code, const QString& reason);
    // The same error, not logged: for an answer that is no failure.
    static plat::Error describeError(qint64 code, const QString& reason);

    ~MivLibArchiveReader();
    MivLibArchiveReader(const MivLibArchiveReader&) = delete;
    MivLibArchiveReader& operator=(const MivLibArchiveReader&) = delete;

    // Bytes of entries passed on the way to another that are kept for a
    // later ask: each entry up to kKeptEntryBytes, all up to kKeptBytes.
    static constexpr qint64 kKeptEntryBytes = 4 * 1024 * 1024;
    static constexpr qint64 kKeptBytes = 64 * 1024 * 1024;

    // Stands on the entry at index (its place in the archive's order) whose
    // stored name is rawName, ready to read its data; false with the error
    // when the archive no longer holds it there. An entry passed on the
    // way to a later one is served from what was kept of it, else the
    // archive is read again from the top.
    bool seek(qint64 index, const QByteArray& rawName, plat::Error* error);
    // Reads the data of the entry stood on: a count, 0 at its end, -1 with
    // the error on failure.
    qint64 read(char* buffer, qint64 length, plat::Error* error);

    // The library's record of the entry stood on (null past the end), and
    // the program's record of it (null for one that is not listed).
    archive_entry* currentEntry() const { return m_entry; }
    MivArchEntryPtr currentRecord() const { return record(nullptr); }
    // Moves to the next entry: false at the end, or with the error when
    // the archive cannot be read further.
    bool advance(plat::Error* error) { return next(error) == Step::Entry; }

    // Why no copy can make the entry stood on, by its kind: a device, FIFO
    // or socket, or a 7z's hard link, which the archive library writes as
    // an entry of no kind and no data (7z keeps no hard links: what it
    // named is lost). Nothing for a file, folder, link or hard link (judged
    // by what it names). An entry of no kind is a file otherwise: binutils
    // writes an ar member's mode as "644".
    std::optional<MivSkippedEntries::Reason> leftOutByKind() const;

    // The caller reads every entry and goes on to the archive's end, where
    // a gzip stream's checksums are checked: so the check is not made again
    // apart when an entry's data ends.
    void readsToTheEnd() { m_readsToTheEnd = true; }

    Detected detected() const { return m_detected; }
    QString path() const { return m_path; }

private:
    enum class Step { Entry, End, Failed };

    explicit MivLibArchiveReader(const QString& path);
    bool start(plat::Error* error);
    void finish();
    // At the end of an entry's data: false with the error when the gzip
    // stream holding it is damaged. Its checksums come only at its end, so
    // an entry read on its own has the whole file checked once, apart.
    bool streamSound(plat::Error* error);
    Step next(plat::Error* error);
    // The record of the entry stood on; null for one that is not listed
    // (an empty or "." name).
    using Named = std::function<std::shared_ptr<MivLibArchiveEntry>(const QString& name)>;
    // Made in the arena when one is given.
    MivArchEntryPtr record(const Named& earlier, MivArchRecordArena<MivLibArchiveEntry>* arena = nullptr) const;
    // The earlier entry a hard link stood on names, by its name; null for
    // an entry that is no hard link.
    std::shared_ptr<MivLibArchiveEntry> hardLinkTarget(const Named& earlier) const;
    // Whether no copy can make the entry stood on; such an entry is
    // appended to leftOut.
    bool unlisted(const Named& earlier, QList<MivArchTree::LeftOut>* leftOut) const;
    plat::Error lastError(const QString& what) const;
    QByteArray rawPathname() const;
    void keepCurrent();

    struct Kept
    {
        QByteArray rawName;
        QByteArray data;
    };

    const QString m_path;
    archive* m_archive = nullptr;
    // The gzip stream the library reads from, for a file in gzip.
    std::unique_ptr<MivGzipStream> m_gzip;
    bool m_gzipFile = false;
    bool m_gzipChecked = false;
    bool m_readsToTheEnd = false;
    archive_entry* m_entry = nullptr;
    Detected m_detected;
    qint64 m_index = -1;
    bool m_dataTouched = false;
    // Whether this pass has been counted as one that reads entries.
    bool m_counted = false;
    QHash<qint64, Kept> m_kept;
    qint64 m_keptBytes = 0;
    std::optional<QByteArray> m_serving;
    qint64 m_servingAt = 0;

    static std::atomic<int> s_passes;
    static std::atomic<int> s_detections;
};
