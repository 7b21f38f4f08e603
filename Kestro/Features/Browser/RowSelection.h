#pragma once

#include <cstddef>
#include <vector>

namespace kestro {

// Selected rows of a table as sorted, disjoint, non-adjacent ranges of row numbers, so that selecting every row of a
// large folder costs one range rather than one item per row.
class RowSelection {
public:
    // Half-open: rows `first` up to, not including, `end`.
    struct Range {
        int first = 0;
        int end = 0;

        bool operator==(const Range &) const = default;
    };

    RowSelection() = default;
    // Takes ranges in any order, overlapping or touching; empty ranges are dropped.
    explicit RowSelection(std::vector<Range> ranges);
    static RowSelection all(int rowCount);
    static RowSelection rows(std::vector<int> rows);

    const std::vector<Range> &ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty(); }
    std::size_t count() const;
    bool contains(int row) const;
    // Calls `visit(row)` for every selected row in ascending order.
    template <typename Visit> void forEachRow(Visit visit) const {
        for (const Range &range : ranges_) {
            for (int row = range.first; row < range.end; ++row) {
                visit(row);
            }
        }
    }

    bool operator==(const RowSelection &) const = default;

private:
    std::vector<Range> ranges_;
};

} // namespace kestro
