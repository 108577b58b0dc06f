/*
 * Finds and consumes tokens by searching a folded copy of the text whose units match the text's
 * one for one, so an index found there holds in the text too. Both scans first step over white
 * space with skipped() on a local position and write m_location only on success.
 */
#include "app/editor/syntax/MivTextScanner.h"

#include <QChar>

#include <algorithm>

MivTextScanner::MivTextScanner(QStringView text, QStringView folded)
    : m_text(text)
{
    // The default empty view fails this test for any text that is not empty, and the scanner then
    // folds for itself.
    if (folded.size() == text.size()) {
        m_folded = folded;
    } else {
        // m_folded is only a view, so this member keeps its units alive.
        m_ownFolded = MivTextScanner::folded(text);
        m_folded = m_ownFolded;
    }
}

bool MivTextScanner::isSkipped(char16_t unit)
{
    // White space (categories Zs, Zl, Zp and the controls tab to carriage
    // return and next line), as the platform's white-space-and-new-line set.
    if (unit <= 0x20)
        return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D);
    return unit == 0x85 || (unit >= 0xA0 && QChar::isSpace(unit));
}

QString MivTextScanner::folded(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80)
            out[i] = (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 32) : unit;
        else if (QChar::isSurrogate(unit))
            out[i] = unit;
        else
            out[i] = char16_t(QChar::toCaseFolded(char32_t(unit)));
    }
    return result;
}

void MivTextScanner::setScanLocation(qsizetype location)
{
    m_location = std::clamp<qsizetype>(location, 0, m_text.size());
}

qsizetype MivTextScanner::skipped(qsizetype from) const
{
    const char16_t* units = m_text.utf16();
    while (from < m_text.size() && isSkipped(units[from]))
        ++from;
    return from;
}

bool MivTextScanner::isAtEnd() const { return skipped(m_location) >= m_text.size(); }

QString MivTextScanner::foldedNeedle(QStringView string) const { return folded(string); }

bool MivTextScanner::scanUpToString(QStringView string)
{
    const qsizetype from = skipped(m_location);
    if (from >= m_text.size())
        return false;
    qsizetype stop = m_text.size();
    if (!string.isEmpty()) {
        const QString needle = foldedNeedle(string);
        const qsizetype found = m_folded.indexOf(needle, from);
        // The skipped white space is not consumed here: with the location at 2 and the string at
        // 4, the location stays 2. A result of -1 passes both tests and leaves stop at the end of
        // the text.
        if (found == from)
            return false;
        if (found > from)
            stop = found;
    }
    m_location = stop;
    return true;
}

bool MivTextScanner::scanString(QStringView string)
{
    if (string.isEmpty())
        return false;
    // A string that itself begins with white space cannot match, since that white space is skipped
    // first.
    const qsizetype from = skipped(m_location);
    if (from + string.size() > m_text.size())
        return false;
    if (m_folded.mid(from, string.size()) != QStringView(foldedNeedle(string)))
        return false;
    m_location = from + string.size();
    return true;
}
