#pragma once

#include "app/editor/syntax/MivSyntaxRun.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <vector>

class MivSyntaxComponent;
class MivSyntaxDefinition;

// The coloured copy of one text while a definition colours it: one mark
// per UTF-16 unit (0 for none, else the number of the component that
// coloured it last). Positions are the text's own. A pass is a function of
// the text and the definition alone, so it may run on any thread over a
// copy of the text; the cancel flag, when given, ends it early.
class MivSyntaxPass
{
public:
    MivSyntaxPass(const MivSyntaxDefinition& definition, QStringView text, const std::atomic<bool>* cancel = nullptr);

    // Colours the text by the definition and answers the runs of its marks.
    static std::vector<MivSyntaxRun> colour(const MivSyntaxDefinition& definition, QStringView text,
                                            const std::atomic<bool>* cancel = nullptr);

    const MivSyntaxDefinition& definition() const { return m_definition; }
    QStringView text() const { return m_text; }
    // The text folded unit by unit, made on first use and shared by the
    // token searches of every component.
    QStringView folded();

    int markAt(qsizetype index) const
    {
        return index >= 0 && index < qsizetype(m_marks.size()) ? m_marks[size_t(index)] : 0;
    }
    // Marks the range (cut to the text) with the current component.
    void colour(qsizetype start, qsizetype length);
    int currentMark() const { return m_currentMark; }
    void setCurrentMark(int mark) { m_currentMark = mark; }

    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }

    // The runs of equal non-zero marks, in text order.
    std::vector<MivSyntaxRun> runs() const;

    // A string component's copy of the text with its ignored phrases
    // blanked out, made once per component and pass.
    QStringView blankedText(const MivSyntaxComponent& component);

private:
    const MivSyntaxDefinition& m_definition;
    QStringView m_text;
    QString m_folded;
    bool m_hasFolded = false;
    std::vector<uint16_t> m_marks;
    int m_currentMark = 0;
    const std::atomic<bool>* m_cancel = nullptr;
    const MivSyntaxComponent* m_blankedFor = nullptr;
    QString m_blanked;
    QStringView m_blankedView;
};
