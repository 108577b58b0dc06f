#pragma once

#include <QString>
#include <QStringView>

// A scanner over a text as the colouring engine's token search uses it:
// white space and line breaks are skipped before each scan, and strings
// compare without regard to letter case (simple case folding, unit by unit,
// so positions in the folded text are positions in the text). A scan that
// finds nothing leaves the position where it was, skipped white space
// included.
class MivTextScanner
{
public:
    // The text must outlive the scanner. `folded` is the text's case-folded
    // copy when the caller shares one between scanners; otherwise the
    // scanner makes its own.
    explicit MivTextScanner(QStringView text, QStringView folded = {});

    // What the scans skip: white space and line breaks.
    static bool isSkipped(char16_t unit);
    // The text folded unit by unit; the same length as the text.
    static QString folded(QStringView text);

    qsizetype scanLocation() const { return m_location; }
    void setScanLocation(qsizetype location);
    // True when only skipped characters remain.
    bool isAtEnd() const;

    // After the skipped characters, moves up to the next occurrence of the
    // string, or to the end of the text when there is none. False, without
    // moving, when nothing is left or the string stands right there.
    bool scanUpToString(QStringView string);
    // After the skipped characters, consumes the string when it stands
    // there; otherwise false without moving. An empty string never stands
    // anywhere.
    bool scanString(QStringView string);

private:
    qsizetype skipped(qsizetype from) const;
    QString foldedNeedle(QStringView string) const;

    QStringView m_text;
    QString m_ownFolded;
    QStringView m_folded;
    qsizetype m_location = 0;
};
