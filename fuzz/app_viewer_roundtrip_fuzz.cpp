// A file's text through the viewer's line ends: the text the view gets has
// LF ends only, and writing it back unedited gives the text that was read;
// the bytes decoded as ISO Latin 1 (which the viewer falls back to) give
// back the same bytes. An edit anywhere keeps the text outside it, and the
// ends recorded while writing are those that reading the result finds.
// Long lines shown in pieces come back whole.

#include "FuzzSupport.h"

#include "app/editor/MivLineEnds.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& text : {fuzz::rawUtf16(bytes), QString::fromLatin1(bytes)}) {
        QString normalized;
        const MivLineEnds ends = MivLineEnds::read(text, &normalized);
        FUZZ_CHECK(!normalized.contains(QLatin1Char('\r')), show(text));
        FUZZ_CHECK(ends.count() == normalized.count(QLatin1Char('\n')), show(text));
        FUZZ_CHECK(ends.write(normalized) == text, show(text));

        // An edit in the middle: the text before it stays as it was.
        if (normalized.size() >= 2) {
            const qsizetype at = normalized.size() / 2;
            QString edited = normalized;
            edited.insert(at, QStringLiteral("x\ny"));
            MivLineEnds recorded;
            const QString written = ends.write(edited, &recorded);
            QString before;
            const MivLineEnds reread = MivLineEnds::read(written, &before);
            FUZZ_CHECK(before == edited, show(text));
            // What writing recorded is what reading the written text finds.
            FUZZ_CHECK(recorded.count() == reread.count() && recorded.summary() == reread.summary()
                           && recorded.write(edited) == written,
                       show(text));
            // The units of the text as read that stand before the edit.
            qsizetype read = 0;
            for (qsizetype n = 0; n < at; ++n)
                read += text.mid(read, 2) == QLatin1String("\r\n") ? 2 : 1;
            FUZZ_CHECK(written.left(read) == text.left(read), show(text), std::to_string(at));
        }

        // Long lines in pieces: no piece is longer than the limit (a pair
        // may add one unit), the pieces' breaks are no ends, and the text
        // comes back unchanged.
        constexpr qsizetype kLongest = 5;
        QString pieces;
        const MivLineEnds soft = MivLineEnds::read(text, &pieces, kLongest);
        FUZZ_CHECK(soft.count() == pieces.count(QLatin1Char('\n')) && soft.summary() == ends.summary(), show(text));
        FUZZ_CHECK(soft.write(pieces) == text, show(text));
        for (const QStringView piece : QStringView(pieces).split(QLatin1Char('\n')))
            FUZZ_CHECK(piece.size() <= kLongest + 1, show(text));
        // A break typed anywhere is written as an end.
        if (!pieces.isEmpty()) {
            QString edited = pieces;
            edited.insert(pieces.size() / 2, QLatin1Char('\n'));
            QString reread;
            MivLineEnds::read(soft.write(edited), &reread);
            FUZZ_CHECK(reread.count(QLatin1Char('\n')) == normalized.count(QLatin1Char('\n')) + 1, show(text));
        }
    }
    return 0;
}
