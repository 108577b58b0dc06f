// A file viewed on demand: whatever its bytes, the rows follow each other
// without gap or overlap from the text's start to its end, none is longer
// than a row may be, line numbers rise by one where a line starts, and a
// row read alone is the row the whole walk gives. The first byte picks the
// encoding and the row length.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/editor/MivPagedText.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QByteArray folder = fuzz::privateFolder("paged-text");
    using TE = plat::TextEncoding;
    const quint64 encodings[] = {TE::kUTF8, TE::kISOLatin1, TE::Unicode, TE::UTF16LittleEndian,
                                 TE::UTF32, TE::ShiftJIS};
    const quint64 encoding = encodings[data[0] % std::size(encodings)];
    MivPagedText::Options options;
    options.maxRowBytes = 8 + (data[0] >> 3) % 24;
    options.rowsPerCheckpoint = 1 + data[0] % 4;
    options.pageBytes = 16 + data[0] % 7;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QByteArray file = folder + "/text";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        std::abort();
    ::close(fd);

    plat::Error error;
    const auto text = MivPagedText::open(plat::Path::fromNative(file), encoding, options, &error, false);
    FUZZ_CHECK(text != nullptr, show(bytes));
    text->indexAll();
    FUZZ_CHECK(text->isIndexed() && text->rowCount() >= 1, show(bytes));
    const std::vector<MivPagedText::Row> rows = text->rows(0, text->rowCount());
    FUZZ_CHECK(qint64(rows.size()) == text->rowCount(), show(bytes));
    qint64 at = text->textStart();
    qint64 line = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const MivPagedText::Row& row = rows[i];
        FUZZ_CHECK(row.start == at && row.end >= row.start && row.next >= row.end, show(bytes), std::to_string(i));
        FUZZ_CHECK(row.end - row.start <= options.maxRowBytes, show(bytes), std::to_string(i));
        FUZZ_CHECK(row.line == line && row.startsLine == (i == 0 || rows[i - 1].endsLine), show(bytes),
                   std::to_string(i));
        const MivPagedText::Row alone = text->row(qint64(i));
        FUZZ_CHECK(alone.start == row.start && alone.text == row.text, show(bytes), std::to_string(i));
        if (row.endsLine)
            ++line;
        at = row.next;
    }
    FUZZ_CHECK(at == bytes.size(), show(bytes), std::to_string(at));
    return 0;
}
