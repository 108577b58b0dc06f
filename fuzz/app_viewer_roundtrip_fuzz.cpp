// A file's text through the viewer's line ends: the text the view gets has
// LF ends only, and writing it back unedited gives the text that was read;
// the bytes decoded as ISO Latin 1 (which the viewer falls back to) give
// back the same bytes. An edit anywhere keeps the text outside it, and the
// ends recorded while writing are those that reading the result finds.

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
    }
    return 0;
}
