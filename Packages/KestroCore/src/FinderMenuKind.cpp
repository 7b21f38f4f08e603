/*
 * Converts an integer to a menu kind, refusing values below 0 or above toolbarItemMenu.
 */
#include "KestroCore/FinderMenuKind.h"

namespace kestro {

std::optional<FinderMenuKind> finderMenuKind(int rawValue) {
    if (rawValue < 0 || rawValue > static_cast<int>(FinderMenuKind::toolbarItemMenu)) {
        return std::nullopt;
    }
    return static_cast<FinderMenuKind>(rawValue);
}

} // namespace kestro
