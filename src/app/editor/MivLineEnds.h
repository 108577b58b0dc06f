#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The line ends of a file's text, kept apart from the text a view holds.
// The text view turns LF, CR and CR LF alike into its own line breaks, so a
// text saved from it would come back with one kind of end everywhere: a CR LF
// file edited in one line would change in every line. Reading records each
// line's end and gives the text with LF alone; writing puts the recorded ends
// back. An edited text is matched against the text as read: the lines before
// and after the edit keep their ends, lines within it take the ends of the
// lines they stand for, and new lines take the text's most common end.
class MivLineEnds
{
public:
    enum class Kind : std::uint8_t { LF, CRLF, CR };

    MivLineEnds() = default;
    // Records the ends of text and gives it with every end as LF.
    static MivLineEnds read(const QString& text, QString* normalized);
    // The text as read, ends included, for a text with LF ends only
    // (edited or not): unedited, exactly the text that was read. *written,
    // when given, gets the ends of the text written (what reading it would
    // record), without a second pass over it.
    QString write(const QString& edited, MivLineEnds* written = nullptr) const;

    // The end new lines take: the most common one (LF without any).
    Kind commonKind() const;
    // "LF", "CRLF", "CR", "mixed" or "none".
    QString summary() const;
    qsizetype count() const { return qsizetype(m_kinds.size()); }

private:
    // The text as read with LF ends, to find the edited part against.
    QString m_normalized;
    std::vector<Kind> m_kinds;
};
