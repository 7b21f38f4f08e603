#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kestro::treeremoval {

// Removes everything inside the open folder `folder`, walking it only through descriptors opened relative to it
// with O_NOFOLLOW: a link inside is removed as a link, never followed. Stops at the first failure; an item that is
// already gone is fine.
std::error_code removeContents(int folder);

// Removes the item `name` of the open folder `folder`, a folder with everything inside it, as `removeContents` does.
std::error_code removeItem(int folder, const std::string &name);

// Removes an item that goes whole, as far as it can: the origin of a finished copy, or a copy that failed. A
// read-only folder in it is made writable first.
void removeWhole(const std::filesystem::path &item);

// Appends the names in the open folder `folder` (not "." or ".."), read whole before the caller changes anything.
std::error_code namesIn(int folder, std::vector<std::string> &names);

} // namespace kestro::treeremoval
