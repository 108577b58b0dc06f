// Line starts of any text: they begin at 0, increase, stay within the
// text, and there is one more than a plain count of the line ends (CR LF
// counting once), wherever the text puts them relative to the scan's
// eight-unit steps.

#include "FuzzSupport.h"

#include "app/editor/MivLineStarts.h"

namespace {

qsizetype referenceLineEnds(const QString& text)
{
    qsizetype ends = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            ++ends;
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            ++ends;
        }
    }
    return ends;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Raw units reach NEL and the separators; bytes as UTF-8 give longer
    // texts of the usual characters.
    for (const QString& text : {fuzz::rawUtf16(bytes), QString::fromUtf8(bytes)}) {
        const std::vector<qsizetype> starts = MivLineStarts::lineStarts(text);
        FUZZ_CHECK(!starts.empty() && starts.front() == 0, show(text));
        FUZZ_CHECK(qsizetype(starts.size()) == referenceLineEnds(text) + 1, show(text), std::to_string(starts.size()));
        for (size_t k = 1; k < starts.size(); ++k) {
            FUZZ_CHECK(starts[k] > starts[k - 1] && starts[k] <= text.size(), show(text), std::to_string(k));
            // Every line but the first starts right after a line end.
            const char16_t before = text.at(starts[k] - 1).unicode();
            FUZZ_CHECK(MivLineStarts::isLineEnd(before), show(text), std::to_string(k));
        }
    }
    return 0;
}
