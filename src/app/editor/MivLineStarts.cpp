#include "app/editor/MivLineStarts.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::vector<qsizetype> MivLineStarts::lineStarts(QStringView text)
{
    std::vector<qsizetype> starts;
    starts.reserve(size_t(text.size() / 40 + 1));
    starts.push_back(0);
    appendStartsAfterLineEnds(text, 0, starts);
    return starts;
}

namespace {

#if defined(__SSE2__)
// The units of the eight at p that may end a line (at most CR, NEL,
// U+2028/U+2029) as a mask of two bits a unit; a tab, say, is among them
// and goes to the exact test.
inline unsigned mayEndLine(const char16_t* p)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(u'\r')), _mm_setzero_si128());
    const __m128i nel = _mm_cmpeq_epi16(units, _mm_set1_epi16(0x85));
    const __m128i separators =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFFFE))), _mm_set1_epi16(0x2028));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(nel, separators))));
}
#endif

} // namespace

void MivLineStarts::appendStartsAfterLineEnds(QStringView text, qsizetype offset, std::vector<qsizetype>& starts)
{
    const char16_t* const begin = text.utf16();
    const qsizetype length = text.size();
    qsizetype i = 0;
    const auto take = [&](qsizetype at) {
        const char16_t c = begin[at];
        if (!isLineEnd(c))
            return at + 1;
        if (c == u'\r' && at + 1 < length && begin[at + 1] == u'\n')
            ++at;
        starts.push_back(offset + at + 1);
        return at + 1;
    };
#if defined(__SSE2__)
    // Eight units at a time, straight to the first that may end a line.
    while (i + 8 <= length) {
        const unsigned mask = mayEndLine(begin + i);
        if (mask == 0) {
            i += 8;
            continue;
        }
        i = take(i + (std::countr_zero(mask) >> 1));
    }
#endif
    while (i < length)
        i = take(i);
}
