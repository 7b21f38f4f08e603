#pragma once

#include <vector>

#include "KestroCore/FinderSelectionItem.h"

namespace kestro {

// What the context menu is about: a selection of archives only, or of anything else. Items stay in selection order.
struct FinderContext {
    enum class Kind { archives, files };

    Kind kind = Kind::files;
    std::vector<FinderSelectionItem> items;

    bool operator==(const FinderContext &) const = default;
};

} // namespace kestro
