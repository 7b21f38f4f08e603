#pragma once

#include <functional>

#include "KestroCore/EntryTree.h"

namespace kestro {

// What the entry table asks of the archive window: everything it cannot do itself.
struct BrowserTableActions {
    // Enters a folder row, opens a file row. An action left empty is not offered.
    std::function<void(const EntryTree::Node &)> activate{};
    std::function<void()> goUp{};
    std::function<void()> quickLook{};
    std::function<void(const EntryTree::Node &)> showProperties{};
    std::function<void()> extractSelection{};
    std::function<void()> extractSelectionTo{};
    std::function<void(const EntryTree::Node &)> copyName{};
};

} // namespace kestro
