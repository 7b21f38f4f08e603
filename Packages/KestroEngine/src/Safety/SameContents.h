#pragma once

#include <filesystem>

namespace kestro {

// Whether the item at `copy` holds what the item at `original` holds: both regular files with the same bytes, both
// links to the same target, or both folders with the same names holding the same throughout. Links are never
// followed. A move cut short after its copy was complete leaves two such items.
bool haveSameContents(const std::filesystem::path &original, const std::filesystem::path &copy);

} // namespace kestro
