#pragma once

#include <QString>

#include <bitset>
#include <memory>

// A set of UTF-16 units, tested in constant time: the characters that make
// up a word for a keyword component. Characters outside the basic plane
// count by their surrogate units, as the text is looked at unit by unit.
class MivCharacterSet
{
public:
    explicit MivCharacterSet(const QString& characters);

    bool contains(char16_t unit) const { return m_units->test(unit); }
    bool containsWhiteSpace() const { return m_whiteSpace; }

private:
    std::unique_ptr<std::bitset<65536>> m_units;
    bool m_whiteSpace = false;
};
