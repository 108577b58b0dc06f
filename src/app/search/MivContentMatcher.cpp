#include "app/search/MivContentMatcher.h"

#include "platform/RegularExpression.h"

MivContentMatcher::MivContentMatcher(std::shared_ptr<const plat::RegularExpression> expression, quint64 encoding,
                                     qsizetype overlap)
    : m_expression(std::move(expression))
    , m_decoder(encoding, plat::TextDecoder::Mode::Lossy)
    , m_overlap(std::max<qsizetype>(0, overlap))
{
}

MivContentMatcher::~MivContentMatcher() = default;

bool MivContentMatcher::feed(const char* data, qsizetype size)
{
    if (m_matched || !m_expression || size <= 0)
        return m_matched;
    // Keep only the tail that a match begun before this block can need,
    // plus one character before it that matches may look back at ("\b")
    // but never start on; a surrogate pair is never split at the cut.
    if (m_window.size() > m_overlap + 1) {
        qsizetype cut = m_window.size() - m_overlap - 1;
        if (m_window.at(cut).isLowSurrogate())
            --cut;
        m_window.remove(0, cut);
        m_searchFrom = m_window.at(0).isHighSurrogate() ? 2 : 1;
    }
    m_window += m_decoder.decode(data, size);
    return search();
}

bool MivContentMatcher::finish()
{
    if (m_matched || !m_expression)
        return m_matched;
    const QString tail = m_decoder.finish();
    if (tail.isEmpty())
        return false;
    m_window += tail;
    return search();
}

void MivContentMatcher::reset()
{
    m_decoder.reset();
    m_window.clear();
    m_searchFrom = 0;
    m_matched = false;
}

bool MivContentMatcher::search()
{
    if (m_window.size() > m_searchFrom && m_expression->contains(m_window, m_searchFrom))
        m_matched = true;
    return m_matched;
}
