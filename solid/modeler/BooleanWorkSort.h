#pragma once

#include "solid/modeler/Tolerances.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Polyvar {

// Sorts the items by key, ascending: a quicksort that keeps its pending ranges on an explicit
// stack (so no input can make it recurse deeply), takes the median of the first, middle and last
// keys as pivot and leaves ranges of fewer than 11 entries to insertion sort. Ties end in any
// order. `key` maps an item to a double; keys must not be NaN (the comparisons would be undefined).
template <typename T, typename KeyOf>
void quicksortByKey(std::vector<T>& items, KeyOf key)
{
    if (items.size() < 2) {
        return;
    }
    struct Range {
        std::size_t low;
        std::size_t high; // inclusive
    };
    // Pushing the larger part and going on with the smaller bounds the stack by log2(n) entries.
    std::vector<Range> pending;
    pending.push_back({0, items.size() - 1});
    while (!pending.empty()) {
        Range range = pending.back();
        pending.pop_back();
        while (range.high - range.low + 1 >= kInsertionSortBelow) {
            const std::size_t middle = range.low + (range.high - range.low) / 2;
            // Order low, middle, high by key; the middle one is the pivot.
            if (key(items[middle]) < key(items[range.low])) {
                std::swap(items[middle], items[range.low]);
            }
            if (key(items[range.high]) < key(items[range.low])) {
                std::swap(items[range.high], items[range.low]);
            }
            if (key(items[range.high]) < key(items[middle])) {
                std::swap(items[range.high], items[middle]);
            }
            const double pivot = key(items[middle]);
            // Hoare partition: the ends already sit on the right sides of the pivot, so both scans
            // stop inside the range.
            std::size_t i = range.low;
            std::size_t j = range.high;
            for (;;) {
                do {
                    ++i;
                } while (key(items[i]) < pivot);
                do {
                    --j;
                } while (pivot < key(items[j]));
                if (i >= j) {
                    break;
                }
                std::swap(items[i], items[j]);
            }
            // [low, j] holds keys <= pivot, [j + 1, high] keys >= pivot; both are non-empty.
            Range left{range.low, j};
            Range right{j + 1, range.high};
            if (left.high - left.low > right.high - right.low) {
                std::swap(left, right);
            }
            pending.push_back(right);
            range = left;
        }
        for (std::size_t i = range.low + 1; i <= range.high; ++i) {
            T item = std::move(items[i]);
            const double k = key(item);
            std::size_t j = i;
            while (j > range.low && k < key(items[j - 1])) {
                items[j] = std::move(items[j - 1]);
                --j;
            }
            items[j] = std::move(item);
        }
    }
}

} // namespace Polyvar
