#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace plat {

// The largest byte count a size can hold. Sizes from outside (a server's
// listing says what it likes) reach it, and a sum of them stops there: a
// total that wrapped round would show a few bytes for a folder of huge
// files.
inline constexpr qint64 kLargestSize = std::numeric_limits<qint64>::max();

// a + b for byte counts, never above kLargestSize; below 0 counts as 0 (the
// markers of sizes not known yet).
constexpr qint64 addSizes(qint64 a, qint64 b)
{
    a = std::max<qint64>(a, 0);
    b = std::max<qint64>(b, 0);
    return a > kLargestSize - b ? kLargestSize : a + b;
}

constexpr quint64 addSizes(quint64 a, quint64 b)
{
    a = std::min<quint64>(a, quint64(kLargestSize));
    b = std::min<quint64>(b, quint64(kLargestSize));
    return a > quint64(kLargestSize) - b ? quint64(kLargestSize) : a + b;
}

// A running sum of byte counts that goes up and down (marking and unmarking
// rows): it is kept exact, so taking out what was put in gives the old sum
// back even after it passed kLargestSize, and it is read saturated.
class SizeTotal
{
public:
    constexpr void add(qint64 size) { m_sum += std::max<qint64>(size, 0); }
    constexpr void subtract(qint64 size) { m_sum -= std::max<qint64>(size, 0); }
    constexpr void clear() { m_sum = 0; }
    constexpr qint64 value() const { return m_sum <= 0 ? 0 : m_sum >= kLargestSize ? kLargestSize : qint64(m_sum); }
    constexpr bool operator==(const SizeTotal&) const = default;

private:
    // 2^64 sizes of kLargestSize each still fit.
    __int128 m_sum = 0;
};

} // namespace plat
