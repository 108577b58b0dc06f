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
    return search(false);
}

bool MivContentMatcher::finish()
{
    if (m_matched || !m_expression)
        return m_matched;
    m_window += m_decoder.finish();
    return search(true);
}

void MivContentMatcher::reset()
{
    m_decoder.reset();
    m_window.clear();
    m_searchFrom = 0;
    m_matched = false;
}

bool MivContentMatcher::search(bool atEnd)
{
    // Until the end, the last character is left for the next window: what
    // follows it is not known yet, so "\b" or a lookahead there could
    // answer wrongly. It is carried over, so nothing is lost.
    qsizetype to = m_window.size();
    if (!atEnd && to > 0) {
        --to;
        if (to > 0 && m_window.at(to - 1).isHighSurrogate())
            --to;
    }
    if (to > m_searchFrom && m_expression->contains(m_window, m_searchFrom, to))
        m_matched = true;
    return m_matched;
}
