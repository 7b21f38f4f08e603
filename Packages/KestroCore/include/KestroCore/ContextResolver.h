#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "KestroCore/FinderContext.h"
#include "KestroCore/FinderMenuKind.h"
#include "KestroCore/FinderSelectionItem.h"

namespace kestro {

// Decides whether a file-manager menu gets the program's items, and for which context.
class ContextResolver {
public:
    static constexpr std::size_t maximumSelection = 200;

    ContextResolver() = delete;

    // Only the menu of selected items gets a context, and only for 1 to `maximumSelection` items: `archives` when
    // every item is a file with an archive extension, `files` otherwise.
    static std::optional<FinderContext> resolve(FinderMenuKind menuKind, const std::vector<FinderSelectionItem> &selected);
};

} // namespace kestro
