#pragma once

#include <optional>

namespace kestro {

// The kind of menu the file manager asks for; the raw values are the file manager's own.
enum class FinderMenuKind {
    contextualMenuForItems = 0,   // the selected items
    contextualMenuForContainer = 1, // the background of a folder window
    contextualMenuForSidebar = 2,
    toolbarItemMenu = 3,
};

// None for a raw value that names no kind (such a menu gets no items).
std::optional<FinderMenuKind> finderMenuKind(int rawValue);

} // namespace kestro
