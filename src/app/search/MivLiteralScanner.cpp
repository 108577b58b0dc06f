#include "app/search/MivLiteralScanner.h"

#include "platform/TextEncoding.h"

#include <QString>

#include <cstring>

namespace {

// Whether any byte of [data, data + size) is beyond ASCII, a word at a time.
bool hasHighByte(const unsigned char* data, qsizetype size)
{
    constexpr quint64 kHigh = 0x8080808080808080ull;
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        quint64 a, b, c, d;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, data + i + 8, 8);
        std::memcpy(&c, data + i + 16, 8);
        std::memcpy(&d, data + i + 24, 8);
        if ((a | b | c | d) & kHigh)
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
    // Horspool's shifts on the folded bytes: how far the literal may move on
    // when the byte under its last position is c.
    const qsizetype n = m_literal.size();
    m_shift.fill(std::max<qsizetype>(1, n));
    for (qsizetype i = 0; i + 1 < n; ++i)
        m_shift[uchar(m_literal.at(i))] = n - 1 - i;
    for (int c = 0; c < 256; ++c)
        m_shift[c] = m_shift[m_fold[c]];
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

bool MivLiteralScanner::contains(const unsigned char* data, qsizetype size) const
{
    const qsizetype n = m_literal.size();
    if (n == 0 || size < n)
        return false;
    const auto* literal = reinterpret_cast<const unsigned char*>(m_literal.constData());
    const unsigned char last = literal[n - 1];
    const unsigned char first = literal[0];
    for (qsizetype i = 0; i <= size - n;) {
        const unsigned char c = m_fold[data[i + n - 1]];
        if (c == last && m_fold[data[i]] == first) {
            qsizetype k = 1;
            while (k < n - 1 && m_fold[data[i + k]] == literal[k])
                ++k;
            if (k >= n - 1)
                return true;
        }
        i += m_shift[data[i + n - 1]];
    }
    return false;
}

bool MivLiteralScanner::feed(const char* bytes, qsizetype size)
{
    if (m_decided || size <= 0)
        return m_decided;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    if (hasHighByte(data, size)) {
        m_sawHighByte = true;
        // Without case, a character beyond ASCII may fold into the text.
        if (m_caseInsensitive) {
            m_verdict = Verdict::Undecided;
            m_decided = true;
            return true;
        }
    }
    const qsizetype n = m_literal.size();
    bool found = false;
    if (!m_tail.isEmpty()) {
        // The literal cut at the border: the tail and the block's start.
        QByteArray border = m_tail;
        border.append(bytes, std::min(size, n - 1));
        found = contains(reinterpret_cast<const unsigned char*>(border.constData()), border.size());
    }
    found = found || contains(data, size);
    if (found) {
        m_verdict = m_sawHighByte ? Verdict::Undecided : Verdict::Found;
        m_decided = true;
        return true;
    }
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
