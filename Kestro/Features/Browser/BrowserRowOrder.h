#pragma once

#include <vector>

#include "KestroCore/EntryTree.h"

namespace kestro {

enum class BrowserSortColumn { name, kind, size, packed, ratio, date };

// Orders the browser's rows: folders first whatever the direction, then the column's value in the chosen direction,
// then the name ascending; rows that tie on all of them keep their order. Each row's value is computed once per
// sort and rows are compared by integers, names through the tree's name ranks.
class BrowserRowOrder {
public:
    BrowserRowOrder() = delete;

    static void sort(std::vector<const EntryTree::Node *> &rows, BrowserSortColumn column, bool ascending);
};

} // namespace kestro
