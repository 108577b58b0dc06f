/*
 * Fills the bit table contains() reads, and notes whether the set includes a unit the text scanner
 * would skip.
 */
#include "app/editor/syntax/MivCharacterSet.h"

#include "app/editor/syntax/MivTextScanner.h"

MivCharacterSet::MivCharacterSet(const QString& characters)
    : m_units(std::make_unique<std::bitset<65536>>())
{
    for (const QChar c : characters) {
        m_units->set(c.unicode());
        if (MivTextScanner::isSkipped(c.unicode()))
            m_whiteSpace = true;
    }
}
