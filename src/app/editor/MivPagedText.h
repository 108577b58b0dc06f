#pragma once

#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// A text file shown without holding it: its bytes stay on disk and are read
// a block at a time when rows are asked for, so memory does not grow with
// the file. A row is a line of the file, or a piece of one where a line is
// longer than Options::maxRowBytes (a log of one giant line still shows);
// lines end at LF, CR or CR LF, and a file that ends with a line end has an
// empty last line, as the editor counts them.
//
// Where rows start is learned by a worker that walks the file once, after
// open, keeping one start in every Options::rowsPerCheckpoint rows (a few
// MiB for a billion bytes); rows between two kept starts are found again by
// reading from the nearer one. Until the walk is done, rowCount() answers
// the rows found so far and grows.
//
// Rows are decoded one at a time from their own bytes, so a piece of a long
// line is cut only where a character starts: after a whole UTF-8 sequence,
// outside a UTF-16 surrogate pair, after the last whole character the
// decoder gives in the other multi-byte encodings. (A stateful encoding's
// shift state starts afresh in each piece of a long line.)
//
// Thread-safe: rows may be read on any thread (each read has its own
// buffer), and the file is held open until the object and the walk are
// both gone. Destroying the object stops the walk.
class MivPagedText
{
public:
    struct Options
    {
        // A longer line is shown in rows of at most this many bytes.
        qint64 maxRowBytes = 4096;
        // One row start in so many is kept by the walk.
        int rowsPerCheckpoint = 64;
        // Bytes read from the file at a time (the walk's page).
        qint64 pageBytes = 1 << 20;
    };

    // A place in the text: a row and a UTF-16 offset in its text.
    struct Position
    {
        qint64 row = 0;
        qint64 column = 0;
        auto operator<=>(const Position&) const = default;
    };

    struct Row
    {
        // The row's bytes are [start, end); the line end, if any, lies
        // between end and next.
        qint64 start = 0;
        qint64 end = 0;
        qint64 next = 0;
        // Zero-based line of the file the row belongs to.
        qint64 line = 0;
        // False for the second and later pieces of a long line.
        bool startsLine = true;
        // Whether the row ends where its line ends (a line end or the end
        // of the file), rather than where the next piece of its line starts.
        bool endsLine = true;
        QString text;
    };

    // Opens the file for reading its text in the encoding (a byte-order mark
    // at its start is skipped, and says the byte order of UTF-16 and
    // UTF-32), and starts the walk when startIndexing is true (tests drive
    // it themselves with indexAll). Null with the reason when the file is no
    // regular file or cannot be read.
    static std::shared_ptr<MivPagedText> open(const QString& path, quint64 encoding, const Options& options,
                                              plat::Error* error, bool startIndexing = true);
    ~MivPagedText();
    MivPagedText(const MivPagedText&) = delete;
    MivPagedText& operator=(const MivPagedText&) = delete;

    quint64 encoding() const;
    qint64 fileSize() const;
    const Options& options() const;

    // Rows found so far; all of them once isIndexed().
    qint64 rowCount() const;
    bool isIndexed() const;
    // The bytes the walk has passed, for progress.
    qint64 indexedBytes() const;
    // Walks the whole file on the calling thread (when no walk runs).
    void indexAll();

    // count rows from first (fewer past the known rows), decoded.
    std::vector<Row> rows(qint64 first, qint64 count) const;
    Row row(qint64 index) const;
    // The first byte of the text (after a byte-order mark).
    qint64 textStart() const;

    // Waits (on a worker) until the row is known or the walk has ended;
    // false when it never will be or `cancelled` was set meanwhile.
    bool waitForRow(qint64 row, const std::atomic<bool>& cancelled) const;

    // Reading failed (a disk error, a file cut short while shown): the
    // rows end there. 0 while all is well.
    int readError() const;

    struct Shared;

private:
    explicit MivPagedText(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> d;
};
