#pragma once

#include <system_error>

namespace kestro::treeremoval {

// Removes everything inside the open folder `folder`, walking it only through descriptors opened relative to it
// with O_NOFOLLOW: a link inside is removed as a link, never followed. Stops at the first failure; an item that is
// already gone is fine.
std::error_code removeContents(int folder);

} // namespace kestro::treeremoval
