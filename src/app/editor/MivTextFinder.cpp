#include "app/editor/MivTextFinder.h"

#include "platform/RegularExpression.h"
#include "platform/RegularExpressionMatcher.h"
#include "platform/TextEncoding.h"

MivTextFinder::MivTextFinder() = default;

MivTextFinder::~MivTextFinder() = default;

void MivTextFinder::prepare(const QString& textToFind, const Options& options, quint64 encoding)
{
    m_textToBeFind = textToFind.isNull() ? QStringLiteral("") : textToFind;
    // The lossy round trip comes first, so that a replacement character is
    // looked for as itself and never read as part of an expression.
    QString text = m_textToBeFind;
    const QByteArray bytes = plat::TextEncoding::encodeLossy(text, encoding);
    if (!bytes.isNull())
        text = plat::TextEncoding::decodeLossy(bytes, encoding);
    QString pattern = options.regexp ? text : plat::RegularExpression::escapedPattern(text);
    if (options.wholeWords)
        pattern = QStringLiteral("\\b%1\\b").arg(pattern);
    // "^" and "$" stand for the start and end of any line, as in editors.
    m_expression = std::make_unique<plat::RegularExpression>(
        pattern,
        plat::RegularExpression::MultiLine
            | (options.caseSensitive ? plat::RegularExpression::NoOptions : plat::RegularExpression::CaseInsensitive));
    m_expression->setTimeLimit(kTimeLimit);
}

bool MivTextFinder::isValid() const { return m_expression && m_expression->isValid(); }

MivTextFinder::Range MivTextFinder::searchForContent(const QString& text)
{
    if (m_textToBeFind.isNull())
        return m_range;
    qsizetype from = 0;
    qsizetype to = text.size();
    bool search = true;
    if (m_range.found()) {
        if (m_backward) {
            to = std::min(m_range.location, text.size());
            search = m_range.location > 0;
        } else {
            from = m_range.location + m_range.length;
            search = from < text.size();
        }
    }
    m_range = Range();
    if (!search || !isValid() || text.isEmpty() || text.size() > INT32_MAX)
        return m_range;
    // The range left after the last match only limits where the next one
    // lies: a line start, a word boundary or a look-around at its edge is
    // judged by the text around it.
    plat::RegularExpressionMatcher matcher(*m_expression, text, plat::RegularExpressionMatcher::Bounds::Transparent);
    const auto match = m_backward ? matcher.lastMatch(from, to) : matcher.firstMatch(from, to);
    if (match && match->length > 0)
        m_range = Range{match->start, match->length};
    return m_range;
}
