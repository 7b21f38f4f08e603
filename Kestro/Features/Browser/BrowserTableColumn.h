#pragma once

#include <array>
#include <string_view>

#include "Features/Browser/ArchiveBrowserModel.h"

namespace kestro {

// One column of the entry table; its id is the sort column's name.
struct BrowserTableColumn {
    std::string_view id;
    ArchiveBrowserModel::SortColumn column;
    int width;
    bool hideable;
    std::string_view titleKey;
    bool alignedRight;

    static constexpr int minimumWidth = 50;
};

// In their initial order, which is also the order of the model's sort columns.
inline constexpr std::array<BrowserTableColumn, 6> browserTableColumns{{
    {"name", ArchiveBrowserModel::SortColumn::name, 300, false, "browser.column.name", false},
    {"kind", ArchiveBrowserModel::SortColumn::kind, 100, true, "browser.column.kind", false},
    {"size", ArchiveBrowserModel::SortColumn::size, 90, false, "browser.column.size", true},
    {"packed", ArchiveBrowserModel::SortColumn::packed, 90, true, "browser.column.packed", true},
    {"ratio", ArchiveBrowserModel::SortColumn::ratio, 70, true, "browser.column.ratio", true},
    {"date", ArchiveBrowserModel::SortColumn::date, 150, true, "browser.column.date", false},
}};

} // namespace kestro
