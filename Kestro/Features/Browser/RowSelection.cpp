/*
 * Brings any set of ranges into one sorted, merged form, on which counting and lookup rely; `all`
 * and `rows` build their ranges and pass them through the same constructor.
 */
#include "Features/Browser/RowSelection.h"

#include <algorithm>

namespace kestro {

RowSelection::RowSelection(std::vector<Range> ranges) {
    std::erase_if(ranges, [](const Range &range) { return range.end <= range.first; });
    std::ranges::sort(ranges, {}, &Range::first);
    for (const Range &range : ranges) {
        // `<=` also joins touching ranges: 0-3 and 3-5 become 0-5. The larger end is kept, so 1-2
        // inside 0-5 does not shorten it.
        if (!ranges_.empty() && range.first <= ranges_.back().end) {
            ranges_.back().end = std::max(ranges_.back().end, range.end);
        } else {
            ranges_.push_back(range);
        }
    }
}

RowSelection RowSelection::all(int rowCount) {
    return RowSelection({{0, rowCount}});
}

RowSelection RowSelection::rows(std::vector<int> rows) {
    std::vector<Range> ranges;
    ranges.reserve(rows.size());
    for (const int row : rows) {
        ranges.push_back({row, row + 1});
    }
    return RowSelection(std::move(ranges));
}

std::size_t RowSelection::count() const {
    std::size_t total = 0;
    for (const Range &range : ranges_) {
        total += static_cast<std::size_t>(range.end - range.first);
    }
    return total;
}

bool RowSelection::contains(int row) const {
    // With 0-3 and 5-8, row 4 finds 5-8 as `after` and then fails against the end 3.
    const auto after = std::ranges::upper_bound(ranges_, row, {}, &Range::first);
    return after != ranges_.begin() && row < std::prev(after)->end;
}

} // namespace kestro
