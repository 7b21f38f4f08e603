/*
 * Turns a column choice into a new order of the browser's rows. Each row is first reduced to one
 * integer for the chosen column; kinds need a pass over the whole list, as a kind's rank depends
 * on which others are present. The sort then moves positions instead of rows, so the values,
 * indexed by a row's old position, stay matched until the rows are rebuilt at the end.
 */
#include "Features/Browser/BrowserRowOrder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>

#include "Features/Browser/EntryKindText.h"
#include "KestroSupport/Date.h"
#include "KestroSupport/Text.h"

namespace kestro {

namespace {

using Row = const EntryTree::Node *;

// A folder is ranked by its total, a file by its own entry. An unknown size counts as 0 and so
// mixes with the truly empty rows.
std::int64_t packedOrZero(const EntryTree::Node &node) {
    if (node.isDirectory) {
        return node.totalCompressedSize.value_or(0);
    }
    return node.entry() ? node.entry()->compressedSize.value_or(0) : 0;
}

// Rows without a date count as the distant past: among files, or among folders, they lead when
// ascending and come last when descending.
std::int64_t dateOrDistantPast(const EntryTree::Node &node) {
    const Date date = node.entry() && node.entry()->modifiedAt ? *node.entry()->modifiedAt : distantPast();
    return date.time_since_epoch().count();
}

// Every folder has the same kind, and folders are only ever compared with folders; files rank by their kind text
// in natural order, looked up once per extension.
std::vector<std::int64_t> kindRanks(const std::vector<Row> &rows) {
    std::unordered_map<std::string, std::string> kindOfExtension;
    std::vector<const std::string *> kinds(rows.size(), nullptr);
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (rows[position]->isDirectory) {
            continue;
        }
        // "/" never ends an extension, so it keys the links.
        const bool isLink = EntryKindText::isLink(*rows[position]);
        auto extension = isLink ? std::string("/") : EntryKindText::extension(rows[position]->name());
        auto found = kindOfExtension.find(extension);
        if (found == kindOfExtension.end()) {
            auto kind = EntryKindText::of(*rows[position]);
            found = kindOfExtension.emplace(std::move(extension), std::move(kind)).first;
        }
        // The map only grows, and growing an unordered_map leaves its elements where they are, so
        // these pointers stay good until the ranks are read.
        kinds[position] = &found->second;
    }
    // Two extensions can share one kind text, so this list may hold duplicates; sorting makes them
    // neighbours.
    std::vector<std::string> distinct;
    for (const auto &[extension, kind] : kindOfExtension) {
        distinct.push_back(kind);
    }
    std::ranges::sort(distinct, [](const std::string &a, const std::string &b) {
        return text::localizedStandardCompare(a, b) == std::weak_ordering::less;
    });
    // Equal neighbours share a rank: sorted kinds A, B, B, C get 0, 1, 1, 3. The second B finds
    // its key already there and adds nothing. The gap before 3 does no harm, as ranks are only
    // compared.
    std::unordered_map<std::string, std::int64_t> rankOfKind;
    for (std::size_t position = 0; position < distinct.size(); ++position) {
        const bool tiesWithPrevious =
            position > 0 && text::localizedStandardCompare(distinct[position - 1], distinct[position]) ==
                                std::weak_ordering::equivalent;
        const auto rank =
            tiesWithPrevious ? rankOfKind.at(distinct[position - 1]) : static_cast<std::int64_t>(position);
        rankOfKind.emplace(distinct[position], rank);
    }
    std::vector<std::int64_t> ranks(rows.size(), 0);
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (kinds[position] != nullptr) {
            ranks[position] = rankOfKind.at(*kinds[position]);
        }
    }
    return ranks;
}

std::vector<std::int64_t> columnValues(const std::vector<Row> &rows, BrowserSortColumn column) {
    if (column == BrowserSortColumn::kind) {
        return kindRanks(rows);
    }
    std::vector<std::int64_t> values;
    values.reserve(rows.size());
    for (const Row row : rows) {
        switch (column) {
        case BrowserSortColumn::name:
        case BrowserSortColumn::kind:
            // Kind has already returned above, so only the name column gets here.
            values.push_back(row->nameRank);
            break;
        case BrowserSortColumn::size:
            values.push_back(row->totalSize);
            break;
        case BrowserSortColumn::packed:
            values.push_back(packedOrZero(*row));
            break;
        case BrowserSortColumn::ratio:
            // Rows without a ratio go after every real one.
            values.push_back(row->compressionPercent().value_or(101));
            break;
        case BrowserSortColumn::date:
            values.push_back(dateOrDistantPast(*row));
            break;
        }
    }
    return values;
}

} // namespace

void BrowserRowOrder::sort(std::vector<Row> &rows, BrowserSortColumn column, bool ascending) {
    const auto values = columnValues(rows, column);
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0U);
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
        if (rows[a]->isDirectory != rows[b]->isDirectory) {
            return rows[a]->isDirectory;
        }
        if (values[a] != values[b]) {
            // The direction turns only this comparison. With sizes 5, 5 and 9 descending, the 9
            // comes first and the two fives still follow by ascending name.
            return ascending ? values[a] < values[b] : values[a] > values[b];
        }
        return rows[a]->nameRank < rows[b]->nameRank;
    });
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const auto position : order) {
        sorted.push_back(rows[position]);
    }
    rows = std::move(sorted);
}

} // namespace kestro
