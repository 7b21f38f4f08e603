/*
 * Turns a Finder menu request and its selection into a context, or into nothing when the menu kind
 * or the selection's size does not fit.
 */
#include "KestroCore/ContextResolver.h"

#include <algorithm>

namespace kestro {

std::optional<FinderContext> ContextResolver::resolve(FinderMenuKind menuKind,
                                                      const std::vector<FinderSelectionItem> &selected) {
    if (menuKind != FinderMenuKind::contextualMenuForItems || selected.empty() ||
        selected.size() > maximumSelection) {
        return std::nullopt;
    }
    // The empty selection has to be gone by here: all_of is true for an empty range.
    const bool onlyArchives = std::ranges::all_of(selected, &FinderSelectionItem::isArchive);
    return FinderContext{onlyArchives ? FinderContext::Kind::archives : FinderContext::Kind::files, selected};
}

} // namespace kestro
