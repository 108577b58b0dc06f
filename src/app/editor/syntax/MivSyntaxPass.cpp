/*
 * Keeps one mark for each UTF-16 unit of a text while the components of a definition colour it,
 * then turns the marks into runs. Components write through colour(start, length) under the current
 * mark, and a later write replaces an earlier one. The folded and blanked copies of the text are
 * made on demand and kept for reuse.
 */
#include "app/editor/syntax/MivSyntaxPass.h"

#include "app/editor/syntax/MivSyntaxComponent.h"
#include "app/editor/syntax/MivSyntaxDefinition.h"
#include "app/editor/syntax/MivTextScanner.h"

#include <algorithm>

MivSyntaxPass::MivSyntaxPass(const MivSyntaxDefinition& definition, QStringView text, const std::atomic<bool>* cancel)
    : m_definition(definition)
    , m_text(text)
    , m_marks(size_t(text.size()), 0)
    , m_cancel(cancel)
{
}

std::vector<MivSyntaxRun> MivSyntaxPass::colour(const MivSyntaxDefinition& definition, QStringView text,
                                                const std::atomic<bool>* cancel)
{
    MivSyntaxPass pass(definition, text, cancel);
    definition.processText(pass);
    return pass.runs();
}

QStringView MivSyntaxPass::folded()
{
    if (!m_hasFolded) {
        m_folded = MivTextScanner::folded(m_text);
        m_hasFolded = true;
    }
    return m_folded;
}

void MivSyntaxPass::colour(qsizetype start, qsizetype length)
{
    // Ranges are cut to the text: with 10 units, start 8 and length 5 fill 8 and 9. A negative
    // length fills nothing.
    const qsizetype size = qsizetype(m_marks.size());
    const qsizetype from = std::clamp<qsizetype>(start, 0, size);
    const qsizetype to = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), from, size);
    std::fill(m_marks.begin() + from, m_marks.begin() + to, uint16_t(m_currentMark));
}

// Marks 0 0 3 3 1 give the runs {2, 2, 3} and {4, 1, 1}.
std::vector<MivSyntaxRun> MivSyntaxPass::runs() const
{
    std::vector<MivSyntaxRun> result;
    const qsizetype size = qsizetype(m_marks.size());
    qsizetype i = 0;
    while (i < size) {
        const uint16_t mark = m_marks[size_t(i)];
        qsizetype j = i + 1;
        while (j < size && m_marks[size_t(j)] == mark)
            ++j;
        if (mark != 0)
            result.push_back({i, j - i, mark});
        i = j;
    }
    return result;
}

QStringView MivSyntaxPass::blankedText(const MivSyntaxComponent& component)
{
    // Only the last component's copy is kept; a call for another one reuses the buffer, which ends
    // the use of the earlier view.
    if (m_blankedFor == &component)
        return m_blankedView;
    m_blankedFor = &component;
    m_blanked.clear();
    m_blankedView = m_text;
    for (const QString& phrase : component.ignoredPhrases()) {
        if (phrase.isEmpty())
            continue;
        if (m_blanked.isNull())
            m_blanked = m_text.toString();
        // As many spaces as the phrase is long, so positions in the copy match the original text.
        m_blanked.replace(phrase, QString(phrase.size(), QLatin1Char(' ')));
        m_blankedView = m_blanked;
    }
    return m_blankedView;
}
