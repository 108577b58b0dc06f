#pragma once

#include "platform/ParallelFor.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace plat {

namespace detail {

// How many of the first `taken` elements of the merge of [a, a + countA)
// and [b, b + countB) come from a, for a merge that takes from a on ties
// (as std::merge does): the first count whose element of a goes after the
// element of b it meets.
template <class It, class Less>
std::size_t mergeTakenFromFirst(It a, std::size_t countA, It b, std::size_t countB, std::size_t taken, Less& less)
{
    std::size_t low = taken > countB ? taken - countB : 0;
    std::size_t high = std::min(taken, countA);
    while (low < high) {
        const std::size_t fromA = low + (high - low) / 2;
        const std::size_t fromB = taken - fromA;
        // a[fromA] goes before b[fromB - 1]: more must come from a.
        if (fromB > 0 && !less(b[std::ptrdiff_t(fromB - 1)], a[std::ptrdiff_t(fromA)]))
            low = fromA + 1;
        else
            high = fromA;
    }
    return low;
}

// Sorts runs side by side with sortRun(first, last), then merges them
// pairwise, each level's merges side by side and each merge cut into as many
// pieces as the pool is wide (where each piece starts in both runs is found
// by a binary search), so the last merges, of a few long runs, keep every
// processor busy too. The merges take from the left run first on ties. The
// merge buffer comes from the vector's own allocator.
template <class T, class Alloc, class Less, class SortRun>
void sortInRuns(std::vector<T, Alloc>& values, Less& less, int qos, SortRun sortRun)
{
    constexpr std::size_t kSerialBelow = 16 * 1024;
    // A merge piece shorter than this is not worth a task of its own.
    constexpr std::size_t kLeastPiece = 4 * 1024;
    const std::size_t count = values.size();
    const std::size_t width = std::size_t(std::max(1, WorkerPool::width()));
    if (count < kSerialBelow || width < 2) {
        sortRun(values.begin(), values.end());
        return;
    }
    // A power of two runs, so every level pairs them all.
    std::size_t runs = 1;
    while (runs < width && runs < 16 && count / (runs * 2) >= kSerialBelow / 4)
        runs *= 2;
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t i = 0; i <= runs; ++i)
        bounds[i] = count * i / runs;
    parallelFor(
        runs,
        [&](std::size_t run) {
            sortRun(values.begin() + std::ptrdiff_t(bounds[run]), values.begin() + std::ptrdiff_t(bounds[run + 1]));
        },
        qos);

    std::vector<T, Alloc> buffer(count, values.get_allocator());
    std::vector<T, Alloc>* from = &values;
    std::vector<T, Alloc>* to = &buffer;
    for (std::size_t span = 1; span < runs; span *= 2) {
        const std::size_t pairs = runs / (span * 2);
        const std::size_t piecesPerPair =
            std::max<std::size_t>(1, std::min((width + pairs - 1) / pairs, count / pairs / kLeastPiece));
        parallelFor(
            pairs * piecesPerPair,
            [&](std::size_t task) {
                const std::size_t pair = task / piecesPerPair;
                const std::size_t piece = task % piecesPerPair;
                const std::size_t first = bounds[pair * span * 2];
                const std::size_t middle = bounds[pair * span * 2 + span];
                const std::size_t last = bounds[pair * span * 2 + span * 2];
                const auto a = from->begin() + std::ptrdiff_t(first);
                const auto b = from->begin() + std::ptrdiff_t(middle);
                const std::size_t countA = middle - first;
                const std::size_t countB = last - middle;
                const std::size_t total = countA + countB;
                const std::size_t begin = total * piece / piecesPerPair;
                const std::size_t end = total * (piece + 1) / piecesPerPair;
                const std::size_t beginA = mergeTakenFromFirst(a, countA, b, countB, begin, less);
                const std::size_t endA = mergeTakenFromFirst(a, countA, b, countB, end, less);
                std::merge(std::make_move_iterator(a + std::ptrdiff_t(beginA)),
                           std::make_move_iterator(a + std::ptrdiff_t(endA)),
                           std::make_move_iterator(b + std::ptrdiff_t(begin - beginA)),
                           std::make_move_iterator(b + std::ptrdiff_t(end - endA)),
                           to->begin() + std::ptrdiff_t(first + begin), less);
            },
            qos);
        std::swap(from, to);
    }
    if (from != &values)
        values.swap(*from);
}

} // namespace detail

// std::stable_sort spread over the worker pool: elements that compare equal
// keep their order. Small ranges are sorted on the calling thread.
template <class T, class Alloc, class Less>
void parallelStableSort(std::vector<T, Alloc>& values, Less less, int qos = Qos::Default)
{
    detail::sortInRuns(values, less, qos, [&](auto first, auto last) { std::stable_sort(first, last, less); });
}

// The same for an order in which no two elements are equal (a tie-break
// by position makes any order one): the runs are sorted in place, without
// the buffer and the moves of a stable sort, and the result is the same.
template <class T, class Alloc, class Less>
void parallelSortDistinct(std::vector<T, Alloc>& values, Less less, int qos = Qos::Default)
{
    detail::sortInRuns(values, less, qos, [&](auto first, auto last) { std::sort(first, last, less); });
}

} // namespace plat
