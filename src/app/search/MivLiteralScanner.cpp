#include "app/search/MivLiteralScanner.h"

#include "platform/TextEncoding.h"

#include <QString>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How often a byte comes in text, in code and in prose, roughly, on a scale
// of 0 (never) to 255 (the space): the literal is looked for by its rarest
// bytes. The figures only order the bytes; a wrong guess costs speed, never
// a result.
constexpr std::array<unsigned char, 256> kByteFrequency = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0x80 ? 20 : 8;
    table[0] = 4;
    table[' '] = 255;
    table['\n'] = 200;
    table['\t'] = 110;
    table['\r'] = 60;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 70;
    for (const char c : {'.', ',', ';', '(', ')', '=', '_', '-', '"', '\'', '/', '{', '}', ':', '*'})
        table[uchar(c)] = 75;
    // Lower-case letters by their frequency in English text; upper case
    // comes a quarter as often.
    const char* const byFrequency = "etaoinsrhldcumfpgwybvkxjqz";
    for (int rank = 0; rank < 26; ++rank) {
        const int lower = byFrequency[rank];
        table[lower] = uchar(190 - rank * 7);
        table[lower - 'a' + 'A'] = uchar((190 - rank * 7) / 4);
    }
    return table;
}();

// Whether any byte of [data, data + size) is beyond ASCII, a word at a time.
bool hasHighByte(const unsigned char* data, qsizetype size)
{
    constexpr quint64 kHigh = 0x8080808080808080ull;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        if (word & kHigh)
            return true;
    }
    for (; i < size; ++i) {
        if (data[i] & 0x80)
            return true;
    }
    return false;
}

} // namespace

MivLiteralScanner::MivLiteralScanner(QByteArray literal, bool caseInsensitive)
    : m_literal(std::move(literal))
    , m_caseInsensitive(caseInsensitive)
{
    for (int c = 0; c < 256; ++c)
        m_fold[c] = (caseInsensitive && c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    for (char& c : m_literal)
        c = char(m_fold[uchar(c)]);
    // Without case a letter is looked for in both cases, so it counts as
    // often as both together.
    const auto frequency = [&](unsigned char c) {
        int count = kByteFrequency[c];
        if (caseInsensitive && c >= 'a' && c <= 'z')
            count += kByteFrequency[c - 'a' + 'A'];
        return count;
    };
    const qsizetype n = m_literal.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_literal.constData());
    qsizetype rarest = 0;
    for (qsizetype i = 1; i < n; ++i) {
        if (frequency(bytes[i]) < frequency(bytes[rarest]))
            rarest = i;
    }
    // The second is another byte value where the literal has one, so that
    // the pair rules out more.
    qsizetype second = n > 1 ? (rarest == 0 ? 1 : 0) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (i == rarest)
            continue;
        const bool differs = bytes[i] != bytes[rarest];
        const bool secondDiffers = bytes[second] != bytes[rarest];
        if ((differs && !secondDiffers) || (differs == secondDiffers && frequency(bytes[i]) < frequency(bytes[second])))
            second = i;
    }
    const qsizetype picked[2] = {rarest, second};
    for (int k = 0; k < 2; ++k) {
        const unsigned char c = n > 0 ? bytes[picked[k]] : 0;
        m_rareAt[k] = picked[k];
        m_rare[k][0] = c;
        m_rare[k][1] = (caseInsensitive && c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    }
}

