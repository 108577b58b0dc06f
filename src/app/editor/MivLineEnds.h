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
    // Soft: a break the view shows where the file has none (a line too
    // long to lay out whole); it writes nothing.
    enum class Kind : std::uint8_t { LF, CRLF, CR, Soft };

    MivLineEnds() = default;
    // Records the ends of text and gives it with every end as LF. With a
    // longest line, a longer line is broken by soft breaks every
    // pieceLength units (longestLine when 0), never inside a surrogate pair.
    static MivLineEnds read(const QString& text, QString* normalized, qsizetype longestLine = 0,
                            qsizetype pieceLength = 0);
    // The text as read, ends included, for a text with LF ends only
    // (edited or not): unedited, exactly the text that was read. *written,
    // when given, gets the ends of the text written (what reading it would
    // record), without a second pass over it.
    QString write(const QString& edited, MivLineEnds* written = nullptr) const;

    // The end new lines take: the most common one (LF without any).
    Kind commonKind() const;
    // "LF", "CRLF", "CR", "mixed" or "none"; soft breaks are not ends.
    QString summary() const;
    // The breaks of the normalized text, soft ones included.
    qsizetype count() const { return qsizetype(m_kinds.size()); }
    bool hasSoftBreaks() const;

private:
    // The text as read with LF ends, to find the edited part against.
    QString m_normalized;
    std::vector<Kind> m_kinds;
};
