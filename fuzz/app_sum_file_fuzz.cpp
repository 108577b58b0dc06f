// A checksum list comes from whoever made it. Whatever it holds, under
// each algorithm's rules: no row holds a line break, a carriage return, a
// backslash or a NUL; an SFV checksum holds no blank; a name resolves to
// components below the folder only; and what an export writes of the rows
// reads back as the same names and checksums.
//
// Input: the first byte picks the algorithm, the rest is the list.

#include "FuzzSupport.h"

#include "app/filetools/MivChecksumFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const int tag = 1 + input.byte() % 5;
    const QByteArray list = input.rest();
    const QList<MivChecksumLine> rows = MivChecksumFile::parse(list, tag);
    const auto clean = [](const QString& text) {
        return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
               && !text.contains(QLatin1Char('\\')) && !text.contains(QChar(0));
    };
    for (const MivChecksumLine& row : rows) {
        FUZZ_CHECK(clean(row.path) && clean(row.name) && clean(row.checksum), fuzz::show(row.path),
                   fuzz::show(row.checksum));
        if (tag == MivChecksumFile::CRC32)
            FUZZ_CHECK(!row.checksum.contains(QLatin1Char(' ')) && !row.checksum.isEmpty(), fuzz::show(row.checksum));
        else
            FUZZ_CHECK(!row.checksum.contains(QLatin1Char(' ')), fuzz::show(row.checksum));
        for (const QString& component : MivChecksumFile::relativeComponents(row.name)) {
            FUZZ_CHECK(!component.isEmpty() && component != QLatin1String(".") && component != QLatin1String("..")
                           && !component.contains(QLatin1Char('/')),
                       fuzz::show(row.name), fuzz::show(component));
        }
    }
    // Rows written back: each row an export keeps reads as it was.
    QList<MivChecksumLine> kept;
    for (const MivChecksumLine& row : rows) {
        const bool writable = !row.name.isEmpty() && !row.checksum.isEmpty()
                              && !(tag == MivChecksumFile::CRC32
                                   && (row.name.startsWith(QLatin1Char('*')) || row.name.startsWith(QLatin1Char(';'))))
                              && row.checksum.size() < 200 && row.name.size() < 4000;
        bool latin = true;
        for (const QChar c : row.checksum)
            latin = latin && c.unicode() > 0x20 && c.unicode() < 0x7F;
        if (writable && latin)
            kept.append(row);
    }
    const QList<MivChecksumLine> back = MivChecksumFile::parse(MivChecksumFile::text(kept, tag), tag);
    FUZZ_CHECK(back.size() == kept.size(), std::to_string(back.size()), std::to_string(kept.size()));
    for (qsizetype i = 0; i < back.size() && i < kept.size(); ++i) {
        FUZZ_CHECK(back.at(i).name == kept.at(i).name, fuzz::show(kept.at(i).name), fuzz::show(back.at(i).name));
        FUZZ_CHECK(back.at(i).checksum == kept.at(i).checksum, fuzz::show(kept.at(i).checksum),
                   fuzz::show(back.at(i).checksum));
    }
    return 0;
}
