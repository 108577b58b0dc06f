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

} // namespace detail

// std::stable_sort spread over the worker pool: runs are sorted side by side,
// then merged pairwise, each level's merges side by side and each merge cut
// into as many pieces as the pool is wide (where each piece starts in both
// runs is found by a binary search), so the last merges, of a few long runs,
// keep every processor busy too. Elements that compare equal keep their
// order (the merges take from the left run first). Small ranges are sorted
// on the calling thread. The merge buffer comes from the vector's own
// allocator.
template <class T, class Alloc, class Less>
void parallelStableSort(std::vector<T, Alloc>& values, Less less, int qos = Qos::Default)
{
    constexpr std::size_t kSerialBelow = 16 * 1024;
    // A merge piece shorter than this is not worth a task of its own.
    constexpr std::size_t kLeastPiece = 4 * 1024;
    const std::size_t count = values.size();
    const std::size_t width = std::size_t(std::max(1, WorkerPool::width()));
    if (count < kSerialBelow || width < 2) {
        std::stable_sort(values.begin(), values.end(), less);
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
            std::stable_sort(values.begin() + std::ptrdiff_t(bounds[run]),
                             values.begin() + std::ptrdiff_t(bounds[run + 1]), less);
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
                const std::size_t beginA = detail::mergeTakenFromFirst(a, countA, b, countB, begin, less);
                const std::size_t endA = detail::mergeTakenFromFirst(a, countA, b, countB, end, less);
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

} // namespace plat