bool MivLiteralScanner::canScan(const QString& text, quint64 encoding)
{
    switch (encoding) {
    case plat::TextEncoding::ASCII:
    case plat::TextEncoding::UTF8:
    case plat::TextEncoding::ISOLatin1:
    case plat::TextEncoding::ISOLatin2:
    case plat::TextEncoding::WindowsCP1250:
    case plat::TextEncoding::WindowsCP1251:
    case plat::TextEncoding::WindowsCP1252:
    case plat::TextEncoding::WindowsCP1253:
    case plat::TextEncoding::WindowsCP1254:
    case plat::TextEncoding::MacOSRoman:
        break;
    default:
        return false;
    }
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool MivLiteralScanner::matchesAt(const unsigned char* at) const
{
    const auto* literal = reinterpret_cast<const unsigned char*>(m_literal.constData());
    if (!m_caseInsensitive)
        return std::memcmp(at, literal, size_t(m_literal.size())) == 0;
    for (qsizetype k = 0; k < m_literal.size(); ++k) {
        if (m_fold[at[k]] != literal[k])
            return false;
    }
    return true;
}

MivLiteralScanner::Scan MivLiteralScanner::scan(const unsigned char* data, qsizetype size) const
{
    Scan out;
    const qsizetype n = m_literal.size();
    if (n == 0)
        return out;
    // Positions before `at` are ruled out, and bytes before it looked at.
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i first0 = _mm_set1_epi8(char(m_rare[0][0]));
    const __m128i first1 = _mm_set1_epi8(char(m_rare[0][1]));
    const __m128i second0 = _mm_set1_epi8(char(m_rare[1][0]));
    const __m128i second1 = _mm_set1_epi8(char(m_rare[1][1]));
    // Sixteen starting positions a step, each with its whole literal inside
    // the bytes.
    for (; at + 15 + n <= size; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        if (_mm_movemask_epi8(chunk) != 0) {
            out.highByte = true;
            if (m_caseInsensitive)
                return out;
        }
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m_rareAt[0]));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + m_rareAt[1]));
        const __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, first0), _mm_cmpeq_epi8(x, first1)),
                                           _mm_or_si128(_mm_cmpeq_epi8(y, second0), _mm_cmpeq_epi8(y, second1)));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
            if (matchesAt(data + at + std::countr_zero(mask))) {
                out.found = true;
                return out;
            }
        }
    }
#endif
    // The rest a byte at a time.
    if (hasHighByte(data + at, size - at)) {
        out.highByte = true;
        if (m_caseInsensitive)
            return out;
    }
    for (; at + n <= size; ++at) {
        if (m_fold[data[at + m_rareAt[0]]] == m_rare[0][0] && matchesAt(data + at)) {
            out.found = true;
            return out;
        }
    }
    return out;
}

bool MivLiteralScanner::feed(const char* bytes, qsizetype size)
{
    if (m_decided || size <= 0)
        return m_decided;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const qsizetype n = m_literal.size();
    // A byte beyond ASCII makes any later find undecided; without case it
    // decides at once, as a character beyond ASCII may fold into the text.
    const auto decide = [this](const Scan& scan) {
        if (scan.highByte)
            m_sawHighByte = true;
        if (scan.highByte && m_caseInsensitive) {
            m_verdict = Verdict::Undecided;
            m_decided = true;
        } else if (scan.found) {
            m_verdict = m_sawHighByte ? Verdict::Undecided : Verdict::Found;
            m_decided = true;
        }
        return m_decided;
    };
    if (!m_tail.isEmpty()) {
        // The literal cut at the border: the tail and the block's start.
        QByteArray border = m_tail;
        border.append(bytes, std::min(size, n - 1));
        if (decide(scan(reinterpret_cast<const unsigned char*>(border.constData()), border.size())))
            return true;
    }
    if (decide(scan(data, size)))
        return true;
    // Keep the last n - 1 bytes of everything so far.
    if (size >= n - 1) {
        m_tail = QByteArray(bytes + size - (n - 1), n - 1);
    } else {
        m_tail.append(bytes, size);
        if (m_tail.size() > n - 1)
            m_tail.remove(0, m_tail.size() - (n - 1));
    }
    return false;
}

void MivLiteralScanner::reset()
{
    m_tail.clear();
    m_sawHighByte = false;
    m_verdict = Verdict::Absent;
    m_decided = false;
}
