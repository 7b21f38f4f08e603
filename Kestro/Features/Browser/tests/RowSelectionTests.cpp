/*
 * Feeds a row selection unordered, overlapping and empty input and checks that it keeps sorted,
 * disjoint ranges with exclusive ends. Counting, lookup and iteration are then tested against such
 * ranges.
 */
#include <gtest/gtest.h>

#include "Features/Browser/RowSelection.h"

namespace kestro {
namespace {

using Range = RowSelection::Range;

TEST(RowSelection, KeepsSortedDisjointRangesWhateverItIsGiven) {
    struct Case {
        const char *what;
        std::vector<Range> given;
        std::vector<Range> kept;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"empty and reversed ranges", {{3, 3}, {5, 4}}, {}},
        {"out of order", {{7, 9}, {0, 2}}, {{0, 2}, {7, 9}}},
        {"overlapping", {{0, 5}, {3, 8}}, {{0, 8}}},
        {"touching", {{0, 2}, {2, 4}}, {{0, 4}}},
        {"one inside another", {{0, 10}, {2, 3}}, {{0, 10}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RowSelection(c.given).ranges(), c.kept) << c.what;
    }
    // The repeated 2 collapses and joins 1 as {1, 3}, while 4 and 9 each become a range one row
    // long.
    EXPECT_EQ(RowSelection::rows({4, 1, 2, 2, 9}).ranges(), (std::vector<Range>{{1, 3}, {4, 5}, {9, 10}}));
    EXPECT_EQ(RowSelection::all(100000).ranges(), (std::vector<Range>{{0, 100000}}));
    EXPECT_TRUE(RowSelection::all(0).empty());
}

TEST(RowSelection, CountsAndFindsRowsInItsRanges) {
    const RowSelection selection({{2, 4}, {10, 11}});
    EXPECT_EQ(selection.count(), 3U);
    for (const int row : {2, 3, 10}) {
        EXPECT_TRUE(selection.contains(row)) << row;
    }
    // 4 and 11 are the exclusive ends, so they fall outside, as do the gap and the negative row.
    for (const int row : {-1, 0, 1, 4, 9, 11}) {
        EXPECT_FALSE(selection.contains(row)) << row;
    }
    std::vector<int> visited;
    selection.forEachRow([&](int row) { visited.push_back(row); });
    EXPECT_EQ(visited, (std::vector<int>{2, 3, 10}));
}

} // namespace
} // namespace kestro
